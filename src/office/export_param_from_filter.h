#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TexportParamFromFilterF;
}

// "Экспорт данных в WORD": what the export of the tree's filtered rows includes.
class TexportParamFromFilterF : public QDialog
{
    Q_OBJECT
public:
    explicit TexportParamFromFilterF(QWidget *parent = nullptr);
    ~TexportParamFromFilterF() override;

    bool includeTests() const;
    bool includeTemplates() const;
    bool includeSteps() const;
    bool includeApproval() const;

private:
    std::unique_ptr<Ui::TexportParamFromFilterF> ui;
};
