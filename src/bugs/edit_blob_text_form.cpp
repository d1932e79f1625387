/*
 * Shows a note's text in a modal dialog, editable or read-only. EditNoteText builds the form, sets
 * title, text and mode, and runs it; OK accepts and Cancel rejects.
 */
#include "bugs/edit_blob_text_form.h"

#include "ui_edit_blob_text_form.h"

TEditBlobTextForm::TEditBlobTextForm(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TEditBlobTextForm>())
{
    ui->setupUi(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TEditBlobTextForm::~TEditBlobTextForm() = default;

void TEditBlobTextForm::setText(const QString &text)
{
    ui->memText->setPlainText(text);
}

QString TEditBlobTextForm::text() const
{
    return ui->memText->toPlainText();
}

void TEditBlobTextForm::setReadOnly(bool on)
{
    ui->memText->setReadOnly(on);
    ui->btnOK->setEnabled(!on);
    // Enter on a read-only note must not reach the disabled default button's place.
    ui->btnOK->setDefault(!on);
    // In read-only use Cancel is the only way out, so its caption becomes a close caption.
    ui->btnCancel->setText(on ? QStringLiteral("Закрыть") : QStringLiteral("Отмена"));
}

bool TEditBlobTextForm::isReadOnly() const
{
    return ui->memText->isReadOnly();
}

std::optional<QString> EditNoteText(const QString &title, const QString &text, bool readOnly, QWidget *parent)
{
    TEditBlobTextForm form(parent);
    form.setWindowTitle(title);
    form.setText(text);
    form.setReadOnly(readOnly);
    // In read-only use even an accepted dialog gives nullopt, so a caller never gets text back to
    // write.
    if (form.exec() != QDialog::Accepted || readOnly)
        return std::nullopt;
    return form.text();
}
