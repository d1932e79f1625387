// Packages and run analysis on generated data: a package of 2,000 tests with 20
// steps each, a run with a result for every step (40,000 step records, one step
// in ten retried). Measures starting a run of the package, and the analysis in
// detail mode against its bare statement (the same joins without the newest-record
// and archived-step conditions), both on SQLite in this run.
#include "test_database.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "execution/package_run.h"
#include "execution/run_analysis.h"
#include "schema/sqlite_native.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// kTests × kSteps gives 40,000 steps. Each gets one result record, and every tenth step gets a
// second one.
constexpr int kTests = 2000;
constexpr int kSteps = 20;
constexpr int kRepeats = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Converts the elapsed time to milliseconds as a fraction rather than whole milliseconds.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Builds one group, tests 1..kTests from a recursive counter, and steps through the cross join of
// every test with 1..kSteps, which gives 2,000 × 20 rows. Lab 1 then holds every test.
// QString::arg fills %1 and %2. The "% 10"-style text in other statements is left alone because a
// space follows the %.
void generate(TestDatabase &db)
{
    SqliteNative::run(db.connection(), QStringLiteral(
        "insert into test_case_tree (test_case_tree_id, number, name, is_archive, test_case_state_id) "
        "values (1, '1', 'Группа', 'N', (select min(test_case_state_id) from test_case_states));"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, test_case_state_id, "
        "is_template, is_archive, user_id, lu_time) select i, 1, i, 'Тест ' || i, 'Описание', "
        "(select min(test_case_state_id) from test_case_states), 'N', 'N', 'gen', '2026-01-01 10:00:00' from n;"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %2) "
        "insert into test_steps (test_case_id, step_no, name, description, is_archive, user_id, lu_time) "
        "select t.test_case_id, n.i, 'Шаг ' || n.i, 'Действие', 'N', 'gen', '2026-01-01 10:00:00' from test_cases t, n;"
        "insert into test_labs (test_lab_id, name, is_archive) values (1, 'Регресс', 'N');"
        "insert into test_lab2case (test_lab_id, test_case_id, user_id, lu_time) "
        "select 1, test_case_id, 'gen', '2026-01-01 10:00:00' from test_cases;")
                                              .arg(kTests)
                                              .arg(kSteps));
}

// The first insert gives every step of the run's cases one record, marked FAIL where the step id
// is divisible by 10. The second adds a later PASS record for those same steps, for 44,000 records
// in all. The bug insert covers every hundredth step of the whole database, not only this run.
void fillResults(TestDatabase &db, int runId)
{
    SqliteNative::run(db.connection(), QStringLiteral(
        "insert into run_steps (run_case_id, test_step_id, run_state, run_time, comment, user_id, lu_time) "
        "select rc.run_case_id, ts.test_step_id, case when ts.test_step_id % 10 = 0 then 'FAIL' else 'PASS' end, "
        "'2026-01-02 10:00:00', 'Наблюдение', 'gen', '2026-01-02 10:00:00' "
        "from run_cases rc join test_steps ts on ts.test_case_id = rc.test_case_id where rc.test_run_id = %1;"
        "insert into run_steps (run_case_id, test_step_id, run_state, run_time, comment, user_id, lu_time) "
        "select rc.run_case_id, ts.test_step_id, 'PASS', '2026-01-02 11:00:00', 'Повтор', 'gen', '2026-01-02 11:00:00' "
        "from run_cases rc join test_steps ts on ts.test_case_id = rc.test_case_id "
        "where rc.test_run_id = %1 and ts.test_step_id % 10 = 0;"
        "insert into bugs (caption, test_step_id) select 'Ошибка ' || test_step_id, test_step_id "
        "from test_steps where test_step_id % 100 = 0;")
                                              .arg(runId));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    // The 'gen' login matches the user_id written into every generated row.
    db.dm().RunSQL(QStringLiteral("insert into users (login, name, user_type) values ('gen', 'Генератор', 'T')"));
    db.dm().SetSqlLogin(QStringLiteral("gen"));
    generate(db);

    std::vector<double> start;
    int runId = 0;
    // Each repeat creates a fresh run of lab 1. Only the last run's id is kept, and only that run
    // gets results below.
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        runId = PackageRun::CreateRun(db.dm(), 1);
        start.push_back(ms(t));
    }
    const int cases = db.dm().GetOneValueFmt(QStringLiteral("select count(*) from run_cases where test_run_id = %d"), runId).toInt();
    std::printf("start a run of %d tests: median %.1f ms (target < 1000 ms)\n", cases, median(start));

    fillResults(db, runId);
    // Counts every record of the run, so retried steps count twice.
    const int records = db.dm().GetOneValueFmt(QStringLiteral("select count(*) from run_steps rs, run_cases rc "
                                                              "where rs.run_case_id = rc.run_case_id and rc.test_run_id = %d"),
                                               runId)
                            .toInt();

    // Three timings per round: the detail statement run alone (its bare statement),
    // the same joins without the newest-record and archived-step conditions, and the
    // whole analysis (both result sets read, grouped, bug rows placed).
    std::vector<double> statement, joins, analysisTimes;
    int statementRows = 0, joinRows = 0, shownRows = 0;
    RunAnalysisOptions options;
    // Detail mode is shared by Statement and Load, so the statement timed alone is the one the
    // analysis runs.
    options.detail = true;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        {
            ClientDataSet ds;
            db.dm().LoadDataSet(ds, RunAnalysis::Statement(options, runId));
            statementRows = ds.rowCount();
        }
        statement.push_back(ms(t));

        t.restart();
        {
            ClientDataSet ds;
            db.dm().LoadDataSet(ds, RunAnalysis::BareDetailStatement(runId));
            joinRows = ds.rowCount();
        }
        joins.push_back(ms(t));

        t.restart();
        {
            RunAnalysis analysis(db.dm(), runId);
            analysis.Load(options);
            ClientDataSet shown;
            analysis.BuildShown(shown);
            shownRows = shown.rowCount();
        }
        analysisTimes.push_back(ms(t));
    }
    std::printf("detail statement alone (%d of %d step records): median %.1f ms\n", statementRows, records,
                median(statement));
    std::printf("joins without the newest-record condition (%d rows): median %.1f ms\n", joinRows, median(joins));
    std::printf("analysis in detail, grouped with bug rows (%d grid rows): median %.1f ms\n", shownRows,
                median(analysisTimes));
    // The ratio compares medians across rounds, not a per-round quotient.
    std::printf("ratio analysis / its statement: %.2f (target <= 2)\n", median(analysisTimes) / median(statement));
    std::printf("ratio statement / plain joins: %.2f\n", median(statement) / median(joins));
    return 0;
}
