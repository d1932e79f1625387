// The parameter rows of a calling step through five levels of nested templates,
// on generated data the size of a real plan (50,000 tests, 200,000 steps,
// 20,000 calling steps with their values, 1,000 templates with parameters),
// against one lookup of a step's values run alone on SQLite.
#include "test_database.h"

#include "data/db_connection.h"
#include "data/dm.h"
#include "schema/sqlite_native.h"
#include "testplan/template_params.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kTests = 50000;
constexpr int kStepsPerTest = 4;
constexpr int kTemplates = 1000; // tests 1..1000 are templates
constexpr int kCallingSteps = 20000;
// The chain built in main has four template-to-template links plus the outer test's call, so five
// templates are nested.
constexpr int kLevels = 5;
constexpr int kRepeats = 21;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds one root folder, 50,000 tests (the first 1,000 marked as templates), 200,000 steps with
// explicit ids i + 1, three parameters per template, and two values per calling step. Calling step
// i calls template i % 1000 + 1. For example, i = 4000 is the first step of test 1001 and calls
// template 1, getting values for p1_1 and p2_1 but not p3_1.
void generate(TestDatabase &db)
{
    // The state id is read from the database, not fixed here, and the same id is used for the
    // folder and every test.
    const int state = db.dm().GetOneValue(QStringLiteral("select test_case_state_id from test_case_states where name = 'Draft'")).toInt();
    QString s = QStringLiteral("insert into test_case_tree (test_case_tree_id, parent_tree_id, number, name, name_rtf, is_archive, "
                               "test_case_state_id, user_id, lu_time) values (1, null, '1', 'Все', 'Все', 'N', %1, 'bench', "
                               "'2026-01-01 10:00:00');\n")
                    .arg(state);
    s += QStringLiteral("insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, test_case_state_id, "
                        "is_template, is_archive, locked, locked_user, version, coverage_sort, user_id, lu_time) "
                        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                        "select i, 1, i, 'Тест ' || i, 'Описание', %2, case when i <= %3 then 'Y' else 'N' end, 'N', 'N', '', 1, "
                        "'M', 'bench', '2026-01-02 10:00:00' from n;\n")
             .arg(kTests)
             .arg(state)
             .arg(kTemplates);
    // Every tenth step calls a template (20,000 calls), none of the first
    // templates' own steps, so the chain below is the only nesting among them.
    s += QStringLiteral("insert into test_steps (test_step_id, test_case_id, step_no, name, description, result, test_template_id, "
                        "is_archive, user_id, lu_time) "
                        "with recursive n(i) as (select 0 union all select i + 1 from n where i < %1 - 1) "
                        "select i + 1, i / %2 + 1, i % %2 + 1, 'Шаг ' || i, 'Действие', 'Результат', "
                        "case when i % 10 = 0 and i / %2 + 1 > %3 then i % %3 + 1 else null end, 'N', 'bench', "
                        "'2026-01-03 10:00:00' from n;\n")
             .arg(kTests * kStepsPerTest)
             .arg(kStepsPerTest)
             .arg(kTemplates);
    // Parameter names carry the template id, so template 7 gets p1_7, p2_7 and p3_7, and names
    // never repeat across templates.
    s += QStringLiteral("insert into test_params (test_case_id, param_name, user_id, lu_time) "
                        "select t.test_case_id, 'p' || k.k || '_' || t.test_case_id, 'bench', '2026-01-03 10:00:00' from test_cases t, "
                        "(select 1 k union all select 2 union all select 3) k where t.is_template = 'Y';\n");
    s += QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value, user_id, lu_time) "
                        "select st.test_step_id, 'p' || k.k || '_' || st.test_template_id, 'значение ' || st.test_step_id, 'bench', '2026-01-03 10:00:00' "
                        "from test_steps st, (select 1 k union all select 2) k where st.test_template_id is not null;\n");
    // All generated inserts run as one transaction.
    SqliteNative::run(db.connection(), QStringLiteral("begin;\n") + s + QStringLiteral("commit;"));
}

// Times one statement prepared, stepped and finalized straight on the SQLite handle, with no data
// module in between, so parsing is included in the time.
double bareLookup(DbConnection &c, int stepId)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = QByteArray("select * from test_step_par_value where test_step_id = ") + QByteArray::number(stepId);
    sqlite3_prepare_v2(c.sqliteHandle(), sql.constData(), -1, &st, nullptr);
    qint64 sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        sink += sqlite3_column_bytes(st, 3);
    sqlite3_finalize(st);
    // sqlite3_column_bytes never returns a negative count, so this adds zero, but it makes the
    // result depend on the bytes read in the loop.
    return t.nsecsElapsed() / 1e6 + double(sink == -1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestDatabase db;
    QElapsedTimer g;
    g.start();
    generate(db);
    TDM &dm = db.dm();
    dm.RunSQL(QStringLiteral("insert into users (login, name, user_type) values ('bench', 'Замер', 'T')"));
    dm.SetSqlLogin(QStringLiteral("bench"));

    // Templates 1..5 form a chain: each one's first step calls the next and
    // gives it one of its three parameters; a plain test calls the first.
    for (int level = 1; level < kLevels; ++level) {
        // Step ids are i + 1 and each test has four steps, so the first step of template test
        // `level` is (level − 1) × 4 + 1: step 1 for level 1 and step 5 for level 2. Generation
        // gave template tests no calls of their own, so these links are the only nesting.
        const int step = (level - 1) * kStepsPerTest + 1;
        // Step 1 now calls template 2, step 5 calls template 3, and so on up to step 13, which
        // calls template 5.
        dm.RunSQLFmt(QStringLiteral("update test_steps set test_template_id = %d where test_step_id = %d"), level + 1, step);
        // Only p1 of the called template gets a value, so the other two parameters at each level
        // come only from defaults.
        dm.RunSQLFmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value, user_id, lu_time) "
                                    "values (%d, 'p1_%d', 'из уровня', 'bench', '2026-01-03 10:00:00')"),
                     step, level + 1);
    }
    // (50,000 − 1) × 4 + 1 = 199,997 is the first step of the last test. As i = 199,996 with i %
    // 10 = 6, it called no template during generation, so it got no rows in test_step_par_value.
    const int outer = (kTests - 1) * kStepsPerTest + 1;
    dm.RunSQLFmt(QStringLiteral("update test_steps set test_template_id = 1 where test_step_id = %d"), outer);
    std::printf("generated %d tests, %d steps, %d calling steps in %.1f s\n", kTests, kTests * kStepsPerTest, kCallingSteps,
                g.elapsed() / 1000.0);

    std::vector<double> builds;
    std::vector<double> bare;
    int rows = 0;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        // Only the row count of the last repeat is kept, for the printout below.
        rows = int(TemplateParams::BuildValueRows(dm, 1, outer).size());
        builds.push_back(t.nsecsElapsed() / 1e6);
        bare.push_back(bareLookup(db.connection(), outer));
    }
    const double mb = median(builds);
    const double ml = median(bare);
    std::printf("template_rows: %d rows through %d levels\n", rows, kLevels);
    std::printf("template_rows_build_ms: %.2f (median of %d, target < 20)\n", mb, kRepeats);
    std::printf("template_values_bare_lookup_ms: %.3f (one step's values alone on SQLite)\n", ml);
    // If the bare lookup measures zero, 0 is printed instead of dividing by it.
    std::printf("template_rows_ratio: %.1f\n", ml > 0 ? mb / ml : 0.0);
    return 0;
}
