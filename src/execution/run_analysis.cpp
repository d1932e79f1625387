/*
 * Builds the SQL that loads one run's results and the bugs linked to steps, then shapes those rows
 * for display. Load stores the options and fills m_results and m_bugs. Groups splits the result
 * rows by run_state. BuildShown then flattens the groups into one data set: per state a group
 * line, its result rows, and under each step row the bugs of that step. The two column lists below
 * fix that data set's layout, so the window's cell styling and the RunCaseOf/BugOf lookups depend
 * on their names.
 */
#include "execution/run_analysis.h"

#include "data/dm.h"

#include <QHash>
#include <QSettings>
#include <algorithm>

namespace {
// Prefix shared by Load and Save, so the three options are stored as RunAnalysis/Detail,
// RunAnalysis/NotStarted and RunAnalysis/Templates.
const QString kGroup = QStringLiteral("RunAnalysis/");

// Order of the result columns in the shown set, starting at position 2 after row_kind and
// group_line. BuildShown computes positions from this list, so reordering it moves run_case_id and
// test_step_id with it.
const QStringList kResultColumns = {
    QStringLiteral("run_state"), QStringLiteral("test_no"),  QStringLiteral("test_name"), QStringLiteral("step_no"),
    QStringLiteral("name"),      QStringLiteral("run_time"), QStringLiteral("comment"),   QStringLiteral("lu_time"),
    QStringLiteral("run_case_id"), QStringLiteral("test_step_id"), QStringLiteral("is_archive"),
};
// Bug columns follow the 11 result columns, from position 13 on. test_step_id is not repeated
// here, so every shown column name stays unique.
const QStringList kBugColumns = {
    QStringLiteral("bug_id"),        QStringLiteral("version"),     QStringLiteral("caption"),
    QStringLiteral("developer_id"),  QStringLiteral("tester_id"),   QStringLiteral("priority_dev"),
    QStringLiteral("priority_test"), QStringLiteral("folder_id"),   QStringLiteral("category_id"),
    QStringLiteral("severity_id"),   QStringLiteral("change_date"), QStringLiteral("bug_type"),
    QStringLiteral("external_id"),   QStringLiteral("external_date"), QStringLiteral("rel_bug_id"),
    QStringLiteral("external_id2"),
};
} // namespace

void RunAnalysisOptions::Load(QSettings &settings)
{
    // A missing key reads as false, so a first run starts with all three boxes off.
    detail = settings.value(kGroup + QStringLiteral("Detail"), false).toBool();
    notStarted = settings.value(kGroup + QStringLiteral("NotStarted"), false).toBool();
    templates = settings.value(kGroup + QStringLiteral("Templates"), false).toBool();
}

void RunAnalysisOptions::Save(QSettings &settings) const
{
    settings.setValue(kGroup + QStringLiteral("Detail"), detail);
    settings.setValue(kGroup + QStringLiteral("NotStarted"), notStarted);
    settings.setValue(kGroup + QStringLiteral("Templates"), templates);
}

QString RunAnalysis::Statement(const RunAnalysisOptions &options, int runId)
{
    // An empty string leaves template test cases in; otherwise the condition drops them in both
    // statement forms.
    const QString t = options.templates ? QString() : QStringLiteral(" and tc.is_template = 'N' ");
    const QString r = QString::number(runId);
    // The summary form gives one row per run case and has no step columns, so BuildShown finds no
    // test_step_id and attaches no bugs.
    if (!options.detail)
        return QStringLiteral("select   rc.run_case_id, rc.state run_state, rc.lu_time,   tc.test_no, tc.name test_name "
                              "from run_cases rc, test_cases tc where   rc.test_case_id = tc.test_case_id ")
            + t + QStringLiteral("  and rc.test_run_id = ") + r;
    // In detail, isnull turns a step with no run record into the state 'Не входили'. That can only
    // happen with the outer join, when notStarted is on.
    QString sql = QStringLiteral(
        "select   rs.run_time, rs.comment,     isnull(rs.run_state, 'Не входили') run_state, rs.lu_time,   "
        "rc.run_case_id,   ts.test_step_id, ts.step_no, ts.name, ts.description,   tc.test_no, tc.name test_name,   "
        "ts.is_archive from  run_cases rc     inner join test_cases tc              on rc.test_case_id = "
        "tc.test_case_id     inner join test_steps ts              on rc.test_case_id = ts.test_case_id ");
    // The outer join keeps steps that have no run_steps row. The inner join drops them.
    sql += options.notStarted ? QStringLiteral(" left outer join run_steps rs ") : QStringLiteral(" inner join run_steps rs ");
    sql += QStringLiteral("         on rs.run_case_id = rc.run_case_id and rs.test_step_id = ts.test_step_id ");
    // "where 1=1" lets every later condition start with "and", whichever of them is present.
    sql += QStringLiteral("where 1=1 ") + t + QStringLiteral("  and rc.test_run_id = ") + r;
    // Only the newest record of a step in its run case: a retried step counts once.
    sql += QStringLiteral("  and not exists (select * from run_steps rs_new "
                          "       where rs.test_step_id = rs_new.test_step_id and rs_new.run_step_id > rs.run_step_id"
                          " and rs_new.run_case_id = rs.run_case_id)");
    // Archived steps stay only when they have a real result. The raw rs.run_state is tested, not
    // the isnull value, so a step with no record or with NEW is dropped. On an outer-joined row
    // with rs all null, the not-exists test above finds nothing to compare and keeps the row.
    sql += QStringLiteral("  and (ts.is_archive = 'N' or not ((rs.run_state is null) or rs.run_state = 'NEW'))");
    return sql;
}

QString RunAnalysis::BareDetailStatement(int runId)
{
    return QStringLiteral(
               "select   rs.run_time, rs.comment, rs.run_state, rs.lu_time,   rc.run_case_id,   ts.test_step_id, "
               "ts.step_no, ts.name, ts.description,   tc.test_no, tc.name test_name,   ts.is_archive "
               "from  run_cases rc inner join test_cases tc on rc.test_case_id = tc.test_case_id "
               "inner join test_steps ts on rc.test_case_id = ts.test_case_id "
               "inner join run_steps rs on rs.run_case_id = rc.run_case_id and rs.test_step_id = ts.test_step_id "
               "where 1=1  and tc.is_template = 'N'   and rc.test_run_id = ")
        + QString::number(runId);
}

QString RunAnalysis::BugStatement()
{
    // All bugs tied to any step, not only to this run. Steps are matched to them later in memory.
    return QStringLiteral("select * from bugs where test_step_id is not null");
}

void RunAnalysis::Load(const RunAnalysisOptions &options)
{
    m_options = options;
    // Both sets are reloaded on every call, so a change of options also picks up new bugs.
    m_dm.LoadDataSet(m_results, Statement(options, m_runId));
    m_dm.LoadDataSet(m_bugs, BugStatement());
}

QList<RunAnalysis::Group> RunAnalysis::Groups() const
{
    // Groups are found by a linear search over those seen so far. Each row lands in its state's
    // group, and rows keep their loaded order.
    QList<Group> groups;
    const int stateColumn = m_results.indexOf(QStringLiteral("run_state"));
    for (int r = 0; r < m_results.rowCount(); ++r) {
        const QString state = m_results.value(r, stateColumn).toString();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.state == state; });
        if (it == groups.end()) {
            groups << Group{state, {}};
            it = groups.end() - 1;
        }
        it->rows << r;
    }
    // QString's operator< compares code units, so the order is not locale-aware. For example,
    // states PASS, FAIL and NEW come out as FAIL, NEW, PASS.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.state < b.state; });
    return groups;
}

QString RunAnalysis::GroupLine(int count, int total, const QLocale &locale)
{
    // For example, count 3 of total 8 gives 37.5, shown as "37,5" in a Russian locale. A total of
    // 0 gives 0.0 instead of dividing by zero.
    const double share = total > 0 ? double(count) / double(total) * 100.0 : 0.0;
    return QStringLiteral("    Число строк = ") + QString::number(count) + QStringLiteral(" или ")
        + locale.toString(share, 'f', 1) + QStringLiteral("%");
}

QList<int> RunAnalysis::BugRowsOfStep(int testStepId) const
{
    QList<int> rows;
    // Step id 0 stands for a row with no step, so it never matches bugs.
    if (testStepId == 0)
        return rows;
    for (int b = 0; b < m_bugs.rowCount(); ++b)
        if (m_bugs.value(b, QStringLiteral("test_step_id")).toInt() == testStepId)
            rows << b;
    return rows;
}

QList<QPair<QString, int>> RunAnalysis::StateCounts() const
{
    QList<QPair<QString, int>> counts;
    // Recomputes Groups(), so the counts follow the same order and grouping as BuildShown.
    for (const Group &g : Groups())
        counts << qMakePair(g.state, int(g.rows.size()));
    return counts;
}

void RunAnalysis::BuildShown(ClientDataSet &shown, const QLocale &locale) const
{
    QList<DataColumn> columns;
    auto add = [&columns](const QString &name, DataColumn::Kind kind) {
        DataColumn c;
        c.name = name;
        c.sourceName = name;
        c.kind = kind;
        columns << c;
    };
    // Two display-only columns lead: row_kind (G, R or B) and group_line, the text shown in the
    // first column.
    add(QStringLiteral("row_kind"), DataColumn::Text);
    add(QStringLiteral("group_line"), DataColumn::Text);
    for (const QString &name : kResultColumns) {
        const int i = m_results.indexOf(name);
        // A column absent from the loaded set, such as step_no in summary mode, is still created
        // as Text and left empty.
        add(name, i >= 0 ? m_results.columns()[i].kind : DataColumn::Text);
    }
    for (const QString &name : kBugColumns) {
        const int i = m_bugs.indexOf(name);
        add(name, i >= 0 ? m_bugs.columns()[i].kind : DataColumn::Text);
    }
    // The set is closed before its columns are replaced, so rows of an earlier build do not
    // survive.
    shown.close();
    shown.setColumns(columns);

    const int total = m_results.rowCount();
    const int width = int(columns.size());
    // Column positions and the bugs of each step are looked up once, not per row.
    QList<int> resultIndex;
    for (const QString &name : kResultColumns)
        resultIndex << m_results.indexOf(name);
    QList<int> bugIndex;
    for (const QString &name : kBugColumns)
        bugIndex << m_bugs.indexOf(name);
    const int stepColumn = m_results.indexOf(QStringLiteral("test_step_id"));
    // For example, run_case_id is item 8 of kResultColumns, so it sits at position 10.
    // test_step_id sits at 11.
    const int runCasePos = 2 + int(kResultColumns.indexOf(QStringLiteral("run_case_id")));
    const int stepPos = 2 + int(kResultColumns.indexOf(QStringLiteral("test_step_id")));
    const int bugIdColumn = m_bugs.indexOf(QStringLiteral("bug_id"));
    const int captionColumn = m_bugs.indexOf(QStringLiteral("caption"));
    QHash<int, QList<int>> bugsOfStep;
    // Summary results have no test_step_id, so the map stays empty and no bug rows are produced.
    if (stepColumn >= 0) {
        const int bugStep = m_bugs.indexOf(QStringLiteral("test_step_id"));
        for (int b = 0; b < m_bugs.rowCount(); ++b)
            bugsOfStep[m_bugs.value(b, bugStep).toInt()] << b;
    }
    // Room for every result row and every bug row, plus 16 rows to spare.
    shown.reserveRows(total + int(m_bugs.rowCount()) + 16);
    for (const Group &g : Groups()) {
        QList<QVariant> line(width);
        line[0] = QStringLiteral("G");
        line[1] = g.state + GroupLine(int(g.rows.size()), total, locale);
        // The state is also put in the run_state column of the group line, so the grid's style
        // hook can colour that line by state.
        line[2] = g.state;
        shown.appendLoadedRow(line);
        for (int r : g.rows) {
            QList<QVariant> row(width);
            row[0] = QStringLiteral("R");
            for (int c = 0; c < resultIndex.size(); ++c)
                if (resultIndex[c] >= 0)
                    row[2 + c] = m_results.value(r, resultIndex[c]);
            // Without a step column every row gets step 0 and is skipped below.
            const int stepId = stepColumn >= 0 ? m_results.value(r, stepColumn).toInt() : 0;
            // The run case is kept before the row is moved into the set, so it can be copied onto
            // the bug rows.
            const QVariant runCase = row[runCasePos];
            shown.appendLoadedRow(std::move(row));
            if (stepId == 0)
                continue;
            for (int b : bugsOfStep.value(stepId)) {
                QList<QVariant> bug(width);
                bug[0] = QStringLiteral("B");
                // The first column names the bug, so it reads under its step without scrolling.
                bug[1] = QStringLiteral("        Ошибка ") + m_bugs.value(b, bugIdColumn).toString() + QStringLiteral(": ")
                    + m_bugs.value(b, captionColumn).toString();
                // Bug rows carry their step's run case and step id, so "Открыть" on a bug row
                // opens that step's run case.
                bug[runCasePos] = runCase;
                bug[stepPos] = stepId;
                for (int c = 0; c < bugIndex.size(); ++c)
                    if (bugIndex[c] >= 0)
                        bug[2 + kResultColumns.size() + c] = m_bugs.value(b, bugIndex[c]);
                shown.appendLoadedRow(std::move(bug));
            }
        }
    }
    // Leaves the current row on the first group line.
    shown.first();
}

int RunAnalysis::RunCaseOf(const ClientDataSet &shown, int row)
{
    // An out-of-range row gives 0. A group line also gives 0, because its run_case_id is empty.
    if (row < 0 || row >= shown.rowCount())
        return 0;
    return shown.value(row, QStringLiteral("run_case_id")).toInt();
}

int RunAnalysis::BugOf(const ClientDataSet &shown, int row)
{
    // Only rows of kind B count. Result and group rows have no bug_id value, and any such value is
    // ignored.
    if (row < 0 || row >= shown.rowCount() || shown.value(row, QStringLiteral("row_kind")).toString() != QLatin1String("B"))
        return 0;
    return shown.value(row, QStringLiteral("bug_id")).toInt();
}
