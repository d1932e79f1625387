#pragma once

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TfrmDescriptionEditF;
}

// A review comment typed in a multi-line plain editor: OK gives the edited text,
// "Отмена" leaves the text as it was.
class TfrmDescriptionEditF : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDescriptionEditF(QWidget *parent = nullptr);
    ~TfrmDescriptionEditF() override;

    void SetText(const QString &text);
    QString Text() const;

    // Shows the dialog modally; nullopt when cancelled.
    static std::optional<QString> Edit(const QString &text, QWidget *parent = nullptr);

private:
    std::unique_ptr<Ui::TfrmDescriptionEditF> ui;
};
