/*
 * Implements the review comment dialog. Edit builds a dialog, loads the given text, runs it
 * modally and returns the edited plain text only when OK accepted it.
 */
#include "testplan/review_comment_dialog.h"
#include "ui_review_comment_dialog.h"

#include "widgets/form_helpers.h"

TfrmDescriptionEditF::TfrmDescriptionEditF(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmDescriptionEditF>())
{
    ui->setupUi(this);
    // Enter makes a new line in a comment; only the buttons end the dialog.
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDescriptionEditF::~TfrmDescriptionEditF() = default;

void TfrmDescriptionEditF::SetText(const QString &text)
{
    ui->memText->setPlainText(text);
    // Puts the caret after the existing text, so typing continues the comment.
    ui->memText->moveCursor(QTextCursor::End);
}

QString TfrmDescriptionEditF::Text() const
{
    return ui->memText->toPlainText();
}

std::optional<QString> TfrmDescriptionEditF::Edit(const QString &text, QWidget *parent)
{
    TfrmDescriptionEditF dialog(parent);
    PrepareNewForm(&dialog);
    dialog.SetText(text);
    // Cancel, closing the window or any other result that is not Accepted yields nullopt, so the
    // caller keeps its text.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Text();
}
