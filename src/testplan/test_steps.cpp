/*
 * Loads a test's non-archived steps, either as the plan or joined with the results of one run, and
 * offers the visible rows by index. Reload fills m_rows from the query for the current mode and
 * builds m_shown, the row numbers of m_rows that are shown. Every accessor indexes through
 * m_shown, so the run filters never change the loaded rows. Deleting a step only marks it
 * archived.
 */
#include "testplan/test_steps.h"

#include "data/dm.h"
#include "data/general_routines.h"

TestSteps::TestSteps(TDM &dm) : m_dm(dm) {}

QString TestSteps::PlanSql(int testId)
{
    // Steps sharing a step_no are kept in a fixed order by their id.
    return QStringLiteral("select * from test_steps where is_archive= 'N' and test_case_id = ") + QString::number(testId)
           + QStringLiteral(" order by step_no, test_step_id ");
}

QString TestSteps::RunSql(int testId, int runCaseId)
{
    // The left join keeps steps with no result in this run; tree_key is the result's id when there
    // is one, else the step's. Within a step the higher run_step_id comes first, which
    // applyRunRules relies on.
    return QStringLiteral("select isnull(r.run_step_id, s.test_step_id) tree_key,   r.run_step_id, r.run_time, "
                          "r.run_state, r.comment run_comment, r.user_id,     s.*  from test_steps s    "
                          "left outer join run_steps r on r.test_step_id = s.test_step_id and r.run_case_id = ")
           + QString::number(runCaseId) + QStringLiteral(" where s.is_archive= 'N' and s.test_case_id = ")
           + QString::number(testId) + QStringLiteral(" order by s.step_no, s.test_step_id, r.run_step_id desc ");
}

bool TestSteps::IsManual(const QVariant &autoTest)
{
    // A null auto_test counts as manual, as does "M".
    return autoTest.isNull() || autoTest.toString() == QLatin1String("M");
}

void TestSteps::LoadPlan(int testId)
{
    m_mode = Mode::Plan;
    m_testId = testId;
    // The run id is reset so that a later Reload stays in plan mode.
    m_runCaseId = 0;
    Reload();
}

void TestSteps::LoadRun(int testId, int runCaseId, bool lastOnly, bool manualOnly)
{
    m_mode = Mode::Run;
    m_testId = testId;
    m_runCaseId = runCaseId;
    m_lastOnly = lastOnly;
    m_manualOnly = manualOnly;
    Reload();
}

void TestSteps::Reload()
{
    m_shown.clear();
    if (m_mode == Mode::Plan) {
        m_dm.LoadDataSet(m_rows, PlanSql(m_testId));
        for (int r = 0; r < m_rows.rowCount(); ++r)
            m_shown.push_back(r);
        return;
    }
    m_dm.LoadDataSet(m_rows, RunSql(m_testId, m_runCaseId));
    applyRunRules();
}

void TestSteps::applyRunRules()
{
    const int stepCol = m_rows.indexOf(QStringLiteral("test_step_id"));
    const int autoCol = m_rows.indexOf(QStringLiteral("auto_test"));
    // The rows of a step come together, newest first: the first one is its latest result.
    QVariant lastKept;
    for (int r = 0; r < m_rows.rowCount(); ++r) {
        const QVariant step = m_rows.value(r, stepCol);
        // With lastOnly, only the first row of each step is kept. lastKept moves on even when the
        // manual filter then drops the row, so an automatic step with three results shows none of
        // them.
        if (m_lastOnly && !lastKept.isNull() && step == lastKept)
            continue;
        lastKept = step;
        // Without an auto_test column the manual filter is not applied.
        if (m_manualOnly && autoCol >= 0 && !IsManual(m_rows.value(r, autoCol)))
            continue;
        m_shown.push_back(r);
    }
}

int TestSteps::stepId(int i) const
{
    return value(i, QStringLiteral("test_step_id")).toInt();
}

QVariant TestSteps::value(int i, const QString &column) const
{
    // An index outside the shown rows or an unknown column gives an invalid QVariant, which stepId
    // turns into 0.
    if (i < 0 || i >= count() || m_rows.indexOf(column) < 0)
        return {};
    return m_rows.value(m_shown[size_t(i)], column);
}

QString TestSteps::tester(int i) const
{
    // In a run the first user_id is the tester's (run_steps); the step's own follows it.
    return m_mode == Mode::Run ? value(i, QStringLiteral("user_id")).toString() : QString();
}

int TestSteps::indexOf(int stepId) const
{
    for (int i = 0; i < count(); ++i)
        if (this->stepId(i) == stepId)
            return i;
    return -1;
}

int TestSteps::neighbour(int stepId, bool forward) const
{
    // Example: shown rows for steps 5, 5, 8: neighbour(5, true) starts at index 0, passes the
    // second 5 and returns 8. A step not shown, or no other step in that direction, gives 0.
    int i = indexOf(stepId);
    if (i < 0)
        return 0;
    // Several result rows of one step stand together in a run: skip to another step.
    const int step = forward ? 1 : -1;
    for (i += step; i >= 0 && i < count(); i += step)
        if (this->stepId(i) != stepId)
            return this->stepId(i);
    return 0;
}

void TestSteps::Delete(TDM &dm, int stepId)
{
    // Both queries leave out archived steps, so the step disappears at the next Reload.
    dm.RunSQL(QStringLiteral("update test_steps set is_archive= 'Y' where test_step_id = ") + QString::number(stepId));
}
