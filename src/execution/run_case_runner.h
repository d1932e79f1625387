#pragma once

#include "data/client_data_set.h"
#include "testplan/test_steps.h"

#include <QList>
#include <QString>

class TDM;
class QTextDocument;

// One run case being executed, without its window: the listed steps with their
// newest results, the record of the step being executed, the four outcomes with
// their preconditions, retries, the bulk "not implemented", entering a template
// (a nested run case of the same run) and, on closing, the derived state of the
// run case. Runners that are open are known by run case, so that a nested
// runner closing finds its parent if it is still open.
class RunCaseRunner
{
public:
    explicit RunCaseRunner(TDM &dm);
    ~RunCaseRunner();
    RunCaseRunner(const RunCaseRunner &) = delete;
    RunCaseRunner &operator=(const RunCaseRunner &) = delete;

    // Loads the run case; "Не нашел тест по его run_case_id!" when it is not exactly one.
    // chain: the calling steps that led here, outermost first (empty for a package test).
    void Open(int runCaseId, const QList<int> &chain = {});
    // The runner open on this run case, or none.
    static RunCaseRunner *Find(int runCaseId);

    int runId() const { return m_runId; }
    int runCaseId() const { return m_runCaseId; }
    int testId() const { return m_testId; }
    int templateRunStepId() const { return m_templateRunStepId; }
    bool isNested() const { return m_templateRunStepId != 0; }
    const QList<int> &chain() const { return m_chain; }
    const ClientDataSet &header() const { return m_header; }
    QString headerText(const QString &column) const;

    TestSteps &steps() { return m_steps; }
    bool manualOnly() const { return m_steps.manualOnly(); }
    void setManualOnly(bool on);
    // "Вперед" on the test description: there must be listed steps.
    void CheckHasSteps() const;

    // The step chosen in the list (0 for none); choosing another step while a step
    // is executed leaves the step page (saving its record), except during a retry.
    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int stepId);

    // ---- the step page
    void ExecuteStep();
    bool stepShown() const { return m_stepShown; }
    const ClientDataSet &record() const { return m_record; }
    int recordId() const;
    QString recordState() const;
    int calledTemplate() const;
    QString stepText(const QString &column) const;
    // The step's description and result with the test's shared texts before them,
    // and its comment, with the parameters of every calling step substituted.
    void ShowTexts(QTextDocument *description, QTextDocument *result, QTextDocument *comment) const;

    bool canRecordOutcome() const;
    bool canRetry() const;
    bool canEnterTemplate() const;

    void setObservedResult(const QString &text);
    QString observedResult() const;
    void setBlockingBug(int bugId);
    int blockingBug() const;

    void Pass();
    void Fail();
    void NotImplemented();
    void Skip();
    // Leaves the step page without writing a state; a changed record is saved.
    void Back();
    void Retry();
    // Every listed step without a record gets one, every "NEW" record of the run
    // case becomes "NT_I"; the caller then closes the runner.
    void BulkNotImplemented();
    // Makes (or finds) the nested run case of the calling record; returns its id.
    // The nested runner is opened on it with nestedChain().
    int EnterTemplate();
    QList<int> nestedChain() const;

    // Derives and writes the run case state and, for a nested run, the calling
    // step's state; returns the derived state. An unknown step state throws and
    // the runner stays open with every record saved.
    QString Close();
    bool isClosed() const { return m_closed; }

    static QString StepRecordSql(int runStepId);

private:
    void record(const QString &state);
    void saveRecord();
    void loadRecord(int runStepId);
    void appendNewRecord();
    void leaveStepPage();
    void takeNestedState(int runStepId, const QString &state);
    int listIndex() const;

    TDM &m_dm;
    ClientDataSet m_header;
    ClientDataSet m_record;
    TestSteps m_steps;
    QList<int> m_chain;
    int m_runId = 0;
    int m_runCaseId = 0;
    int m_testId = 0;
    int m_templateRunStepId = 0;
    int m_currentStep = 0;
    int m_recordStep = 0;
    bool m_stepShown = false;
    bool m_retrying = false;
    bool m_closed = false;
    bool m_registered = false;
};
