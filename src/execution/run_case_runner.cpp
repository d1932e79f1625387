/*
 * Runs one run case by hand, one step at a time. Open loads the case header and its step list and
 * registers the runner under its run case id. ExecuteStep opens the current step's run_steps
 * record, or creates a NEW one. Pass, Fail, NotImplemented and Skip set its state and move to the
 * next step, and leaving a step saves the record. Retry starts a fresh record for the same step.
 * EnterTemplate gets or creates the nested run case of a template-calling step. Close derives the
 * case state and, for a nested case, passes a state back to the calling step, through the parent
 * runner if that is still open.
 */
#include "execution/run_case_runner.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "execution/run_case_state.h"
#include "richtext/rich_text.h"
#include "testplan/template_params.h"

#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {
// Primary key and table name that PostWithLog needs to write a run step record.
const QString kKey = QStringLiteral("run_step_id");
const QString kTable = QStringLiteral("run_steps");
// A key that never exists: the query yields an empty set with the table's columns.
const int kNoRecord = -987;

// Maps a run case id to its open runner, so Close of a nested case can hand its state to the
// parent in memory. Each id holds one runner, and a later Open of the same id replaces the entry.
QHash<int, RunCaseRunner *> &openRunners()
{
    static QHash<int, RunCaseRunner *> runners;
    return runners;
}
} // namespace

RunCaseRunner::RunCaseRunner(TDM &dm) : m_dm(dm), m_steps(dm) {}

RunCaseRunner::~RunCaseRunner()
{
    // The entry is removed only while it still points to this runner, since another runner may
    // have opened the same run case since.
    if (m_registered && openRunners().value(m_runCaseId) == this)
        openRunners().remove(m_runCaseId);
}

RunCaseRunner *RunCaseRunner::Find(int runCaseId)
{
    return openRunners().value(runCaseId);
}

QString RunCaseRunner::StepRecordSql(int runStepId)
{
    return QStringLiteral("select * from run_steps where run_step_id = ") + QString::number(runStepId);
}

void RunCaseRunner::Open(int runCaseId, const QList<int> &chain)
{
    m_dm.LoadDataSet(m_header,
                     QStringLiteral("select tc.*, r.*, r.state run_case_state,     tr.name tree_name, tr.number tree_number, "
                                    "tr.description tree_descr  from test_cases tc, test_case_tree tr, run_cases r  "
                                    "where tc.test_case_id = r.test_case_id    and tr.test_case_tree_id = tc.test_case_tree_id "
                                    "   and r.run_case_id = ")
                         + QString::number(runCaseId));
    // Zero rows and duplicate rows are both refused before any field is stored.
    if (m_header.rowCount() != 1)
        throw TVelmoraException(QStringLiteral("Не нашел тест по его run_case_id!"));
    m_header.first();
    m_runCaseId = runCaseId;
    m_runId = m_header.FieldValue(QStringLiteral("test_run_id")).toInt();
    m_testId = m_header.FieldValue(QStringLiteral("test_case_id")).toInt();
    m_templateRunStepId = m_header.FieldValue(QStringLiteral("template_run_step_id")).toInt();
    m_chain = chain;
    // The last argument is the manual-only filter, as setManualOnly and Close pass it. A runner
    // therefore opens with only manual steps listed.
    m_steps.LoadRun(m_testId, m_runCaseId, true, true);
    // The first listed step becomes current. With no steps it is 0, and ExecuteStep then refuses
    // to run.
    m_currentStep = m_steps.count() > 0 ? m_steps.stepId(0) : 0;
    openRunners().insert(m_runCaseId, this);
    m_registered = true;
}

QString RunCaseRunner::headerText(const QString &column) const
{
    return m_header.FieldValue(column).toString();
}

void RunCaseRunner::setManualOnly(bool on)
{
    // The shown step is saved before the list is reloaded. The current step is kept if the new
    // list still has it, otherwise the first step is taken.
    leaveStepPage();
    m_steps.LoadRun(m_testId, m_runCaseId, true, on);
    if (m_steps.indexOf(m_currentStep) < 0)
        m_currentStep = m_steps.count() > 0 ? m_steps.stepId(0) : 0;
}

void RunCaseRunner::CheckHasSteps() const
{
    if (m_steps.count() == 0)
        throw TVelmoraException(QStringLiteral("По выбранному тесту нет шагов."));
}

void RunCaseRunner::setCurrentStep(int stepId)
{
    if (stepId == m_currentStep)
        return;
    // During a retry the new record stays open and unsaved when the selection moves, instead of
    // being written on the move.
    if (!m_retrying)
        leaveStepPage();
    m_currentStep = stepId;
}

int RunCaseRunner::listIndex() const
{
    return m_steps.indexOf(m_currentStep);
}

void RunCaseRunner::ExecuteStep()
{
    const int i = listIndex();
    if (i < 0)
        throw TVelmoraException(QStringLiteral("Необходимо выбрать шаг теста!"));
    const QVariant autoTest = m_steps.value(i, QStringLiteral("auto_test"));
    // An empty, null or M value of auto_test counts as manual. Any other value is refused.
    if (!autoTest.isNull() && !autoTest.toString().isEmpty() && autoTest.toString() != QLatin1String("M"))
        throw TVelmoraException(QStringLiteral("Не стоит выполнять вручную автоматьические тесты."));
    leaveStepPage();
    const QVariant runStep = m_steps.value(i, kKey);
    m_recordStep = m_currentStep;
    // The step row's run_step_id selects its record. A step without one loads the empty result of
    // kNoRecord and gets a new NEW record below.
    loadRecord(runStep.isNull() ? kNoRecord : runStep.toInt());
    if (m_record.isEmpty())
        appendNewRecord();
    m_stepShown = true;
}

void RunCaseRunner::loadRecord(int runStepId)
{
    m_dm.LoadDataSet(m_record, StepRecordSql(runStepId));
    m_record.first();
}

void RunCaseRunner::appendNewRecord()
{
    // The new record is only in memory until saveRecord posts it. run_time is set now, when the
    // step is opened.
    m_record.appendRow();
    m_record.SetFieldValue(QStringLiteral("test_step_id"), m_recordStep);
    m_record.SetFieldValue(QStringLiteral("run_case_id"), m_runCaseId);
    m_record.SetFieldValue(QStringLiteral("run_state"), QStringLiteral("NEW"));
    m_record.SetFieldValue(QStringLiteral("run_time"), NowSQLText());
}

int RunCaseRunner::recordId() const
{
    return m_record.isEmpty() ? 0 : m_record.FieldValue(kKey).toInt();
}

QString RunCaseRunner::recordState() const
{
    return m_record.isEmpty() ? QString() : m_record.FieldValue(QStringLiteral("run_state")).toString();
}

QString RunCaseRunner::stepText(const QString &column) const
{
    const int i = m_steps.indexOf(m_recordStep);
    return i < 0 ? QString() : m_steps.value(i, column).toString();
}

int RunCaseRunner::calledTemplate() const
{
    return stepText(QStringLiteral("test_template_id")).toInt();
}

void RunCaseRunner::ShowTexts(QTextDocument *description, QTextDocument *result, QTextDocument *comment) const
{
    // The shared texts go first, without a separator, as the tester wrote them.
    auto withMacro = [this](QTextDocument *document, const QString &macroColumn, const QString &column) {
        RichText::load(document, stepText(column));
        QTextDocument macro;
        RichText::load(&macro, m_header.FieldValue(macroColumn));
        if (!macro.isEmpty()) {
            QTextCursor cursor(document);
            cursor.movePosition(QTextCursor::Start);
            cursor.insertFragment(QTextDocumentFragment(&macro));
        }
    };
    withMacro(description, QStringLiteral("step_descr_macro"), QStringLiteral("description"));
    withMacro(result, QStringLiteral("step_result_macro"), QStringLiteral("result"));
    RichText::load(comment, stepText(QStringLiteral("comment")));
    // Template parameters of the calling chain are filled into all three documents after the
    // macros are in.
    TemplateParams::SubstituteChain(m_dm, m_chain, {description, result, comment});
}

bool RunCaseRunner::canRecordOutcome() const
{
    // Outcomes can be set only on a shown NEW record of a step that calls no template. A step that
    // calls a template can only be entered, and is never retried or given an outcome.
    return m_stepShown && calledTemplate() == 0 && recordState() == QLatin1String("NEW");
}

bool RunCaseRunner::canRetry() const
{
    return m_stepShown && calledTemplate() == 0 && recordState() != QLatin1String("NEW");
}

bool RunCaseRunner::canEnterTemplate() const
{
    return m_stepShown && calledTemplate() != 0;
}

void RunCaseRunner::setObservedResult(const QString &text)
{
    SetFieldIfChanged(m_record, QStringLiteral("comment"), text);
}

QString RunCaseRunner::observedResult() const
{
    return m_record.isEmpty() ? QString() : m_record.FieldValue(QStringLiteral("comment")).toString();
}

void RunCaseRunner::setBlockingBug(int bugId)
{
    // A bug id of 0 or below clears the field to null.
    SetFieldIfChanged(m_record, QStringLiteral("bug_id"), bugId > 0 ? QVariant(bugId) : QVariant());
}

int RunCaseRunner::blockingBug() const
{
    return m_record.isEmpty() ? 0 : m_record.FieldValue(QStringLiteral("bug_id")).toInt();
}

void RunCaseRunner::Pass()
{
    record(QStringLiteral("PASS"));
}

void RunCaseRunner::Fail()
{
    // Fail needs either a non-empty observed result as plain text or at least one bug filed on the
    // step. The bug may come from any run.
    if (RichText::plainText(observedResult()).trimmed().isEmpty()
        && m_dm.GetOneValueFmt(QStringLiteral("select count(*) from bugs where test_step_id = %d"), m_recordStep).toInt()
               == 0)
        throw TVelmoraException(QStringLiteral(
            "При провале шага необходимо заполнить или наблюдаемый результат или занести выявленные ошибки."));
    record(QStringLiteral("FAIL"));
}

void RunCaseRunner::NotImplemented()
{
    record(QStringLiteral("NT_I"));
}

void RunCaseRunner::Skip()
{
    // Skip needs a blocking bug on the record.
    if (blockingBug() == 0)
        throw TVelmoraException(QStringLiteral(
            "Пропуск шага допускется только при указании ошибки, не позволяющей подготовить тестовую ситуацию"));
    record(QStringLiteral("SKIP"));
}

void RunCaseRunner::record(const QString &state)
{
    // A record that is not NEW, not shown, or on a template step is left as it is, with no error.
    if (!canRecordOutcome())
        return;
    SetFieldIfChanged(m_record, QStringLiteral("run_state"), state);
    const int step = m_recordStep;
    // The retry flag is cleared first, so leaveStepPage saves the record instead of holding it.
    m_retrying = false;
    leaveStepPage();
    const int next = m_steps.neighbour(step, true);
    // neighbour returns 0 past the last step, and the runner then stays on the step just recorded.
    m_currentStep = next ? next : step;
}

void RunCaseRunner::saveRecord()
{
    if (m_record.isEmpty() || !m_record.hasChanges())
        return;
    // A record with a null key has never been posted. It is inserted and then re-read by its new
    // identity, so recordId is known from then on, as EnterTemplate needs.
    const bool isNew = m_record.FieldValue(kKey).isNull();
    m_record.SetFieldValue(QStringLiteral("user_id"), m_dm.CurrentLogin());
    m_record.SetFieldValue(QStringLiteral("lu_time"), NowSQLText());
    m_dm.PostWithLog(m_record, StepRecordSql(isNew ? kNoRecord : recordId()), false, kKey, kTable);
    if (isNew)
        loadRecord(m_dm.LastIdentity());
    // The step list is reloaded so it shows the saved state and the run_step_id of a new record.
    m_steps.Reload();
}

void RunCaseRunner::leaveStepPage()
{
    if (!m_stepShown)
        return;
    saveRecord();
    m_stepShown = false;
    m_retrying = false;
}

void RunCaseRunner::Back()
{
    leaveStepPage();
}

void RunCaseRunner::Retry()
{
    if (!canRetry())
        return;
    // The current record is saved first. The new NEW record for the same step then becomes the
    // step's newest, which the analysis counts.
    saveRecord();
    loadRecord(kNoRecord);
    appendNewRecord();
    m_retrying = true;
}

void RunCaseRunner::BulkNotImplemented()
{
    leaveStepPage();
    // Opens a transaction only when none is running, and commits or rolls back only that one, so a
    // caller's transaction stays in its hands.
    const bool own = !m_dm.InTransaction();
    if (own)
        m_dm.BeginTransaction();
    try {
        // Only steps in the current list that have no record yet get a NEW record, so the
        // manual-only filter limits what is created.
        for (int i = 0; i < m_steps.count(); ++i) {
            if (!m_steps.value(i, kKey).isNull())
                continue;
            m_recordStep = m_steps.stepId(i);
            loadRecord(kNoRecord);
            appendNewRecord();
            m_record.SetFieldValue(QStringLiteral("user_id"), m_dm.CurrentLogin());
            m_record.SetFieldValue(QStringLiteral("lu_time"), NowSQLText());
            m_dm.PostWithLog(m_record, StepRecordSql(kNoRecord), false, kKey, kTable);
        }
        // Marks every NEW record of the run case as NT_I, including records created before this
        // call, and not only those made by the loop above.
        m_dm.RunSQLFmt(QStringLiteral("update run_steps set run_state = 'NT_I', user_id = '%s', lu_time = '%s'  "
                                      "where run_state = 'NEW' and run_case_id = %d"),
                       QuoteSQL(m_dm.CurrentLogin()), NowSQLText(), m_runCaseId);
        if (own)
            m_dm.CommitTransaction();
    } catch (...) {
        if (own)
            m_dm.RollbackTransaction();
        throw;
    }
    // No record is shown after the bulk change.
    m_record.close();
    m_steps.Reload();
}

int RunCaseRunner::EnterTemplate()
{
    if (!canEnterTemplate())
        return 0;
    // The nested run case hangs on the calling record: it needs its key.
    saveRecord();
    const int runStep = recordId();
    // One nested run case per calling run step. It is created only the first time, so entering
    // again returns the same case.
    if (m_dm.GetOneValueFmt(QStringLiteral("select count(*) from run_cases where template_run_step_id = %d"), runStep)
            .toInt()
        == 0) {
        const QString login = QuoteSQL(m_dm.CurrentLogin());
        m_dm.RunSQLFmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id,    template_run_step_id,    "
                                      "state, user_id, lu_time)  Values (%d, %d, %d, 'NEW', '%s', '%s')  "),
                       m_runId, calledTemplate(), runStep, login, NowSQLText());
    }
    return m_dm.GetOneValueFmt(QStringLiteral("select run_case_id from run_cases where template_run_step_id = %d"),
                               runStep)
        .toInt();
}

QList<int> RunCaseRunner::nestedChain() const
{
    // This runner's chain with the calling step appended.
    return m_chain + QList<int>{m_recordStep};
}

QString RunCaseRunner::Close()
{
    leaveStepPage();
    // The derivation counts every listed step, the manual-only filter included.
    m_steps.LoadRun(m_testId, m_runCaseId, true, m_steps.manualOnly());
    QStringList states;
    for (int i = 0; i < m_steps.count(); ++i)
        states << m_steps.value(i, QStringLiteral("run_state")).toString();
    const QString result = RunCaseState::Derive(states);
    const QString current = m_dm.GetOneValueFmt(QStringLiteral("select state from run_cases where run_case_id = %d"),
                                                m_runCaseId)
                                .toString();
    // The run case row is written only when the derived state differs from the stored one.
    if (result != current)
        m_dm.RunSQLFmt(QStringLiteral("update run_cases set state = '%s', user_id = '%s', lu_time = '%s'  "
                                      "where run_case_id = %d "),
                       result, QuoteSQL(m_dm.CurrentLogin()), NowSQLText(), m_runCaseId);
    if (isNested()) {
        const QString callingState = RunCaseState::CallingStepState(result);
        RunCaseRunner *parent = nullptr;
        // The calling record's run case identifies the parent runner, if one is open.
        const int parentCase = m_dm
                                   .GetOneValueFmt(QStringLiteral("select run_case_id from run_steps where run_step_id = %d"),
                                                   m_templateRunStepId)
                                   .toInt();
        parent = Find(parentCase);
        // An open parent takes the state into its own records. Otherwise the calling step is
        // updated in the database directly.
        if (parent && !parent->m_closed)
            parent->takeNestedState(m_templateRunStepId, callingState);
        else
            m_dm.RunSQLFmt(QStringLiteral("update run_steps set run_state = '%s', user_id = '%s', lu_time = '%s'  "
                                          "where run_step_id = %d "),
                           callingState, QuoteSQL(m_dm.CurrentLogin()), NowSQLText(), m_templateRunStepId);
    }
    m_closed = true;
    // Unregistering lets a later Open of the same run case register anew, and stops Close of
    // nested cases from finding this runner.
    if (m_registered)
        openRunners().remove(m_runCaseId);
    m_registered = false;
    return result;
}

void RunCaseRunner::takeNestedState(int runStepId, const QString &state)
{
    // The parent may have moved to another step since it entered the template: the
    // state belongs to the calling record, whichever step the parent shows now.
    if (m_stepShown && recordId() == runStepId) {
        SetFieldIfChanged(m_record, QStringLiteral("run_state"), state);
        return;
    }
    const QString stored = m_dm.GetOneValueFmt(QStringLiteral("select run_state from run_steps where run_step_id = %d"),
                                               runStepId)
                               .toString();
    // The stored state is rewritten only when it differs. The step list is reloaded either way.
    if (stored != state)
        m_dm.RunSQLFmt(QStringLiteral("update run_steps set run_state = '%s', user_id = '%s', lu_time = '%s'  "
                                      "where run_step_id = %d "),
                       state, QuoteSQL(m_dm.CurrentLogin()), NowSQLText(), runStepId);
    m_steps.Reload();
}
