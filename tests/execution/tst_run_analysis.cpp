// The run analysis without its window: the statements of each option, the
// newest result of a step, grouping with the group line, and the bugs shown
// under each step, on run rows written directly.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "execution/run_analysis.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Test "Вход" (steps 1, 2, 3; step 3 archived) calls the template "Логин"
// (steps 1, 2) from its step 2; test "Выход" has one step.
struct AnalysisPlan
{
    // Every id field below starts at 0 and is filled by the constructor from the fixture's
    // inserts, so the tests can refer to plan rows without querying for them.
    PlanFixture f;
    int login = 0, enter = 0, leave = 0;
    int loginStep1 = 0, loginStep2 = 0;
    int enterStep1 = 0, enterStep2 = 0, enterStep3 = 0;
    int leaveStep1 = 0;
    int package = 0;

    // The template "Логин" is added before "Вход" because step 2 of "Вход" refers to it by id. The
    // tests rely on the steps being numbered "1", "2", "3" when they build their expected rows.
    explicit AnalysisPlan(TDM &dm) : f(dm)
    {
        const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Сеанс"));
        login = f.addTest(group, QStringLiteral("T1"), QStringLiteral("Логин"), true);
        loginStep1 = f.addStep(login, QStringLiteral("1"));
        loginStep2 = f.addStep(login, QStringLiteral("2"));
        enter = f.addTest(group, QStringLiteral("1"), QStringLiteral("Вход"));
        enterStep1 = f.addStep(enter, QStringLiteral("1"));
        // Passing the template id as the third argument makes step 2 the calling step, the one
        // whose result a nested run case is linked to.
        enterStep2 = f.addStep(enter, QStringLiteral("2"), login);
        // The 0 means no called test; the trailing "Y" marks the step archived, so it shows in
        // detail only once it has a result.
        enterStep3 = f.addStep(enter, QStringLiteral("3"), 0, QStringLiteral("Y"));
        leave = f.addTest(group, QStringLiteral("2"), QStringLiteral("Выход"));
        leaveStep1 = f.addStep(leave, QStringLiteral("1"));
        package = f.addPackage(QStringLiteral("Сеанс"));
    }
    // Each call inserts a separate NEW run of the same package and returns its id.
    // laterRunKeepsEarlierAnalysis uses this to check that results stay scoped to one run.
    int addRun()
    {
        return f.insert(Fmt(QStringLiteral("insert into runs (test_lab_id, start_run, state, user_id) "
                                           "values (%d, '2026-03-01 09:00:00', 'NEW', 'planner')"),
                            package));
    }
    // Inserts a run case of the given test and returns its id. A nonzero templateRunStep is the id
    // of the run_steps row that called the template, which makes the case a nested template run.
    int addCase(int run, int test, const QString &state, int templateRunStep = 0)
    {
        // A zero id becomes the unquoted SQL word null; a quoted value would not be stored as
        // NULL.
        const QString t = templateRunStep ? QString::number(templateRunStep) : QStringLiteral("null");
        return f.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, template_run_step_id, state, "
                                           "user_id, lu_time) values (%d, %d, %s, '%s', 'planner', '2026-03-01 09:00:00')"),
                            run, test, t, state));
    }
    // Every call inserts a new run_steps row, so a second call for the same step records a retry
    // rather than replacing the first. The comment passes through QuoteSQL, so an apostrophe in it
    // is escaped.
    int addResult(int runCase, int step, const QString &state, const QString &comment = {})
    {
        return f.insert(Fmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state, run_time, comment, "
                                           "user_id, lu_time) values (%d, %d, '%s', '2026-03-01 10:00:00', '%s', "
                                           "'planner', '2026-03-01 10:00:00')"),
                            runCase, step, state, QuoteSQL(comment)));
    }
};

// The arguments follow the order detail, notStarted, templates; any flag not passed stays false.
RunAnalysisOptions options(bool detail, bool notStarted = false, bool templates = false)
{
    RunAnalysisOptions o;
    o.detail = detail;
    o.notStarted = notStarted;
    o.templates = templates;
    return o;
}

// Result rows as "test/step=state", sorted, for comparing regardless of order.
QStringList rowsOf(const RunAnalysis &a)
{
    QStringList rows;
    const ClientDataSet &ds = a.results();
    // Only detail results carry a step_no column, so its presence tells how each row is keyed:
    // "Вход=NEW" in summary, "Вход/1=PASS" in detail.
    const bool detail = ds.indexOf(QStringLiteral("step_no")) >= 0;
    for (int r = 0; r < ds.rowCount(); ++r) {
        QString s = ds.value(r, QStringLiteral("test_name")).toString();
        if (detail)
            s += QLatin1Char('/') + ds.value(r, QStringLiteral("step_no")).toString();
        rows << s + QLatin1Char('=') + ds.value(r, QStringLiteral("run_state")).toString();
    }
    rows.sort();
    return rows;
}

} // namespace

// Each private slot is one Qt Test case, and each _data slot supplies the rows for the slot of the
// same name.
class TestRunAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void neverStartedRun_data();
    void neverStartedRun();
    void retriedStepCountedOnceWithNewestState();
    void laterRunKeepsEarlierAnalysis();
    void templatesListedUnderTheirName();
    void archivedStepOnlyWithResult();
    void groupLine_data();
    void groupLine();
    void shownGridGroupsAndBugs();
    void optionsKeptBetweenRuns();
};

// The run has two NEW cases and no step results. Summary rows come from the case states, so
// notStarted changes nothing there. Detail has nothing to show without notStarted, and with it
// each step without a result gets the not-started label.
void TestRunAnalysis::neverStartedRun_data()
{
    QTest::addColumn<bool>("detail");
    QTest::addColumn<bool>("notStarted");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("summary") << false << false << QStringList{"Вход=NEW", "Выход=NEW"};
    QTest::newRow("summary ignores not started") << false << true << QStringList{"Вход=NEW", "Выход=NEW"};
    QTest::newRow("detail") << true << false << QStringList{};
    // The archived step 3 has no result and stays out.
    QTest::newRow("detail with not started")
        << true << true << QStringList{"Вход/1=Не входили", "Вход/2=Не входили", "Выход/1=Не входили"};
}

// Each data row opens its own database, so rows do not see each other's inserts.
void TestRunAnalysis::neverStartedRun()
{
    QFETCH(bool, detail);
    QFETCH(bool, notStarted);
    QFETCH(QStringList, rows);
    TestDatabase db;
    AnalysisPlan p(db.dm());
    const int run = p.addRun();
    p.addCase(run, p.enter, QStringLiteral("NEW"));
    p.addCase(run, p.leave, QStringLiteral("NEW"));
    RunAnalysis a(db.dm(), run);
    a.Load(options(detail, notStarted));
    QCOMPARE(rowsOf(a), rows);
}

// Step 1 gets FAIL and later PASS. Only the newest row per step is kept, for both its state and
// its comment, so two rows come back rather than three.
void TestRunAnalysis::retriedStepCountedOnceWithNewestState()
{
    TestDatabase db;
    AnalysisPlan p(db.dm());
    const int run = p.addRun();
    const int c = p.addCase(run, p.enter, QStringLiteral("FAIL"));
    p.addResult(c, p.enterStep1, QStringLiteral("FAIL"), QStringLiteral("упало"));
    p.addResult(c, p.enterStep2, QStringLiteral("PASS"));
    p.addResult(c, p.enterStep1, QStringLiteral("PASS"), QStringLiteral("со второго раза"));
    RunAnalysis a(db.dm(), run);
    a.Load(options(true));
    QCOMPARE(rowsOf(a), (QStringList{"Вход/1=PASS", "Вход/2=PASS"}));
    // The loop finds the step 1 row and checks that its comment comes from the second attempt, not
    // the first.
    for (int r = 0; r < a.results().rowCount(); ++r)
        if (a.results().value(r, QStringLiteral("step_no")).toString() == QLatin1String("1"))
            QCOMPARE(a.results().value(r, QStringLiteral("comment")).toString(), QStringLiteral("со второго раза"));
}

// The second run's PASS for the same test must not leak into the first run's FAIL. Reloading one
// object with other options rebuilds its results from scratch.
void TestRunAnalysis::laterRunKeepsEarlierAnalysis()
{
    TestDatabase db;
    AnalysisPlan p(db.dm());
    const int first = p.addRun();
    const int c1 = p.addCase(first, p.enter, QStringLiteral("FAIL"));
    p.addResult(c1, p.enterStep1, QStringLiteral("FAIL"));
    const int second = p.addRun();
    const int c2 = p.addCase(second, p.enter, QStringLiteral("PASS"));
    p.addResult(c2, p.enterStep1, QStringLiteral("PASS"));

    RunAnalysis a(db.dm(), first);
    a.Load(options(true));
    QCOMPARE(rowsOf(a), QStringList{"Вход/1=FAIL"});
    a.Load(options(false));
    QCOMPARE(rowsOf(a), QStringList{"Вход=FAIL"});
    RunAnalysis b(db.dm(), second);
    b.Load(options(true));
    QCOMPARE(rowsOf(b), QStringList{"Вход/1=PASS"});
}

// The nested "Логин" case is linked to the FAIL row of the calling step 2. Without templates only
// "Вход" rows appear. With templates the nested steps are listed under the template's own name. In
// summary each case keeps its own state, MIX and FAIL.
void TestRunAnalysis::templatesListedUnderTheirName()
{
    TestDatabase db;
    AnalysisPlan p(db.dm());
    const int run = p.addRun();
    const int c = p.addCase(run, p.enter, QStringLiteral("MIX"));
    p.addResult(c, p.enterStep1, QStringLiteral("PASS"));
    const int calling = p.addResult(c, p.enterStep2, QStringLiteral("FAIL"));
    const int nested = p.addCase(run, p.login, QStringLiteral("FAIL"), calling);
    p.addResult(nested, p.loginStep1, QStringLiteral("PASS"));
    p.addResult(nested, p.loginStep2, QStringLiteral("FAIL"));

    RunAnalysis a(db.dm(), run);
    a.Load(options(true));
    QCOMPARE(rowsOf(a), (QStringList{"Вход/1=PASS", "Вход/2=FAIL"}));
    a.Load(options(true, false, true));
    QCOMPARE(rowsOf(a), (QStringList{"Вход/1=PASS", "Вход/2=FAIL", "Логин/1=PASS", "Логин/2=FAIL"}));
    a.Load(options(false, false, true));
    QCOMPARE(rowsOf(a), (QStringList{"Вход=MIX", "Логин=FAIL"}));
}

// With notStarted, step 2 has no result and gets the not-started label, while the archived step 3
// is left out. Once step 3 has a FAIL result, the next Load shows it.
void TestRunAnalysis::archivedStepOnlyWithResult()
{
    TestDatabase db;
    AnalysisPlan p(db.dm());
    const int run = p.addRun();
    const int c = p.addCase(run, p.enter, QStringLiteral("FAIL"));
    p.addResult(c, p.enterStep1, QStringLiteral("NEW"));
    RunAnalysis a(db.dm(), run);
    a.Load(options(true, true));
    QCOMPARE(rowsOf(a), (QStringList{"Вход/1=NEW", "Вход/2=Не входили"}));
    p.addResult(c, p.enterStep3, QStringLiteral("FAIL"));
    a.Load(options(true, true));
    QCOMPARE(rowsOf(a), (QStringList{"Вход/1=NEW", "Вход/2=Не входили", "Вход/3=FAIL"}));
}

// The percentage has one decimal and the locale's decimal separator. For example 2 of 3 is
// 66.666..., which gives 66.7. The count is written without a group separator even in en_US, as
// 1500 shows.
void TestRunAnalysis::groupLine_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("line");
    QTest::newRow("quarter, comma") << 1 << 4 << "ru_RU" << "    Число строк = 1 или 25,0%";
    QTest::newRow("quarter, point") << 1 << 4 << "en_US" << "    Число строк = 1 или 25.0%";
    QTest::newRow("third rounds") << 1 << 3 << "ru_RU" << "    Число строк = 1 или 33,3%";
    QTest::newRow("two thirds rounds up") << 2 << 3 << "en_US" << "    Число строк = 2 или 66.7%";
    QTest::newRow("all, no group separator") << 1500 << 1500 << "en_US" << "    Число строк = 1500 или 100.0%";
}

void TestRunAnalysis::groupLine()
{
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(QString, locale);
    QFETCH(QString, line);
    // GroupLine is static and takes the locale explicitly, so it is tested without a database.
    QCOMPARE(RunAnalysis::GroupLine(count, total, QLocale(locale)), line);
}

// Detail rows are c: Вход/1 PASS and Вход/2 PASS; d: Выход/1 FAIL; c4: Вход/1 PASS. The third case
// has no results and gives no row. That makes 1 FAIL and 3 PASS, or 25% and 75%. Only the bug
// linked to a shown step appears, under that step's row.
void TestRunAnalysis::shownGridGroupsAndBugs()
{
    TestDatabase db;
    AnalysisPlan p(db.dm());
    const int run = p.addRun();
    const int c = p.addCase(run, p.enter, QStringLiteral("FAIL"));
    p.addResult(c, p.enterStep1, QStringLiteral("PASS"));
    p.addResult(c, p.enterStep2, QStringLiteral("PASS"));
    const int d = p.addCase(run, p.leave, QStringLiteral("FAIL"));
    p.addResult(d, p.leaveStep1, QStringLiteral("FAIL"));
    p.addCase(run, p.enter, QStringLiteral("PASS"));
    const int c4 = p.addCase(run, p.enter, QStringLiteral("PASS"));
    p.addResult(c4, p.enterStep1, QStringLiteral("PASS"));
    const int bug = p.f.insert(Fmt(QStringLiteral("insert into bugs (caption, test_step_id) values ('Кнопка не нажимается', %d)"),
                                   p.leaveStep1));
    p.f.insert(QStringLiteral("insert into bugs (caption) values ('Без шага')"));

    RunAnalysis a(db.dm(), run);
    a.Load(options(true));
    ClientDataSet shown;
    a.BuildShown(shown, QLocale(QStringLiteral("ru_RU")));
    QStringList lines;
    for (int r = 0; r < shown.rowCount(); ++r) {
        const QString kind = shown.value(r, QStringLiteral("row_kind")).toString();
        // Row kinds are G for a group line, R for a result row, and anything else for a bug row
        // placed under its step.
        if (kind == QLatin1String("G"))
            lines << shown.value(r, QStringLiteral("group_line")).toString();
        else if (kind == QLatin1String("R"))
            lines << QStringLiteral("  ") + shown.value(r, QStringLiteral("test_name")).toString() + QLatin1Char('/')
                    + shown.value(r, QStringLiteral("step_no")).toString();
        else
            lines << QStringLiteral("    bug ") + shown.value(r, QStringLiteral("caption")).toString() + QLatin1Char('|')
                    + shown.value(r, QStringLiteral("group_line")).toString().trimmed();
    }
    // Groups come in state order, FAIL before PASS, each followed by its rows. The bug row's
    // group_line carries the bug label with its caption.
    QCOMPARE(lines, (QStringList{"FAIL    Число строк = 1 или 25,0%", "  Выход/1", "    bug Кнопка не нажимается|Ошибка 1: Кнопка не нажимается",
                                 "PASS    Число строк = 3 или 75,0%", "  Вход/1", "  Вход/2", "  Вход/1"}));
    // The bug row is at index 2: FAIL's group line is row 0 and Выход/1 is row 1.
    const int bugRow = 2;
    // BugOf gives the bug id only on a bug row and 0 on a result row. RunCaseOf gives case d for
    // both the bug row and the step row above it, and 0 for a group line.
    QCOMPARE(RunAnalysis::BugOf(shown, bugRow), bug);
    QCOMPARE(RunAnalysis::RunCaseOf(shown, bugRow), d);
    QCOMPARE(RunAnalysis::RunCaseOf(shown, 1), d);
    QCOMPARE(RunAnalysis::BugOf(shown, 1), 0);
    QCOMPARE(RunAnalysis::RunCaseOf(shown, 0), 0);
    // StateCounts gives one pair per group, in the same order as the group lines, counting the
    // shown result rows.
    QCOMPARE(a.StateCounts(), (QList<QPair<QString, int>>{{"FAIL", 1}, {"PASS", 3}}));

    // Summary rows have no step: no bug rows under them.
    a.Load(options(false));
    // In summary the four cases split into FAIL 2 and PASS 2, so there are two group lines at 50%
    // plus four rows. en_US gives the point as decimal separator.
    a.BuildShown(shown, QLocale(QStringLiteral("en_US")));
    QCOMPARE(shown.rowCount(), 2 + 4);
    QCOMPARE(shown.value(0, QStringLiteral("group_line")).toString(), QStringLiteral("FAIL    Число строк = 2 или 50.0%"));
}

// The inner block ends before the file is reopened, so the first QSettings has gone and its values
// are written. An empty file loads every flag as false, and notStarted, never set, stays false
// after the round trip.
void TestRunAnalysis::optionsKeptBetweenRuns()
{
    // The temporary directory and the settings file inside it are removed when the test ends.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings s(file, QSettings::IniFormat);
        RunAnalysisOptions o;
        o.Load(s);
        QVERIFY(!o.detail && !o.notStarted && !o.templates);
        o.detail = true;
        o.templates = true;
        o.Save(s);
    }
    QSettings s(file, QSettings::IniFormat);
    RunAnalysisOptions o;
    o.Load(s);
    QVERIFY(o.detail);
    QVERIFY(!o.notStarted);
    QVERIFY(o.templates);
}

// QTEST_MAIN supplies main, creates the application object and runs every private slot in order.
QTEST_MAIN(TestRunAnalysis)
#include "tst_run_analysis.moc"
