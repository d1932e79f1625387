// Opening the run window on generated data: a package of 2,000 tests run five
// times before, so each case's previous state is looked up among 12,000 run
// cases. Prints the opening time against the bare statement of the run cases
// (the same joins without the previous-state subquery), measured in this run.
#include "test_database.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "execution/package_run.h"
#include "execution/run_window.h"
#include "schema/sqlite_native.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTests = 2000;
// Five earlier runs of 2,000 cases plus the run being opened give 12,000 run cases.
constexpr int kEarlierRuns = 5;
constexpr int kRepeats = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Unlike the other execution benchmarks, this one generates no steps, because opening the window
// reads only run cases.
void generate(TestDatabase &db)
{
    SqliteNative::run(db.connection(), QStringLiteral(
        "insert into test_case_tree (test_case_tree_id, number, name, is_archive, test_case_state_id) "
        "values (1, '1', 'Группа', 'N', (select min(test_case_state_id) from test_case_states));"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, test_case_state_id, "
        "is_template, is_archive, user_id, lu_time) select i, 1, i, 'Тест ' || i, 'Описание', "
        "(select min(test_case_state_id) from test_case_states), 'N', 'N', 'gen', '2026-01-01 10:00:00' from n;"
        "insert into test_labs (test_lab_id, name, is_archive) values (1, 'Регресс', 'N');"
        "insert into test_lab2case (test_lab_id, test_case_id, user_id, lu_time) "
        "select 1, test_case_id, 'gen', '2026-01-01 10:00:00' from test_cases;")
                                              .arg(kTests));
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication rather than QCoreApplication, because the benchmark creates a real window.
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    db.dm().RunSQL(QStringLiteral("insert into users (login, name, user_type) values ('gen', 'Генератор', 'T')"));
    db.dm().SetSqlLogin(QStringLiteral("gen"));
    generate(db);
    // In each earlier run, cases whose test id is a multiple of 7 are set to FAIL and the rest to
    // PASS. %% becomes a single % after the Fmt formatting, so SQL receives the modulo operator.
    for (int i = 0; i < kEarlierRuns; ++i) {
        const int earlier = PackageRun::CreateRun(db.dm(), 1);
        db.dm().RunSQLFmt(QStringLiteral("update run_cases set state = case when test_case_id %% 7 = 0 then 'FAIL' "
                                         "else 'PASS' end where test_run_id = %d"),
                          earlier);
    }
    const int runId = PackageRun::CreateRun(db.dm(), 1);

    std::vector<double> bare, open, cases;
    int rows = 0;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        {
            ClientDataSet ds;
            // Only the run case joins, with no previous-state subquery. This is the denominator of
            // the printed ratio.
            db.dm().LoadDataSet(ds, QStringLiteral("select c.run_case_id, c.state, tc.test_no, tc.name, tc.description, "
                                                   "tc.test_case_id, tc.is_archive, tr.number group_no "
                                                   "from run_cases c, test_cases tc, test_case_tree tr "
                                                   "where c.test_case_id = tc.test_case_id and c.template_run_step_id is null "
                                                   "and tc.is_template = 'N' and tr.test_case_tree_id = tc.test_case_tree_id "
                                                   "and c.test_run_id = ") +
                                        QString::number(runId));
        }
        bare.push_back(ms(t));

        t.restart();
        {
            // The model's case loading is timed on its own, so the printed line can separate it
            // from building the window.
            RunWindowModel m(db.dm(), runId);
            m.LoadCases();
        }
        cases.push_back(ms(t));

        t.restart();
        // processEvents runs the events queued while the window was opening before the timer is
        // read. The row count is read after timing, and the window is closed and deleted in every
        // repeat.
        TtestRuns_RunF *w = TtestRuns_RunF::OpenRunWindow(db.dm(), runId);
        QApplication::processEvents();
        open.push_back(ms(t));
        rows = w->model().cases().rowCount();
        w->close();
        delete w;
    }
    std::printf("open the run window on %d cases: median %.1f ms (target < 500 ms)\n", rows, median(open));
    std::printf("run cases with their previous states: median %.1f ms\n", median(cases));
    // Compares the window against the bare statement, not against the model load.
    std::printf("bare run case statement: median %.1f ms; window / bare = %.1fx\n", median(bare),
                median(open) / median(bare));
    return 0;
}
