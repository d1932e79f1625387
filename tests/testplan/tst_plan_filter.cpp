// The filter above the plan tree: each criterion on a small plan, alone and
// with the parents of matching rows, the sets read from the database, ids that
// must be whole numbers, the kept choices, and the window's timer and pages.

#include "plan_fixture.h"
#include "test_database.h"

#include "data/app_settings.h"
#include "data/velmora_exception.h"
#include "testplan/plan_filter.h"
#include "testplan/plan_filter_frame.h"
#include "testplan/plan_tree_model.h"
#include "testplan/plan_tree_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The shown tree as text: names, children in brackets, siblings by commas.
QString modelText(const PlanTreeModel &m, const QModelIndex &parent = {})
{
    // Builds the text depth first. Each shown row gives its name, followed by its own shown
    // children in brackets, so the full plan reads exactly as the `all` string the data rows
    // expect.
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        // The name is read from whichever column the model reports for names, so the text stays
        // right if the columns move. Children are asked for through the column-0 index, the one Qt
        // tree models hang children from.
        const QModelIndex i = m.index(r, m.columnOf(PlanTreeModel::NameColumn), parent);
        const QModelIndex first = m.index(r, 0, parent);
        QString s = i.data().toString();
        // A row with no shown children gets no brackets. A group emptied by the filter therefore
        // appears bare, as Отчёты does in "Общие[Вход[Пароль],Отчёты]".
        if (m.rowCount(first) > 0)
            s += QLatin1Char('[') + modelText(m, first) + QLatin1Char(']');
        parts << s;
    }
    // When no row is shown the join gives an empty string, which is what the rows expecting
    // QString() compare against.
    return parts.join(QLatin1Char(','));
}

// Runs f and returns the message of the application error it throws, or an empty string when it
// returns normally. Any other exception passes through and fails the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return {};
}

// Общие[Вход[Пароль (12), Логин (112)], Отчёты[Печать отчёта (120)]], Прочее[Пароль администратора (5)]
struct SmallPlan
{
    // Declared before the other members so the fixture is built from dm before the constructor
    // body adds rows through it.
    PlanFixture f;
    int common, login, reports, other;
    // Fixed test ids, passed as the last argument of addTest. 12, 112 and 120 all contain the
    // digits 12 while 5 does not; the test-id row relies on this to show that an id is matched
    // inside longer ids.
    int password = 12, loginTest = 112, print = 120, admin = 5;
    int packageId = 0;
    // Step ids stay zero until the constructor adds the steps.
    int stepPassword = 0, stepLogin = 0, stepPrint = 0, stepAdmin = 0;

    explicit SmallPlan(TDM &dm) : f(dm)
    {
        // Parent 0 puts a group at the top, and the last argument fixes its id. The four groups
        // get ids 1 to 4, which stepIdGoesOnlyAsNumber expects among the visible keys.
        common = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Общие"), 0, 1);
        login = f.addGroup(common, QStringLiteral("1.1"), QStringLiteral("Вход"), 0, 2);
        // Each test gets its own state. Пароль is the only Ready one, so a Ready criterion picks
        // just it, while Designed or Draft together pick the other three.
        f.addTest(login, QStringLiteral("1"), QStringLiteral("Пароль"), false, f.ready, password);
        f.addTest(login, QStringLiteral("2"), QStringLiteral("Логин"), false, f.draft, loginTest);
        reports = f.addGroup(common, QStringLiteral("1.2"), QStringLiteral("Отчёты"), 0, 3);
        f.addTest(reports, QStringLiteral("1"), QStringLiteral("Печать отчёта"), false, f.designed, print);
        other = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Прочее"), 0, 4);
        f.addTest(other, QStringLiteral("1"), QStringLiteral("Пароль администратора"), false, f.draft, admin);

        // Gives the administrator test a login containing an apostrophe, doubled inside the SQL
        // literal. The user criteria then check that their own quoting holds and that the
        // comparison ignores case.
        dm.RunSQLFmt(QStringLiteral("update test_cases set user_id = 'o''brien' where test_case_id = %d"), admin);
        // Formatting splits the words in the stored text, not in what is read.
        dm.RunSQLFmt(QStringLiteral("update test_cases set description = '%s' where test_case_id = %d"),
                     QuoteSQL(QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Print \\b form\\b0  here\\par}")), print);

        // One step per test, each numbered "1". Their ids are kept for the run results below and
        // for the step-id search.
        stepPassword = f.addStep(password, QStringLiteral("1"));
        stepLogin = f.addStep(loginTest, QStringLiteral("1"));
        stepPrint = f.addStep(print, QStringLiteral("1"));
        stepAdmin = f.addStep(admin, QStringLiteral("1"));
        // The step name carries the same apostrophe login, so the step-name criterion must quote
        // it; it then finds Пароль alone.
        dm.RunSQLFmt(QStringLiteral("update test_steps set name = 'Ввод o''brien' where test_step_id = %d"), stepPassword);
        // Only Логин's step has a comment, which is why the commented-steps row shows Логин and
        // nothing else.
        dm.RunSQLFmt(QStringLiteral("update test_steps set comment = 'Уточнить' where test_step_id = %d"), stepLogin);
        // Stored as markup like the test description. The step-description row finds "admin page"
        // across the italic switch, and only in Пароль администратора.
        dm.RunSQLFmt(QStringLiteral("update test_steps set description = '%s' where test_step_id = %d"),
                     QuoteSQL(QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Open \\i admin\\i0  page\\par}")), stepAdmin);

        // History: someone else changed Логин and the group Отчёты.
        dm.RunSQLFmt(QStringLiteral("insert into log_events (table_name, operation, table_key, user_id) values ('test_cases', 'U', %d, 'o''brien')"), loginTest);
        // This history entry is on a group, not a test, so the history criterion shows the group
        // Отчёты next to the test Логин.
        dm.RunSQLFmt(QStringLiteral("insert into log_events (table_name, operation, table_key, user_id) values ('test_case_tree', 'U', %d, 'o''brien')"), reports);
        // A change by a different login. Пароль must stay out of the history rows, which ask only
        // for the apostrophe login.
        dm.RunSQLFmt(QStringLiteral("insert into log_events (table_name, operation, table_key, user_id) values ('test_cases', 'U', %d, 'planner')"), password);

        // Only Пароль goes into the package, so the not-in-a-package row shows the other three
        // tests.
        packageId = f.addPackage(QStringLiteral("Пакет"));
        f.addToPackage(packageId, password);

        // Runs: Пароль passed at last after a failure; Логин passed once, then
        // failed; Печать отчёта was run but its step never recorded;
        // Пароль администратора never ran.
        dm.RunSQLFmt(QStringLiteral("insert into runs (test_lab_id, state) values (%d, 'END')"), packageId);
        // The id of the run just inserted, read before any other insert changes the last identity.
        const int run = dm.LastIdentity();
        // Inserts one case of the run in state END and returns its id, so the step results below
        // can be attached to it.
        auto runCase = [&](int test) {
            dm.RunSQLFmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, state) values (%d, %d, 'END')"), run, test);
            return dm.LastIdentity();
        };
        // Records one step result under a run case; the state is spliced into the literal as text.
        auto runStep = [&](int runCaseId, int step, const char *state) {
            dm.RunSQLFmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state) values (%d, %d, '%s')"),
                         runCaseId, step, QString::fromLatin1(state));
        };
        // Пароль fails first and passes after, so the never-passed criterion drops it.
        const int rcPassword = runCase(password);
        runStep(rcPassword, stepPassword, "FAIL");
        runStep(rcPassword, stepPassword, "PASS");
        // Логин passes first and fails after, and the never-passed rows still show it: an earlier
        // pass does not clear a later failure.
        const int rcLogin = runCase(loginTest);
        runStep(rcLogin, stepLogin, "PASS");
        runStep(rcLogin, stepLogin, "FAIL");
        // A run case with no step results at all. Печать отчёта counts as never passed as well.
        runCase(print);
    }
};

// Short names for the three combo choices. The window test also uses them as combo indexes, and
// the settings rows show that Filter reads back as 1 and Empty as 2.
enum Choice { A = PlanFilterCriteria::All, F = PlanFilterCriteria::Filter, E = PlanFilterCriteria::Empty };

} // namespace

// Lets QTest::addColumn and QFETCH carry the criteria struct as a data column.
Q_DECLARE_METATYPE(PlanFilterCriteria)

class TestPlanFilter : public QObject
{
    Q_OBJECT

private slots:
    // Points QStandardPaths at its test locations, so files the suite writes stay apart from the
    // user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void needFiltering_data();
    void needFiltering();
    void criteria_data();
    void criteria();
    void stepIdGoesOnlyAsNumber();
    void idsMustBeWholeNumbers_data();
    void idsMustBeWholeNumbers();
    void missingColumnNamed();
    void sortingKeepsTheFilter();
    void settingsRead_data();
    void settingsRead();
    void windowFiltersAfterTheTimer();
};

void TestPlanFilter::needFiltering_data()
{
    QTest::addColumn<PlanFilterCriteria>("c");
    QTest::addColumn<bool>("need");
    // Default criteria, for which nothing needs filtering.
    PlanFilterCriteria c;
    QTest::newRow("nothing") << c << false;
    // Blanks only, with parents on and both combos at Фильтровать, still need no filtering. The
    // name is trimmed to nothing, and the choices by themselves select nothing.
    c.name = QStringLiteral("   ");
    c.includeParent = true;
    c.groupFilter = F;
    c.testFilter = F;
    QTest::newRow("blanks, parents, Фильтровать") << c << false;
    // Each row starts again from defaults, so only the one criterion it names is set.
    c = {};
    c.states = {QStringLiteral("Ready")};
    QTest::newRow("a state") << c << true;
    c = {};
    c.onlyCommented = true;
    QTest::newRow("commented steps") << c << true;
    c = {};
    c.stepDescription = QStringLiteral("x");
    QTest::newRow("step description") << c << true;
    c = {};
    c.oldUsers = {QStringLiteral("a")};
    QTest::newRow("history user") << c << true;
    c = {};
    // Пусто for tests hides every test, so it counts as filtering even with no text criterion.
    c.testFilter = E;
    QTest::newRow("tests Пусто") << c << true;
    c = {};
    c.notGoodRun = true;
    QTest::newRow("never passed") << c << true;
}

void TestPlanFilter::needFiltering()
{
    QFETCH(PlanFilterCriteria, c);
    QFETCH(bool, need);
    // NeedFiltering is static and reads only the criteria, so this test needs no database or plan.
    QCOMPARE(PlanFilter::NeedFiltering(c), need);
}

void TestPlanFilter::criteria_data()
{
    QTest::addColumn<PlanFilterCriteria>("c");
    QTest::addColumn<QString>("shown");
    // The full plan as modelText writes it. It is expected wherever the criteria hide nothing.
    const QString all = QStringLiteral("Общие[Вход[Пароль,Логин],Отчёты[Печать отчёта]],Прочее[Пароль администратора]");

    // Sets the two combos and the parents box; every other criterion stays at its default.
    auto make = [](int groups, int tests, bool parents) {
        PlanFilterCriteria c;
        c.groupFilter = groups;
        c.testFilter = tests;
        c.includeParent = parents;
        return c;
    };
    PlanFilterCriteria c = make(A, A, false);
    QTest::newRow("no criterion") << c << all;
    c = make(E, E, false);
    // Both Пусто hides every row, even without a text criterion.
    QTest::newRow("both Пусто") << c << QString();
    c = make(A, A, false);
    c.name = QStringLiteral("пароль");
    // With both combos at Все a name hides nothing: criteria act only on the kinds set to
    // Фильтровать.
    QTest::newRow("name with both Все hides nothing") << c << all;

    c = make(A, F, false);
    c.name = QStringLiteral("пароль");
    // The name matches regardless of case. Groups at Все all stay, so Отчёты is still shown
    // although none of its tests matched.
    QTest::newRow("name on tests") << c << QStringLiteral("Общие[Вход[Пароль],Отчёты],Прочее[Пароль администратора]");
    c = make(E, F, false);
    c.name = QStringLiteral("пароль");
    // With groups Пусто and parents off, the matching tests are listed at the top with no groups
    // above them.
    QTest::newRow("name, groups Пусто") << c << QStringLiteral("Пароль,Пароль администратора");
    c.includeParent = true;
    // Parents bring back the ancestors of each match and nothing more, so Отчёты and its test stay
    // hidden.
    QTest::newRow("name, groups Пусто, parents") << c << QStringLiteral("Общие[Вход[Пароль]],Прочее[Пароль администратора]");

    c = make(F, A, false);
    c.name = QStringLiteral("вход");
    // Вход matches by name, and its tests come with it because tests are at Все. Общие does not
    // match and is hidden, so Вход is shown at the top.
    QTest::newRow("group name, tests follow their group") << c << QStringLiteral("Вход[Пароль,Логин]");
    c.includeParent = true;
    QTest::newRow("group name, parents") << c << QStringLiteral("Общие[Вход[Пароль,Логин]]");

    c = make(E, E, false);
    c.testCaseId = QStringLiteral(" 12 ");
    c.name = QStringLiteral("nothing matches this");
    // The id " 12 " is trimmed and then matched inside ids, so 12, 112 and 120 are found and 5 is
    // not. The tests show even though both combos are Пусто, and the name that matches nothing is
    // not applied.
    QTest::newRow("test id ignores the rest, 12 finds 112 and 120") << c << QStringLiteral("Пароль,Логин,Печать отчёта");
    c.includeParent = true;
    // With parents, the three found tests bring back Общие, Вход and Отчёты; Прочее has no match
    // and stays hidden.
    QTest::newRow("test id, parents") << c << QStringLiteral("Общие[Вход[Пароль,Логин],Отчёты[Печать отчёта]]");

    c = make(A, A, false);
    c.number = QStringLiteral("1.1 ");
    // The trailing blank is trimmed. The group numbered 1.1 comes with its whole subtree, while
    // Общие above it and everything else are hidden.
    QTest::newRow("group number: the group and its subtree") << c << QStringLiteral("Вход[Пароль,Логин]");
    c = make(F, F, true);
    c.number = QStringLiteral("1.1");
    c.name = QStringLiteral("логин");
    // The number limits the result to the subtree of 1.1. The ancestors that parents would add
    // above Вход are cut, and the name leaves only Логин inside.
    QTest::newRow("group number cuts the parents added") << c << QStringLiteral("Вход[Логин]");

    c = make(F, F, false);
    c.states = {QStringLiteral("ready")};
    // The state is given in lower case and still matches Ready.
    QTest::newRow("state") << c << QStringLiteral("Пароль");
    c.includeParent = true;
    // Parents add Вход and Общие above Пароль.
    QTest::newRow("state, parents") << c << QStringLiteral("Общие[Вход[Пароль]]");
    c = make(A, F, false);
    c.states = {QStringLiteral("Designed"), QStringLiteral("Draft")};
    // The two states are alternatives: a test in either one is shown.
    QTest::newRow("two states") << c << QStringLiteral("Общие[Вход[Логин],Отчёты[Печать отчёта]],Прочее[Пароль администратора]");

    c = make(E, F, false);
    c.users = {QStringLiteral("O'Brien")};
    // The criterion is written in a different case from the stored login and contains the
    // apostrophe.
    QTest::newRow("current user with an apostrophe") << c << QStringLiteral("Пароль администратора");
    c.includeParent = true;
    QTest::newRow("current user, parents") << c << QStringLiteral("Прочее[Пароль администратора]");
    c = make(F, F, false);
    c.users = {QStringLiteral("o'brie")};
    // A login is matched whole, so a shorter piece of it finds nothing.
    QTest::newRow("part of a login is no login") << c << QString();

    c = make(A, F, false);
    c.description = QStringLiteral("print form");
    QTest::newRow("description as read, not as stored") << c << QStringLiteral("Общие[Вход,Отчёты[Печать отчёта]],Прочее");
    c = make(F, F, false);
    c.description = QStringLiteral("rtf1");
    QTest::newRow("description: the markup is not text") << c << QString();

    c = make(F, F, false);
    c.oldUsers = {QStringLiteral("o'brien")};
    // Finds every test and group with a history entry by this login. Пароль is not among them,
    // since it was changed by a different login.
    QTest::newRow("history: tests and groups") << c << QStringLiteral("Логин,Отчёты");
    c.includeParent = true;
    QTest::newRow("history, parents") << c << QStringLiteral("Общие[Вход[Логин],Отчёты]");

    c = make(A, F, false);
    c.notIncluded = true;
    // Groups are at Все, so all four stay; of the tests only Пароль is in a package and is
    // dropped.
    QTest::newRow("not in a package") << c << QStringLiteral("Общие[Вход[Логин],Отчёты[Печать отчёта]],Прочее[Пароль администратора]");
    c = make(E, F, true);
    c.notGoodRun = true;
    // Groups are Пусто, yet with parents on the ancestors of the three tests never passed come
    // back.
    QTest::newRow("never passed, parents") << c << QStringLiteral("Общие[Вход[Логин],Отчёты[Печать отчёта]],Прочее[Пароль администратора]");
    c = make(F, F, false);
    c.notGoodRun = true;
    c.notIncluded = true;
    // Both package criteria are set and groups are at Фильтровать, yet every group is still shown,
    // unlike with the step-comment criterion below.
    QTest::newRow("package criteria leave groups alone") << c << QStringLiteral("Общие[Вход[Логин],Отчёты[Печать отчёта]],Прочее[Пароль администратора]");

    c = make(F, F, false);
    c.stepName = QStringLiteral("o'brien");
    QTest::newRow("step name with an apostrophe") << c << QStringLiteral("Пароль");
    c.includeParent = true;
    QTest::newRow("step name, parents") << c << QStringLiteral("Общие[Вход[Пароль]]");
    c = make(F, F, false);
    c.onlyCommented = true;
    // Groups cannot have commented steps. With groups at Фильтровать and parents off, only the
    // test itself is left.
    QTest::newRow("commented steps; groups never match") << c << QStringLiteral("Логин");
    c = make(F, F, false);
    c.stepDescription = QStringLiteral("admin page");
    QTest::newRow("step description") << c << QStringLiteral("Пароль администратора");
    c = make(A, F, false);
    c.stepName = QStringLiteral("Шаг");
    c.name = QStringLiteral("отчёт");
    // Both criteria are applied together, and only Печать отчёта is left.
    QTest::newRow("step and test criteria together") << c << QStringLiteral("Общие[Вход,Отчёты[Печать отчёта]],Прочее");
}

void TestPlanFilter::criteria()
{
    QFETCH(PlanFilterCriteria, c);
    QFETCH(QString, shown);
    // A fresh database for each row, so no row sees another's data.
    TestDatabase db;
    SmallPlan plan(db.dm());
    PlanTreeModel model(PlanTreeMode::Plan);
    model.reload(db.dm());
    PlanFilter filter;
    // Reads the matching sets from the database for the loaded rows; the model is not changed yet.
    filter.apply(db.dm(), model.rows(), c);
    // apply itself must report an active filter exactly when the criteria call for one.
    QCOMPARE(filter.isActive(), PlanFilter::NeedFiltering(c));
    // The lambda holds the filter and the model by reference; both live until the end of this
    // function.
    model.setRowFilter([&](int node) { return filter.isShown(model.rows(), node); });
    QCOMPARE(modelText(model), shown);
    // Every shown index leads back to its node.
    for (int node = 0; node < model.rows().nodeCount(); ++node) {
        const QModelIndex i = model.indexOfNode(node);
        if (i.isValid())
            QCOMPARE(model.index(i.row(), 0, model.parent(i)), i);
    }
}

void TestPlanFilter::stepIdGoesOnlyAsNumber()
{
    TestDatabase db;
    SmallPlan plan(db.dm());
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    PlanFilterCriteria c;
    c.testFilter = F;
    // The blanks around the id are trimmed before it is used as a number.
    c.stepId = QStringLiteral(" %1 ").arg(plan.stepPrint);
    PlanFilter filter;
    filter.apply(db.dm(), rows, c);
    // The group choice stays at its default, so all four groups remain visible. The only test is
    // the one that owns the step.
    QCOMPARE(filter.visibleKeys(), (QSet<int>{1, 2, 3, 4, PlanTreeKey::ofTest(plan.print)}));
}

void TestPlanFilter::idsMustBeWholeNumbers_data()
{
    QTest::addColumn<QString>("testId");
    QTest::addColumn<QString>("stepId");
    // Each row gives, in the test id or the step id, a value that is not a whole non-negative
    // number.
    QTest::newRow("step id with SQL") << QString() << QStringLiteral("1 or 1 = 1");
    QTest::newRow("step id negative") << QString() << QStringLiteral("-3");
    QTest::newRow("step id with a quote") << QString() << QStringLiteral("1'");
    QTest::newRow("test id letters") << QStringLiteral("12a") << QString();
    QTest::newRow("test id fraction") << QStringLiteral("1.5") << QString();
}

void TestPlanFilter::idsMustBeWholeNumbers()
{
    QFETCH(QString, testId);
    QFETCH(QString, stepId);
    TestDatabase db;
    SmallPlan plan(db.dm());
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    PlanFilterCriteria c;
    c.testFilter = F;
    c.testCaseId = testId;
    c.stepId = stepId;
    PlanFilter filter;
    // errorOf captures the refusal instead of letting it end the test.
    const QString error = errorOf([&] { filter.apply(db.dm(), rows, c); });
    // The message must say that the id has to be a whole number. The actual text is printed if the
    // check fails.
    QVERIFY2(error.contains(QStringLiteral("целым числом")), qPrintable(error));
    // A refused apply leaves the filter inactive, and the first node is still shown.
    QVERIFY(!filter.isActive());
    QVERIFY(filter.isShown(rows, 0));
}

void TestPlanFilter::missingColumnNamed()
{
    // Rows of another shape than the plan's: the missing column is named.
    PlanTreeRows rows;
    // Builds a column description from a name and a kind.
    auto col = [](const char *name, DataColumn::Kind kind) {
        DataColumn c;
        c.name = QLatin1String(name);
        c.kind = kind;
        return c;
    };
    // Only five columns, and user_id is not among them.
    rows.rows().setColumns({col("test_case_tree_id", DataColumn::Integer), col("number", DataColumn::Text),
                            col("name", DataColumn::Text), col("parent_tree_id", DataColumn::Integer),
                            col("test_case_id", DataColumn::Integer)});
    // A top group with id 1.
    rows.rows().appendLoadedRow({1, QStringLiteral("1"), QStringLiteral("Группа"), 0, 0});
    // A test under group 1, keyed by minus its id 7 as tests are.
    rows.rows().appendLoadedRow({-7, QStringLiteral("1"), QStringLiteral("Тест"), 1, 7});
    // Builds the tree from the rows already held in memory, with no database read.
    rows.build(PlanTreeMode::Plan);
    // The database is only passed to apply; the rows themselves come from memory.
    TestDatabase db;
    PlanFilter filter;
    PlanFilterCriteria c;
    c.testFilter = F;
    c.name = QStringLiteral("тест");
    // A name criterion needs only the columns that are present, and shows the group and its test.
    filter.apply(db.dm(), rows, c);
    QCOMPARE(filter.visibleKeys(), (QSet<int>{1, -7}));
    c.users = {QStringLiteral("planner")};
    // The user criterion needs user_id, and the error names that field.
    QCOMPARE(errorOf([&] { filter.apply(db.dm(), rows, c); }), QStringLiteral("Не нашел поле user_id"));
}

void TestPlanFilter::sortingKeepsTheFilter()
{
    TestDatabase db;
    SmallPlan plan(db.dm());
    PlanTreeModel model(PlanTreeMode::Plan);
    model.reload(db.dm());
    PlanFilterCriteria c;
    c.groupFilter = E;
    c.testFilter = F;
    c.name = QStringLiteral("пароль");
    PlanFilter filter;
    filter.apply(db.dm(), model.rows(), c);
    model.setRowFilter([&](int node) { return filter.isShown(model.rows(), node); });
    // Sorting the filtered model by name in descending order keeps the filter; the two matches
    // simply swap places.
    model.sort(model.columnOf(PlanTreeModel::NameColumn), Qt::DescendingOrder);
    QCOMPARE(modelText(model), QStringLiteral("Пароль администратора,Пароль"));
    // A reload drops the row filter, and the two top groups are back.
    model.reload(db.dm());
    QVERIFY(!model.isFiltered());
    QCOMPARE(model.rowCount(), 2);
}

void TestPlanFilter::settingsRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("tests");
    QTest::addColumn<bool>("parents");
    // Starting from groups Фильтровать, tests Пусто, parents on.
    QTest::newRow("written values") << QByteArray("[TTestCase_TreeF]\ncbGroupFilter=0\ncbTestFilter=1\ncbIncludeParent=false\n")
                                    << 0 << 1 << false;
    // 7 is out of range and "Пусто" is not a number, so both combos keep their starting values 1
    // and 2. "maybe" is not a boolean and keeps true.
    QTest::newRow("out of range and words") << QByteArray("[TTestCase_TreeF]\ncbGroupFilter=7\ncbTestFilter=Пусто\ncbIncludeParent=maybe\n")
                                            << 1 << 2 << true;
    // -1 and a two-item list are refused and keep 1 and 2, but " 0 " with blanks still reads as
    // false.
    QTest::newRow("negative, list, spaces") << QByteArray("[TTestCase_TreeF]\ncbGroupFilter=-1\ncbTestFilter=1, 2\ncbIncludeParent= 0 \n")
                                            << 1 << 2 << false;
    // No section at all, so every starting value is kept.
    QTest::newRow("no section") << QByteArray("garbage\x01\xff=\n") << 1 << 2 << true;
}

void TestPlanFilter::settingsRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, groups);
    QFETCH(int, tests);
    QFETCH(bool, parents);
    // The file lives in a temporary directory that is removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("filter.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    // Reads the raw bytes as an INI file, the format the choices are kept in.
    QSettings s(path, QSettings::IniFormat);
    PlanFilterCriteria c;
    c.groupFilter = F;
    c.testFilter = E;
    c.includeParent = true;
    // ReadSettings overwrites a choice only when the stored value is valid; otherwise the value
    // set above stays.
    PlanFilter::ReadSettings(s, c);
    QCOMPARE(c.groupFilter, groups);
    QCOMPARE(c.testFilter, tests);
    QCOMPARE(c.includeParent, parents);
}

void TestPlanFilter::windowFiltersAfterTheTimer()
{
    TestDatabase db;
    SmallPlan plan(db.dm());
    {
        // This settings object lives only inside the block, so the window opens with no kept
        // choices.
        AppSettings s;
        s.remove(QStringLiteral("TTestCase_TreeF"));
    }
    // QPointer turns null if the window is destroyed; it is deleted explicitly near the end.
    QPointer<TTestCase_TreeF> w = new TTestCase_TreeF(db.dm(), PlanTreeMode::Plan);
    w->show();
    w->LoadData();
    PlanFilterFrame *frame = w->filterFrame();
    auto *groups = frame->findChild<QComboBox *>(QStringLiteral("cbGroupFilter"));
    auto *tests = frame->findChild<QComboBox *>(QStringLiteral("cbTestFilter"));
    auto *parents = frame->findChild<QCheckBox *>(QStringLiteral("cbIncludeParent"));
    auto *name = frame->findChild<QLineEdit *>(QStringLiteral("feName"));
    auto *states = frame->findChild<QListWidget *>(QStringLiteral("lbxStatuses"));
    auto *users = frame->findChild<QListWidget *>(QStringLiteral("lbxUsers"));
    // All six controls must be found by their object names.
    QVERIFY(groups && tests && parents && name && states && users);
    // At the default choices the group combo carries the alarm property and the parents box is
    // disabled.
    QVERIFY(groups->property("alarm").toBool());
    QVERIFY(!parents->isEnabled());
    // The lists hold one entry for each state row and each user row.
    QCOMPARE(states->count(), db.dm().GetOneValue(QStringLiteral("select count(*) from test_case_states")).toInt());
    QCOMPARE(users->count(), db.dm().GetOneValue(QStringLiteral("select count(*) from users")).toInt());

    groups->setCurrentIndex(E);
    tests->setCurrentIndex(F);
    // Setting groups to Пусто clears the alarm and enables the parents box.
    QVERIFY(!groups->property("alarm").toBool());
    QVERIFY(parents->isEnabled());
    name->setText(QStringLiteral("пароль"));
    // Typing only starts a one-second timer. The model keeps the full plan until the timer fires.
    QVERIFY(frame->timer()->isActive());
    QCOMPARE(frame->timer()->interval(), 1000);
    const QString all = QStringLiteral("Общие[Вход[Пароль,Логин],Отчёты[Печать отчёта]],Прочее[Пароль администратора]");
    QCOMPARE(modelText(*w->model()), all); // not before the timer fires
    // Waits up to three seconds for the timer to apply the filter.
    QTRY_COMPARE_WITH_TIMEOUT(modelText(*w->model()), QStringLiteral("Пароль,Пароль администратора"), 3000);

    // A checked state writes the hidden text and filters as well.
    for (int i = 0; i < states->count(); ++i)
        if (states->item(i)->text() == QLatin1String("Ready"))
            states->item(i)->setCheckState(Qt::Checked);
    // The checked state is written into the hidden state field, with a trailing separator.
    QCOMPARE(frame->findChild<QLineEdit *>(QStringLiteral("feState"))->text(), QStringLiteral("Ready, "));
    parents->setChecked(true);
    // Ready and the name together leave only Пароль, and parents add Вход and Общие above it.
    QTRY_COMPARE_WITH_TIMEOUT(modelText(*w->model()), QStringLiteral("Общие[Вход[Пароль]]"), 3000);

    // A load keeps the filter without waiting for the timer.
    db.dm().RunSQLFmt(QStringLiteral("update test_cases set name = 'Пароль 2' where test_case_id = %d"), plan.loginTest);
    // Логин now contains "пароль" but stays Draft, so the reload, filtered at once, still shows
    // only Пароль.
    w->LoadData();
    QVERIFY(!frame->timer()->isActive());
    QCOMPARE(modelText(*w->model()), QStringLiteral("Общие[Вход[Пароль]]"));

    // The choices outlive the window.
    w->close();
    // Deleting the window leaves its choices in the settings, where they are read back below.
    delete w.data();
    PlanFilterCriteria kept;
    AppSettings s;
    PlanFilter::ReadSettings(s, kept);
    QCOMPARE(kept.groupFilter, int(E));
    QCOMPARE(kept.testFilter, int(F));
    QVERIFY(kept.includeParent);
    // Other suites open the window with the choices left at their defaults.
    s.remove(QStringLiteral("TTestCase_TreeF"));
}

QTEST_MAIN(TestPlanFilter)
#include "tst_plan_filter.moc"
