/*
 * Loads the run results of a step or a test case, each joined with its run and lab, into m_rows.
 * Packages then lists the distinct values of the name column, which the query takes from
 * test_labs.
 */
#include "testplan/run_history.h"

#include "data/dm.h"

QString RunHistory::Sql(Kind kind, int id)
{
    // A step is matched through run_steps and also returns the step's own result comment as
    // run_result; any other kind matches run_cases on the test case id.
    if (kind == Kind::Step)
        return QStringLiteral("select rs.run_state state, rs.lu_time, rs.comment run_result, r.comment, r.test_run_id, l.name, l.is_archive from run_steps rs, run_cases tr, runs r, test_labs l where rs.run_case_id = tr.run_case_id   and r.test_run_id = tr.test_run_id   and l.test_lab_id = r.test_lab_id   and rs.test_step_id = ")
            + QString::number(id);
    return QStringLiteral("select tr.state, tr.lu_time, r.comment, r.test_run_id, l.name, l.is_archive from run_cases tr, runs r, test_labs l where r.test_run_id = tr.test_run_id   and l.test_lab_id = r.test_lab_id   and tr.test_case_id = ")
        + QString::number(id);
}

void RunHistory::Load(TDM &dm, Kind kind, int id)
{
    m_kind = kind;
    dm.LoadDataSet(m_rows, Sql(kind, id));
}

QStringList RunHistory::Packages() const
{
    QStringList names;
    const int column = m_rows.indexOf(QStringLiteral("name"));
    for (int r = 0; r < m_rows.rowCount(); ++r) {
        const QString name = m_rows.value(r, column).toString();
        // The contains check keeps first-seen order and drops repeated names.
        if (!names.contains(name))
            names << name;
    }
    return names;
}
