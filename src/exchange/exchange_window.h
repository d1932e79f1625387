#pragma once

#include <QWidget>

class JiraExchangeRunner;
class TDM;
namespace Ui {
class TExportImportToClearQuestF;
}

// "Экспорт / импорт": runs the JIRA exchange once or on its timer and shows the log.
// One instance at a time; closing it frees it (during a run: hides it, stops the
// run and frees it when the run has ended). The work is JiraExchangeRunner's.
class TExportImportToClearQuestF : public QWidget
{
    Q_OBJECT
public:
    explicit TExportImportToClearQuestF(TDM &dm, QWidget *parent = nullptr);
    ~TExportImportToClearQuestF() override;

    static TExportImportToClearQuestF *Instance();
    // Creates or reuses the window and shows it; autoStart puts it in the running state
    // with the timer on.
    static TExportImportToClearQuestF *ShowJiraExchange(TDM &dm, bool autoStart);

    JiraExchangeRunner &runner() { return *m_runner; }

    void btnRunClick();
    void btnStartClick();
    void btnStopClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateButtons();
    void showProgress();
    void showServer();
    void runFinished();

    Ui::TExportImportToClearQuestF *ui;
    JiraExchangeRunner *m_runner;
    // Closed while a run was going on: closes once the run has ended.
    bool m_closeWhenDone = false;
};
