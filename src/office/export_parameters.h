#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TexportParametersF;
}
class TExportFrameParam;

// "Параметры экспорта / сравнения": export one version of a group, or compare two versions.
class TexportParametersF : public QDialog
{
    Q_OBJECT
public:
    explicit TexportParametersF(QWidget *parent = nullptr);
    ~TexportParametersF() override;

    bool comparePage() const;
    TExportFrameParam *expParam() const;
    TExportFrameParam *compVers1() const;
    TExportFrameParam *compVers2() const;
    bool includeTests() const;
    bool includeTemplates() const;
    bool includeSteps() const;

private:
    std::unique_ptr<Ui::TexportParametersF> ui;
};
