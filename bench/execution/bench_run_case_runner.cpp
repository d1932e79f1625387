// Recording a step's outcome and moving to the next step in the runner, on a run
// of a package of 2,000 tests with 20 steps each whose other run cases already
// hold 40,000 step records. Each timing covers showing the step (its record
// loaded or appended), "Пройден" (the record saved with its change log) and the
// step list re-read on the next step.
#include "test_database.h"

#include "data/dm.h"
#include "execution/package_run.h"
#include "execution/run_case_runner.h"
#include "schema/sqlite_native.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTests = 2000;
constexpr int kSteps = 20;
// Only the first kCasesRun tests are executed under the timer. Every other run case gets its step
// records before timing starts.
constexpr int kCasesRun = 10;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    db.dm().RunSQL(QStringLiteral("insert into users (login, name, user_type) values ('gen', 'Генератор', 'T')"));
    db.dm().SetSqlLogin(QStringLiteral("gen"));
    // The same generation as the package benchmarks, except that each step also carries a result
    // text.
    SqliteNative::run(db.connection(), QStringLiteral(
        "insert into test_case_tree (test_case_tree_id, number, name, is_archive, test_case_state_id) "
        "values (1, '1', 'Группа', 'N', (select min(test_case_state_id) from test_case_states));"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, test_case_state_id, "
        "is_template, is_archive, user_id, lu_time) select i, 1, i, 'Тест ' || i, 'Описание', "
        "(select min(test_case_state_id) from test_case_states), 'N', 'N', 'gen', '2026-01-01 10:00:00' from n;"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %2) "
        "insert into test_steps (test_case_id, step_no, name, description, result, is_archive, user_id, lu_time) "
        "select t.test_case_id, n.i, 'Шаг ' || n.i, 'Действие', 'Результат', 'N', 'gen', '2026-01-01 10:00:00' "
        "from test_cases t, n;"
        "insert into test_labs (test_lab_id, name, is_archive) values (1, 'Регресс', 'N');"
        "insert into test_lab2case (test_lab_id, test_case_id, user_id, lu_time) "
        "select 1, test_case_id, 'gen', '2026-01-01 10:00:00' from test_cases;")
                                              .arg(kTests)
                                              .arg(kSteps));
    const int runId = PackageRun::CreateRun(db.dm(), 1);
    // Every run case but the first kCasesRun already executed.
    SqliteNative::run(db.connection(), QStringLiteral(
        "insert into run_steps (run_case_id, test_step_id, run_state, run_time, user_id, lu_time) "
        "select rc.run_case_id, ts.test_step_id, 'PASS', '2026-01-02 10:00:00', 'gen', '2026-01-02 10:00:00' "
        "from run_cases rc join test_steps ts on ts.test_case_id = rc.test_case_id "
        "where rc.test_run_id = %1 and rc.test_case_id > %2;")
                                              .arg(runId)
                                              .arg(kCasesRun));
    // Counts the whole table. Only this run exists, so the figure matches the records inserted
    // above.
    const int records = db.dm().GetOneValue(QStringLiteral("select count(*) from run_steps")).toInt();

    std::vector<double> times;
    // Tests 1..kCasesRun still have no records. Their run cases are looked up by test id.
    for (int test = 1; test <= kCasesRun; ++test) {
        const int runCase = db.dm()
                                .GetOneValueFmt(QStringLiteral("select run_case_id from run_cases where test_run_id = %d "
                                                               "and test_case_id = %d"),
                                                runId, test)
                                .toInt();
        // A new runner for each case is opened before its steps and closed after them.
        RunCaseRunner runner(db.dm());
        runner.Open(runCase);
        for (int s = 0; s < kSteps; ++s) {
            QElapsedTimer t;
            t.start();
            runner.ExecuteStep();
            runner.Pass();
            // Each sample covers one step's show and pass, so the median is taken over 10 × 20 =
            // 200 samples.
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        runner.Close();
    }
    // %zu prints the size_t returned by size().
    std::printf("record an outcome and move on (%zu steps, %d step records): median %.2f ms (target < 30 ms)\n",
                times.size(), records, median(times));
    return 0;
}
