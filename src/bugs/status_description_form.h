#pragma once

#include "bugs/bug_workflow.h"

#include <QDialog>
#include <memory>

class TDM;
namespace Ui {
class TfrmStatusDescription;
}

// The status-change dialog: a comment for the new event and the number of the bug
// this one duplicates. OK stores both in one transaction.
class TfrmStatusDescription : public QDialog
{
    Q_OBJECT

public:
    // shownStatus: the bug's status as the window that gave the command shows it.
    TfrmStatusDescription(TDM &dm, int bugId, const QString &shownStatus, const QString &newStatus,
                          QWidget *parent = nullptr);
    ~TfrmStatusDescription() override;

    // Shows the dialog; true when the user pressed OK (a save that failed after OK
    // was reported and counts as confirmed too). When the bug was moved on by someone
    // else meanwhile, that is reported, nothing is stored and the result is false.
    static bool StatusDialog(TDM &dm, int bugId, const QString &shownStatus, const QString &newStatus,
                             QWidget *parent = nullptr);

public slots:
    void btnOKClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmStatusDescription> ui;
    BugStatusChange m_change;
};
