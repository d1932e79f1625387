/*
 * A modal text editor whose Enter key can either break the line or confirm the dialog.
 * EditMemoText sets title, text and that mode, runs the form and returns the text only when it was
 * accepted.
 */
#include "bugs/edit_memo_form.h"

#include "ui_edit_memo_form.h"

#include <QKeyEvent>

TEditMemoForm::TEditMemoForm(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TEditMemoForm>())
{
    ui->setupUi(this);
    // The filter sees key presses before the editor, so Enter can be taken away from it.
    ui->memText->installEventFilter(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TEditMemoForm::~TEditMemoForm() = default;

void TEditMemoForm::setText(const QString &text)
{
    ui->memText->setPlainText(text);
    // The cursor is put after the existing text, ready for appending.
    ui->memText->moveCursor(QTextCursor::End);
}

QString TEditMemoForm::text() const
{
    return ui->memText->toPlainText();
}

bool TEditMemoForm::eventFilter(QObject *watched, QEvent *event)
{
    // With returns wanted every key passes on to the editor unchanged.
    if (watched == ui->memText && event->type() == QEvent::KeyPress && !m_wantReturns) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers().testFlag(Qt::ControlModifier))
                ui->memText->insertPlainText(QStringLiteral("\n"));
            else
                accept();
            // Consuming the key keeps the editor from inserting a second line break or one after
            // accepting.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<QString> EditMemoText(const QString &title, const QString &text, bool wantReturns, QWidget *parent)
{
    TEditMemoForm form(parent);
    form.setWindowTitle(title);
    form.setText(text);
    form.setWantReturns(wantReturns);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.text();
}
