// The plan tree on generated data (5,000 groups, 50,000 tests, 200,000 steps):
// loading the Plan-mode window until the tree is shown against the same SELECT
// run alone on SQLite, expanding the whole tree, and copying and pasting a
// group of 1,000 tests with their steps.
#include "test_database.h"

#include "data/db_connection.h"
#include "data/dm.h"
#include "schema/sqlite_native.h"
#include "testplan/plan_filter_frame.h"
#include "testplan/plan_tree_commands.h"
#include "testplan/plan_tree_model.h"
#include "testplan/plan_tree_rows.h"
#include "testplan/plan_tree_view.h"
#include "testplan/plan_tree_window.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// 5,000 groups and 50,000 tests with four steps each, which gives 200,000 step rows. kRepeats is
// the count for every timed median except the first load.
constexpr int kGroups = 5000;
constexpr int kTests = 50000;
constexpr int kStepsPerTest = 4;
constexpr int kBigGroup = kGroups;   // holds the first 1,000 tests
constexpr int kBigGroupTests = 1000;
constexpr int kRepeats = 5;
// Without an index on attachments' owner one load takes seconds: measured fewer times.
constexpr int kSlowRepeats = 1;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Groups form a tree ten wide (group k is the parent of 10k..10k+9); the big
// group holds 1,000 tests, the others ten or eleven each.
void generate(TestDatabase &db)
{
    // The id of the Draft state. Every generated group and test gets it, and the state filter
    // later checks it.
    const int state = db.dm().GetOneValue(QStringLiteral("select test_case_state_id from test_case_states where name = 'Draft'")).toInt();
    // Group i ≥ 10 hangs under i / 10, and groups 1..9 are roots. number is i % 10, a dot, then i,
    // so group 4,567 gets "7.4567" under parent 456.
    QString script = QStringLiteral(
        "insert into test_case_tree (test_case_tree_id, parent_tree_id, number, name, name_rtf, description, "
        "is_archive, level_id, test_case_state_id, user_id, lu_time) "
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select i, case when i < 10 then null else i / 10 end, i % 10 || '.' || i, 'Группа ' || i, 'Группа ' || i, "
        "'Описание группы', 'N', null, %2, 'bench', '2026-01-01 10:00:00' from n;\n")
                         .arg(kGroups)
                         .arg(state);
    // Tests 1..1,000 go to group kBigGroup. Each later test i goes to (i − 1,001) mod 4,999 + 1,
    // cycling over groups 1..4,999: test 1,001 goes to group 1, 5,999 to 4,999, and 6,000 to group
    // 1 again. test_no is i % 97, and every 50th test has locked = 'Y'.
    script += QStringLiteral(
        "insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, test_case_state_id, "
        "is_template, is_archive, locked, locked_user, version, coverage_sort, user_id, lu_time) "
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select i, case when i <= %2 then %3 else (i - %2 - 1) % (%3 - 1) + 1 end, i % 97, 'Тест номер ' || i, "
        "'Описание теста ' || i, %4, 'N', 'N', case when i % 50 = 0 then 'Y' else 'N' end, '', 1, 'M', 'bench', "
        "'2026-01-02 10:00:00' from n;\n")
                  .arg(kTests)
                  .arg(kBigGroupTests)
                  .arg(kBigGroup)
                  .arg(state);
    // For 0-based i, the step belongs to test i / 4 + 1 with step number i % 4 + 1. So "Шаг 19999"
    // is step 4 of test 5,000.
    script += QStringLiteral(
        "insert into test_steps (test_case_id, step_no, name, description, result, test_template_id, is_archive, user_id, lu_time) "
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < %1 - 1) "
        "select i / %2 + 1, i % %2 + 1, 'Шаг ' || i, 'Действие шага ' || i, 'Ожидаемый результат ' || i, null, 'N', "
        "'bench', '2026-01-03 10:00:00' from n;\n")
                  .arg(kTests * kStepsPerTest)
                  .arg(kStepsPerTest);
    // Creates 2,000 attachments of type 'C' on ids 25, 50, …, 50,000.
    script += QStringLiteral("insert into attachments (external_type, external_id, file_name, user_id, lu_time) "
                             "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                             "select 'C', i * 25, 'снимок.png', 'bench', '2026-01-03 10:00:00' from n;\n");
    SqliteNative::run(db.connection(), QStringLiteral("begin;\n") + script + QStringLiteral("commit;"));

    // The user may edit the plan (for the paste).
    TDM &dm = db.dm();
    // LastIdentity is read right after each insert, so each id is that of the row just added.
    dm.RunSQL(QStringLiteral("insert into users (login, name, user_type) values ('bench', 'Замер', 'T')"));
    const int user = dm.LastIdentity();
    dm.SetSqlLogin(QStringLiteral("bench"));
    dm.RunSQL(QStringLiteral("insert into user_groups (group_name) values ('Замер')"));
    const int group = dm.LastIdentity();
    dm.RunSQL(QStringLiteral("insert into user_roles (role_name) values ('Замер')"));
    const int role = dm.LastIdentity();
    // The role grants EDITPLAN and the user joins the group. The group then gets that role on
    // every default 'TST' permission object.
    dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, mnemonic) values (%d, 'EDITPLAN')"), role);
    dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), user, group);
    dm.RunSQLFmt(QStringLiteral("insert into permissions (perm_obj_id, role_id, group_id) "
                                "select perm_obj_id, %d, %d from permission_objects where object_type = 'TST' and is_default = 'Y'"),
                 role, group);
}

// The SELECT alone on SQLite, every column of every row read.
double bareSelect(DbConnection &c, const QString &sqliteSelect, int *rows)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    const QByteArray utf8 = sqliteSelect.toUtf8();
    // Runs on the connection's own SQLite handle, so it sees the same database and any index
    // created on it. A prepare failure returns -1 and leaves rows untouched.
    if (sqlite3_prepare_v2(c.sqliteHandle(), utf8.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(c.sqliteHandle()));
        return -1;
    }
    int n = 0;
    qint64 sink = 0;
    // Every column of every row is fetched according to its type, and the values are summed into
    // sink.
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int cols = sqlite3_column_count(st);
        for (int i = 0; i < cols; ++i)
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(st, i); break;
            case SQLITE_TEXT: sink += sqlite3_column_bytes(st, i); sink += sqlite3_column_text(st, i)[0]; break;
            default: break;
            }
        ++n;
    }
    sqlite3_finalize(st);
    *rows = n + int(sink % 1 == 7);
    // The time includes preparing and finalizing the statement.
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Test mode makes QStandardPaths use test locations, so the window's settings are kept apart
    // from the user's.
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    QElapsedTimer gen;
    gen.start();
    generate(db);
    std::printf("generated %d groups, %d tests, %d steps in %.1f s\n", kGroups, kTests, kTests * kStepsPerTest,
                gen.elapsed() / 1000.0);

    // Takes the last of the native statements for the Plan-mode query as the SELECT to time bare.
    const QStringList native = db.connection().nativeStatements(PlanTreeRows::Statement(PlanTreeMode::Plan));
    const QString bare = native.last();
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.resize(1000, 700);
    w.show();
    // Processing events once lets the first show finish before any timing starts.
    QApplication::processEvents();

    std::vector<double> load, base;
    int bareRows = 0;
    // Each pass times the bare SELECT, then the window's load, up to a repaint of the tree.
    for (int r = 0; r < kSlowRepeats; ++r) {
        base.push_back(bareSelect(db.connection(), bare, &bareRows));
        QElapsedTimer t;
        t.start();
        w.LoadData();
        // repaint() paints immediately instead of queuing, so the measured time includes drawing
        // the tree.
        w.tree()->viewport()->repaint();
        load.push_back(t.nsecsElapsed() / 1e6);
        const int shown = w.model()->rows().nodeCount();
        // The tree and the bare SELECT must both see one node per group and per test, 55,000 in
        // all. Any other count ends the run with status 1.
        if (shown != kGroups + kTests || bareRows != kGroups + kTests) {
            std::fprintf(stderr, "rows: tree %d, bare %d\n", shown, bareRows);
            return 1;
        }
    }
    const double ml = median(load), mb = median(base);
    std::printf("plan_tree_load_ms: %.1f (median of %d, until the tree is painted)\n", ml, kSlowRepeats);
    std::printf("plan_tree_bare_select_ms: %.1f (the same SELECT alone on SQLite)\n", mb);
    std::printf("plan_tree_load_ratio: %.2f (target <= 2.00)\n", ml / mb);

    // The statement counts each row's attachments; without an index on their
    // owner that count reads the whole attachments table once per row. The same
    // load with such an index shows what the schema would gain.
    SqliteNative::run(db.connection(), QStringLiteral("create index bench_attachments_owner on attachments (external_id, external_type)"));
    std::vector<double> loadIndexed, baseIndexed;
    for (int r = 0; r < kRepeats; ++r) {
        baseIndexed.push_back(bareSelect(db.connection(), bare, &bareRows));
        QElapsedTimer t;
        t.start();
        w.LoadData();
        w.tree()->viewport()->repaint();
        loadIndexed.push_back(t.nsecsElapsed() / 1e6);
    }
    {
        // Where the load's time goes: the record set, then the tree over it.
        std::vector<double> reads, builds;
        // Splits the load outside the window: filling PlanTreeRows' data set first, then building
        // the tree from it. The model reload over the database is timed in its own loop
        // afterwards.
        for (int r = 0; r < kRepeats; ++r) {
            PlanTreeRows rows;
            QElapsedTimer t;
            t.start();
            db.dm().LoadDataSet(rows.rows(), PlanTreeRows::Statement(PlanTreeMode::Plan));
            reads.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            rows.build(PlanTreeMode::Plan);
            builds.push_back(t.nsecsElapsed() / 1e6);
        }
        std::vector<double> resets;
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer t;
            t.start();
            w.model()->reload(db.dm());
            resets.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  record set %.1f ms, tree %.1f ms, model reload %.1f ms\n", median(reads), median(builds), median(resets));
    }
    std::printf("plan_tree_load_indexed_ms: %.1f, bare %.1f, ratio %.2f (with an index on attachments' owner)\n",
                median(loadIndexed), median(baseIndexed), median(loadIndexed) / median(baseIndexed));
    // The index is dropped so that the measurements after this run on the schema as created.
    SqliteNative::run(db.connection(), QStringLiteral("drop index bench_attachments_owner"));

    std::vector<double> expand;
    for (int r = 0; r < kRepeats; ++r) {
        // The collapse and the event processing happen before the timer starts, so only expandAll
        // and the paint are timed.
        w.tree()->collapseAll();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        w.tree()->expandAll();
        w.tree()->viewport()->repaint();
        expand.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("plan_tree_expand_all_ms: %.1f (median of %d, %d groups; target < 300)\n", median(expand), kRepeats, kGroups);

    // Copy and paste of the big group (1,000 tests, 4,000 steps) into another group.
    PlanTreeCommands commands(db.dm());
    QElapsedTimer t;
    t.start();
    commands.Copy(PlanTreeKey::ofGroup(kBigGroup));
    const double copyMs = t.nsecsElapsed() / 1e6;
    t.restart();
    // Paste returns the id that the copied tests must carry as their tree id. The two counts below
    // use it.
    const int pasted = commands.Paste(1);
    const double pasteMs = t.nsecsElapsed() / 1e6;
    const int copiedTests = db.dm().GetOneValueFmt(QStringLiteral("select count(*) from test_cases where test_case_tree_id = %d"), pasted).toInt();
    const int copiedSteps = db.dm().GetOneValueFmt(QStringLiteral("select count(*) from test_steps s, test_cases c "
                                                                  "where s.test_case_id = c.test_case_id and c.test_case_tree_id = %d"),
                                                   pasted).toInt();
    // Exactly 1,000 tests and 4,000 steps must arrive, or the run ends with status 1.
    if (copiedTests != kBigGroupTests || copiedSteps != kBigGroupTests * kStepsPerTest) {
        std::fprintf(stderr, "pasted %d tests and %d steps\n", copiedTests, copiedSteps);
        return 1;
    }
    std::printf("plan_tree_copy_ms: %.1f, plan_tree_paste_ms: %.1f (a group of %d tests, %d steps)\n", copyMs, pasteMs,
                kBigGroupTests, kBigGroupTests * kStepsPerTest);
    std::printf("plan_tree_copy_paste_ms: %.1f (target < 3000)\n", copyMs + pasteMs);

    // The filter over the loaded tree, timed from the timer's firing until the
    // tree is painted again.
    w.LoadData();
    PlanFilterFrame *frame = w.filterFrame();
    // The widgets are looked up by object name, and each lookup returns null if no child has that
    // name.
    auto *tests = frame->findChild<QComboBox *>(QStringLiteral("cbTestFilter"));
    auto *name = frame->findChild<QLineEdit *>(QStringLiteral("feName"));
    auto *stepName = frame->findChild<QLineEdit *>(QStringLiteral("feStepName"));
    auto *stepDescr = frame->findChild<QLineEdit *>(QStringLiteral("edStepDescr"));
    auto *states = frame->findChild<QListWidget *>(QStringLiteral("lbxStatuses"));
    // Puts the tests combo in filter mode. The text fields and state list are then set one case at
    // a time.
    tests->setCurrentIndex(PlanFilterCriteria::Filter);
    auto filterMs = [&](int repeats) {
        std::vector<double> v;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer ft;
            ft.start();
            w.ApplyFilter();
            w.tree()->viewport()->repaint();
            v.push_back(ft.nsecsElapsed() / 1e6);
        }
        return median(v);
    };
    // Timed first, then counted (the arguments of one call have no set order).
    auto shownTests = [&] {
        int n = 0;
        for (int node = 0; node < w.model()->rows().nodeCount(); ++node)
            n += w.model()->isVisible(node) && w.model()->rows().isTest(node);
        return n;
    };
    name->setText(QStringLiteral("номер 4999"));
    double ms = filterMs(kRepeats);
    std::printf("plan_filter_name_ms: %.1f (median of %d, %d tests shown; target < 200)\n", ms, kRepeats, shownTests());
    name->clear();
    // Checks only the Draft entry, which is the state every generated test has.
    for (int i = 0; i < states->count(); ++i)
        if (states->item(i)->text() == QLatin1String("Draft"))
            states->item(i)->setCheckState(Qt::Checked);
    ms = filterMs(kRepeats);
    std::printf("plan_filter_state_ms: %.1f (median of %d, %d tests shown; target < 200)\n", ms, kRepeats, shownTests());
    {
        // Where the time goes: the shown keys, then the tree model over them.
        std::vector<double> applies, models;
        // Times the filter's two stages directly: first computing which nodes are shown, then
        // handing the model a predicate over that result.
        PlanFilter f;
        const PlanTreeRows &rows = w.model()->rows();
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer pt;
            pt.start();
            f.apply(db.dm(), rows, frame->criteria());
            applies.push_back(pt.nsecsElapsed() / 1e6);
            pt.restart();
            w.model()->setRowFilter([&](int node) { return f.isShown(rows, node); });
            models.push_back(pt.nsecsElapsed() / 1e6);
        }
        std::printf("  shown keys %.1f ms, model %.1f ms\n", median(applies), median(models));
    }
    // All states are unchecked before the step-name case, so only the step text filters there.
    for (int i = 0; i < states->count(); ++i)
        states->item(i)->setCheckState(Qt::Unchecked);
    stepName->setText(QStringLiteral("Шаг 19999"));
    ms = filterMs(kRepeats);
    std::printf("plan_filter_step_name_ms: %.1f (median of %d, %d tests shown; target < 2000)\n", ms, kRepeats, shownTests());
    // Step descriptions are read test by test: here for the hundred tests a name leaves.
    stepName->clear();
    name->setText(QStringLiteral("номер 499"));
    // "шага 19970" occurs in the description of step i = 19,970, which is step 3 of test 4,993.
    stepDescr->setText(QStringLiteral("шага 19970"));
    ms = filterMs(kRepeats);
    std::printf("plan_filter_step_description_ms: %.1f (median of %d, %d tests shown, steps read for the tests the name leaves)\n",
                ms, kRepeats, shownTests());
    return 0;
}
