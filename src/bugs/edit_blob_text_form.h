#pragma once

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TEditBlobTextForm;
}

// The note dialog: one multi-line text with "OK" and "Отмена"; Esc closes it. In
// read-only use the text cannot be changed and "OK" is disabled.
class TEditBlobTextForm : public QDialog
{
    Q_OBJECT

public:
    explicit TEditBlobTextForm(QWidget *parent = nullptr);
    ~TEditBlobTextForm() override;

    void setText(const QString &text);
    QString text() const;
    void setReadOnly(bool on);
    bool isReadOnly() const;

private:
    std::unique_ptr<Ui::TEditBlobTextForm> ui;
};

// Shows a note's text under the title; the new text when OK was pressed (never in
// read-only use).
std::optional<QString> EditNoteText(const QString &title, const QString &text, bool readOnly,
                                    QWidget *parent = nullptr);
