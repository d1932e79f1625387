#pragma once

#include "execution/run_case_runner.h"

#include <QList>
#include <QWidget>
#include <functional>

class TDM;
class TtestSteps_List;
class TAttachments_ListF;
class QTabWidget;
class QTextEdit;
class QLabel;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QPushButton;

// "Выполнение одного теста": one run case executed step by step. Modeless; one
// window per run case. The logic lives in RunCaseRunner.
class TtestRun_OneCaseF : public QWidget
{
    Q_OBJECT

public:
    TtestRun_OneCaseF(TDM &dm, QWidget *parent = nullptr);
    ~TtestRun_OneCaseF() override;

    // Opens a runner on the run case; false when one is open already (it is brought
    // forward). parentRunner: the runner whose step entered this template, if any.
    static bool RunOneTest(TDM &dm, int runCaseId, bool cancelButton, const QList<int> &chain,
                           TtestRun_OneCaseF *parentRunner, QWidget *parent = nullptr);
    // What the run window calls: a runner of a package test (with the cancel button
    // when started for all new tests); done runs once the runner is closed (or at
    // once when one was open).
    static void OpenRunCase(TDM &dm, int runCaseId, QWidget *parent, std::function<void()> done,
                            bool cancelButton = false);
    // Registers OpenRunCase as the run window's runner and the run analysis's "Открыть".
    static void RegisterOpeners(TDM &dm);
    static TtestRun_OneCaseF *Find(int runCaseId);

    RunCaseRunner &runner() { return m_runner; }
    QTabWidget *pages() const { return m_pages; }
    TtestSteps_List *stepList() const { return m_steps; }

public slots:
    void btnForwardClick();
    void btnExecuteClick();
    void btnPassClick();
    void btnFailClick();
    void btnNotImplementedClick();
    void btnSkipClick();
    void btnBackClick();
    void btnRetryClick();
    void btnEnterTemplateClick();
    void btnBulkNotImplementedClick();
    void btnBugClick();
    void btnFoundBugsClick();
    void btnBlockingBugClick();
    void cbManualOnlyClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void open(int runCaseId, const QList<int> &chain, bool cancelButton);
    void buildPages();
    void showStepPage();
    void hideStepPage();
    void updateButtons();
    void takeEditors();
    void afterOutcome();
    void syncCurrentStep();

    TDM &m_dm;
    RunCaseRunner m_runner;
    std::function<void()> m_done;
    QTabWidget *m_pages = nullptr;
    QWidget *m_descriptionPage = nullptr;
    QWidget *m_stepsPage = nullptr;
    QWidget *m_stepPage = nullptr;
    QWidget *m_groupFilesPage = nullptr;
    QWidget *m_testFilesPage = nullptr;
    TAttachments_ListF *m_groupFiles = nullptr;
    TAttachments_ListF *m_testFiles = nullptr;
    TtestSteps_List *m_steps = nullptr;
    QCheckBox *m_manualOnly = nullptr;
    QLabel *m_groupNo = nullptr, *m_groupName = nullptr;
    QTextEdit *m_groupDescr = nullptr;
    QLabel *m_testNo = nullptr, *m_testName = nullptr;
    QTextEdit *m_testDescr = nullptr, *m_testComment = nullptr;
    QLineEdit *m_stepNo = nullptr, *m_stepName = nullptr, *m_stepState = nullptr;
    QTextEdit *m_stepDescr = nullptr, *m_stepResult = nullptr, *m_stepComment = nullptr;
    QTextEdit *m_observed = nullptr;
    QComboBox *m_blockingBug = nullptr;
    QPushButton *m_pass = nullptr, *m_fail = nullptr, *m_notImpl = nullptr, *m_skip = nullptr;
    QPushButton *m_retry = nullptr, *m_enter = nullptr, *m_back = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_loadingStep = false;
};
