/*
 * Loads one run's record, its package header and its top-level run cases. Each case comes with the
 * state of the same test's most recent other run case. The class also decides when the run is
 * complete, refuses archived tests, and writes the record back. Load must come first:
 * CheckCompletion and Save do nothing while the record is empty.
 */
#include "execution/run_window_model.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"

namespace {
const QString kKey = QStringLiteral("test_run_id");
const QString kTable = QStringLiteral("runs");
} // namespace

RunWindowModel::RunWindowModel(TDM &dm, int runId) : m_dm(dm), m_runId(runId) {}

void RunWindowModel::Load()
{
    // Throws when no run has this id, before the header or cases are read.
    m_dm.LoadDataSet(m_record, QStringLiteral("select r.*  from runs r  where r.test_run_id = ") + QString::number(m_runId));
    if (m_record.isEmpty())
        TDU::RaiseProgramError(QStringLiteral("Исполнение ") + QString::number(m_runId) + QStringLiteral(" не найдено"));
    m_record.first();
    m_dm.LoadDataSet(m_header, QStringLiteral("select r.*,    l.name, l.description  from runs r, test_labs l  "
                                              "where r.test_lab_id = l.test_lab_id    and r.test_run_id = ") +
                                   QString::number(m_runId));
    LoadCases();
}

void RunWindowModel::LoadCases()
{
    // Lists only cases not generated from a template step, and only for non-template tests.
    // old_state is taken from the other run case of the same test with the highest run_case_id,
    // from any run.
    m_dm.LoadDataSet(
        m_cases,
        QStringLiteral("select c.run_case_id, c.state,     tc.test_no, tc.name, tc.description, tc.test_case_id, "
                       "tc.is_archive,     tr.number group_no,     (select top 1 state from run_cases old_c       "
                       "where old_c.test_case_id = c.test_case_id and old_c.run_case_id <> c.run_case_id       "
                       "order by old_c.run_case_id desc) old_state  from run_cases c, test_cases tc, test_case_tree tr  "
                       "where c.test_case_id = tc.test_case_id    and c.template_run_step_id is null    "
                       "and tc.is_template = 'N'    and tr.test_case_tree_id = tc.test_case_tree_id    "
                       "and c.test_run_id = ") +
            QString::number(m_runId));
}

bool RunWindowModel::IsFinishedState(const QVariant &state)
{
    const QString s = state.toString();
    return !s.isEmpty() && s != QLatin1String("NEW") && s != QLatin1String("STRT");
}

bool RunWindowModel::CheckCompletion()
{
    // An end_run already set is never overwritten, so the end stays the moment the run first
    // completed.
    if (m_record.isEmpty() || !m_record.value(0, QStringLiteral("end_run")).isNull())
        return false;
    for (int r = 0; r < m_cases.rowCount(); ++r)
        if (!IsFinishedState(m_cases.value(r, QStringLiteral("state"))))
            return false;
    QDateTime now = Clock::now();
    // Drops the milliseconds: 14:03:27.412 becomes 14:03:27.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    m_record.setValue(0, QStringLiteral("end_run"), now);
    return true;
}

void RunWindowModel::CheckRunnable(int row) const
{
    // Any value other than "N", including null, counts as archived.
    if (m_cases.value(row, QStringLiteral("is_archive")).toString() != QLatin1String("N"))
        TDU::RaiseProgramError(QStringLiteral("Тест ") + m_cases.value(row, QStringLiteral("test_case_id")).toString() +
                               QStringLiteral(" удален - исполнение не предусмотрено."));
}

int RunWindowModel::RunCaseOf(int row) const
{
    if (row < 0 || row >= m_cases.rowCount())
        return 0;
    return m_cases.value(row, QStringLiteral("run_case_id")).toInt();
}

void RunWindowModel::RunAllNew(const std::function<bool(int)> &isOpen, const std::function<void(int)> &open)
{
    for (int r = 0; r < m_cases.rowCount(); ++r) {
        // Only NEW cases start. STRT, finished and empty states are passed over.
        if (m_cases.value(r, QStringLiteral("state")).toString() != QLatin1String("NEW"))
            continue;
        const int runCase = RunCaseOf(r);
        if (isOpen(runCase))
            break;
        CheckRunnable(r);
        open(runCase);
    }
}

void RunWindowModel::Save()
{
    if (m_record.isEmpty())
        return;
    m_record.setRecNo(0);
    m_dm.PostWithLog(m_record, QStringLiteral("select r.*  from runs r  where r.test_run_id = ") + QString::number(m_runId),
                     false, kKey, kTable);
}
