/*
 * Runs the status-change dialog over a BugStatusChange built for one bug. OK, from the button or
 * Ctrl+Enter in the comment box, first checks the duplicate number and then hands the comment and
 * that number to Save. StatusDialog builds the form and runs it modally, so its result is whether
 * the dialog ended accepted.
 */
#include "bugs/status_description_form.h"

#include "ui_status_description_form.h"

#include "data/du.h"
#include "data/velmora_exception.h"

#include <QKeyEvent>

TfrmStatusDescription::TfrmStatusDescription(TDM &dm, int bugId, const QString &shownStatus, const QString &newStatus,
                                             QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmStatusDescription>()), m_change(dm, bugId, shownStatus, newStatus)
{
    ui->setupUi(this);
    ui->lblStatus->setText(QStringLiteral("Новое состояние: %1").arg(newStatus));
    ui->edRelBugId->setText(m_change.duplicateText());
    // Lets Ctrl+Enter in the comment box act as OK; a plain Enter still reaches the editor and
    // breaks the line.
    ui->memDescription->installEventFilter(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmStatusDescription::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->memDescription->setFocus();
}

TfrmStatusDescription::~TfrmStatusDescription() = default;

bool TfrmStatusDescription::StatusDialog(TDM &dm, int bugId, const QString &shownStatus, const QString &newStatus,
                                         QWidget *parent)
{
    TfrmStatusDescription form(dm, bugId, shownStatus, newStatus, parent);
    return form.exec() == QDialog::Accepted;
}

bool TfrmStatusDescription::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->memDescription && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers().testFlag(Qt::ControlModifier)) {
            btnOKClick();
            // Consumed, so the editor does not also insert a line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmStatusDescription::btnOKClick()
{
    // A number typed by the user reaches the statement only as a whole number.
    bool ok = false;
    // Only the ok flag is used; Save is given the raw text again.
    BugStatusChange::ParseDuplicate(ui->edRelBugId->text(), &ok);
    if (!ok) {
        TDU::Warn(BugStatusChange::DuplicateRefusedText(), ui->edRelBugId);
        return;
    }
    try {
        // False means the bug's status no longer matches the shown one: both are reported and the
        // dialog is rejected.
        if (!m_change.Save(ui->memDescription->toPlainText(), ui->edRelBugId->text())) {
            TDU::Warn(BugStatusChange::StatusChangedText(m_change.shownStatus(), m_change.currentStatus()));
            reject();
            return;
        }
    } catch (const VelmoraError &e) {
        TDU::ShowMessageBox(e.message(), nullptr, UserInteraction::Critical);
    }
    accept();
}
