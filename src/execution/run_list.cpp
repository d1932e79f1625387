/*
 * Loads the runs joined with their test labs, newest id first, and marks a run 'DEL' instead of
 * removing its row.
 */
#include "execution/run_list.h"

#include "data/dm.h"

void RunList::Load(bool withoutDeleted)
{
    QString sql = QStringLiteral("select * from runs r, test_labs l  where r.test_lab_id = l.test_lab_id ");
    if (withoutDeleted)
        sql += QStringLiteral(" and r.state <> 'DEL' ");
    sql += QStringLiteral(" order by r.test_run_id desc ");
    m_dm.LoadDataSet(m_runs, sql);
}

int RunList::RunOf(int row) const
{
    // An out-of-range row, such as -1 when nothing is selected, gives 0. Callers treat 0 as "no
    // run".
    if (row < 0 || row >= m_runs.rowCount())
        return 0;
    return m_runs.value(row, QStringLiteral("test_run_id")).toInt();
}

void RunList::DeleteRun(int runId)
{
    m_dm.RunSQL(QStringLiteral("update runs set state = 'DEL' where test_run_id = ") + QString::number(runId));
}
