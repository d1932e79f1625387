// Opening a step editor on generated data (50,000 tests, 200,000 steps): from the
// call until the window is shown and painted, against the step's SELECT run alone
// through the data module. Also the step list of a test in the test editor's tab.
#include "test_database.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "schema/sqlite_native.h"
#include "testplan/step_editor_window.h"
#include "testplan/test_steps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Together with kStepsPerTest this sets the size of the step table: 50,000 × 4 = 200,000 rows,
// which the step picks in main range over.
constexpr int kTests = 50000;
constexpr int kStepsPerTest = 4;
// An odd count gives median() a true middle: of 21 sorted samples, index 10 is taken.
constexpr int kRepeats = 21;

// Takes the vector by value, so sorting leaves the caller's samples in order. The vector must not
// be empty, and for even sizes the upper of the two middle values is returned.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Two recursive counters generate the rows. For steps, i runs from 0 to 199,999, test_case_id is i
// / 4 + 1 and step_no is i % 4 + 1, so i = 5 becomes step 2 of test 2. Every tenth test is a
// template, and auto_test cycles through 'M', 'G' and null.
void generate(TestDatabase &db)
{
    QString script = QStringLiteral(
        "insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, is_template, is_archive, "
        "locked, user_id, lu_time) "
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select i, 1, i % 97, 'Тест номер ' || i, 'Описание теста ' || i, case when i % 10 = 0 then 'Y' else 'N' end, "
        "'N', 'N', 'bench', '2026-01-02 10:00:00' from n;\n")
                         .arg(kTests);
    script += QStringLiteral(
        "insert into test_steps (test_case_id, step_no, name, description, result, auto_test, is_archive, user_id, lu_time) "
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < %1 - 1) "
        "select i / %2 + 1, i % %2 + 1, 'Шаг ' || i, "
        "'{\\rtf1\\ansi\\deff0 Действие шага ' || i || '\\par}', 'Ожидаемый результат ' || i, "
        "case i % 3 when 0 then 'M' when 1 then 'G' else null end, 'N', 'bench', '2026-01-03 10:00:00' from n;\n")
                  .arg(kTests * kStepsPerTest)
                  .arg(kStepsPerTest);
    // The begin and commit around the script make all 250,000 inserts one transaction rather than
    // one per statement.
    SqliteNative::run(db.connection(), QStringLiteral("begin;\n") + script + QStringLiteral("commit;"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Qt's test mode sends standard locations to test directories, so the bench does not write to
    // the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    QElapsedTimer gen;
    gen.start();
    generate(db);
    std::printf("generated %d tests, %d steps in %.1f s\n", kTests, kTests * kStepsPerTest, gen.elapsed() / 1000.0);

    std::vector<double> opens, selects, lists;
    for (int r = 0; r < kRepeats; ++r) {
        // A different step each time, spread over the table.
        const int step = 1 + (r * 9973) % (kTests * kStepsPerTest);
        QElapsedTimer t;
        t.start();
        ClientDataSet ds;
        // The bare SELECT is timed on its own, before the editor opens the same step.
        db.dm().LoadDataSet(ds, QStringLiteral("select * from test_steps where test_step_id = ") + QString::number(step));
        selects.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        TtestStep_EditF *editor = TtestStep_EditF::OpenStepById(step);
        // repaint() paints at once, and processEvents() then handles the show and other queued
        // events, so the measured span ends only after painting.
        editor->repaint();
        QApplication::processEvents();
        opens.push_back(t.nsecsElapsed() / 1e6);
        editor->close();
        // Any deferred deletion left by closing the editor is carried out here, before the timer
        // is restarted, so editors do not pile up across repeats.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        t.restart();
        TestSteps steps(db.dm());
        // A test id spread over all tests in the same way: r = 1 gives test 2,378.
        steps.LoadPlan(1 + (r * 2377) % kTests);
        lists.push_back(t.nsecsElapsed() / 1e6);
    }
    const double open = median(opens);
    const double select = median(selects);
    std::printf("step_editor_open_ms: %.1f (median of %d, until shown and painted; target < 100)\n", open, kRepeats);
    std::printf("step_editor_select_ms: %.2f (the step's SELECT alone through the data module)\n", select);
    // The denominator is at least 0.001 ms, so a select that rounds to zero cannot divide by zero.
    std::printf("step_editor_open_ratio: %.1f\n", open / std::max(select, 0.001));
    std::printf("step_list_load_ms: %.2f (the live steps of one test)\n", median(lists));
    return 0;
}
