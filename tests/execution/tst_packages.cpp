// Test packages without their windows: the package list and tree, deleting and
// moving packages, the editor's membership commands and starting a run.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "data/clock.h"
#include "data/velmora_exception.h"
#include "execution/package_editor_model.h"
#include "execution/package_run.h"
#include "execution/package_tree.h"
#include "schema/sqlite_native.h"

#include <QtTest>

namespace {

// Calls f and returns the message of any VelmoraError it throws, or an empty string if it returns
// normally. Other exception types pass through to the caller.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return {};
}

// Collects one int column in row order, so comparisons against it also check the order of rows.
QList<int> idsOf(const ClientDataSet &ds, const QString &column)
{
    QList<int> ids;
    for (int r = 0; r < ds.rowCount(); ++r)
        ids << ds.value(r, column).toInt();
    return ids;
}

// A group with tests 12, 15 and 20, a template 30 and an archived test 40.
struct PackagePlan
{
    PlanFixture f;
    int group = 0;
    explicit PackagePlan(TDM &dm) : f(dm)
    {
        group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
        // The last argument fixes each test's id, so the tests below can name 12, 15, 20, 30 and
        // 40 directly. Test 30 is the only one given true.
        f.addTest(group, QStringLiteral("1"), QStringLiteral("Логин"), false, 0, 12);
        f.addTest(group, QStringLiteral("2"), QStringLiteral("Пароль"), false, 0, 15);
        f.addTest(group, QStringLiteral("3"), QStringLiteral("Выход"), false, 0, 20);
        f.addTest(group, QStringLiteral("4"), QStringLiteral("Шаблон входа"), true, 0, 30);
        f.addTest(group, QStringLiteral("5"), QStringLiteral("Старый"), false, 0, 40);
        // Test 40 is archived by updating the table straight after it is added.
        dm.RunSQL(QStringLiteral("update test_cases set is_archive = 'Y' where test_case_id = 40"));
    }
    // Adds a package and, when parent is non-zero, sets parent_lab_id directly. A parent of 0
    // leaves the package at the top.
    int addPackage(const QString &name, int parent = 0)
    {
        const int id = f.addPackage(name);
        if (parent)
            f.dm.RunSQLFmt(QStringLiteral("update test_labs set parent_lab_id = %d where test_lab_id = %d"), parent, id);
        return id;
    }
};

} // namespace

class TestPackages : public QObject
{
    Q_OBJECT

private slots:
    void splitTestNumbers_data();
    void splitTestNumbers();
    void addByNumbersLinksEachTestOnce();
    void addByNumbersReportsUnknownIds();
    void addByNumbersRefusesNonInteger();
    void addByNumbersSavesNewPackageFirst();
    void saveRequiresName();
    void apostropheStoredAsTyped();
    void removeTest();

    void listHidesDeletedAndCountsRuns();
    void deleteAsks_data();
    void deleteAsks();
    void move_data();
    void move();

    void startRunSkipsTemplatesAndArchived();
    void startRunOfEmptyPackage();
    void startRunDeclinedOrUnsaved();
    void startRunFailureLeavesNoRun();
};

void TestPackages::splitTestNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    // Comma, semicolon, newline and space all separate. Duplicates are kept here (15 twice);
    // dropping them is AddTestsByNumbers' job.
    QTest::newRow("all separators") << QStringLiteral("12,15;15\n 20") << QStringList{"12", "15", "15", "20"};
    // "\r" also separates, and runs of separators yield no empty words.
    QTest::newRow("windows breaks and runs") << QStringLiteral("7\r\n\r\n8 ,, ;9") << QStringList{"7", "8", "9"};
    QTest::newRow("tabs stay inside words, trimmed") << QStringLiteral("\t5\t, 6") << QStringList{"5", "6"};
    // Input made only of separators gives an empty list, not one empty word.
    QTest::newRow("only separators") << QStringLiteral(" ,;\n") << QStringList{};
}

void TestPackages::splitTestNumbers()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QCOMPARE(PackageEditorModel::SplitTestNumbers(text), words);
}

void TestPackages::addByNumbersLinksEachTestOnce()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    // Test 20 is already linked before the command runs.
    p.f.addToPackage(package, 20);

    PackageEditorModel m(db.dm());
    m.Open(false, package, 0);
    const auto result = m.AddTestsByNumbers(QStringLiteral("12,15;15\n 20"));
    // Input "12,15;15\n 20" adds only 12 and 15. The second 15 and the already linked 20 create no
    // new link, so the package ends with three links.
    QCOMPARE(result.added, (QList<int>{12, 15}));
    QVERIFY(result.unknown.isEmpty());
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from test_lab2case where test_lab_id = %1").arg(package)), 3);
    // The listed tests come back as 12, 15, 20, although 20 was linked first.
    QCOMPARE(idsOf(m.tests(), QStringLiteral("test_case_id")), (QList<int>{12, 15, 20}));
}

void TestPackages::addByNumbersReportsUnknownIds()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    PackageEditorModel m(db.dm());
    m.Open(false, package, 0);

    // 99 names no test; the template is linked but never listed.
    const auto result = m.AddTestsByNumbers(QStringLiteral("99 12 30 -4"));
    // Unknown ids keep their input order. A negative number counts as an unknown id, not as a
    // parse error.
    QCOMPARE(result.unknown, (QList<int>{99, -4}));
    QCOMPARE(result.added, (QList<int>{12, 30}));
    // No link row is written for either unknown id.
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from test_lab2case where test_case_id in (99, -4)")), 0);
    QCOMPARE(idsOf(m.tests(), QStringLiteral("test_case_id")), (QList<int>{12}));
}

void TestPackages::addByNumbersRefusesNonInteger()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    PackageEditorModel m(db.dm());
    m.Open(false, package, 0);
    // A word that is not an integer fails the whole call, with the word in the error. Test 12,
    // which comes before it, is left unlinked too.
    const QString error = errorOf([&] { m.AddTestsByNumbers(QStringLiteral("12 1x5 20")); });
    QVERIFY2(error.contains(QStringLiteral("1x5")), qPrintable(error));
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from test_lab2case")), 0);
}

void TestPackages::addByNumbersSavesNewPackageFirst()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int parent = p.addPackage(QStringLiteral("Релиз"));
    PackageEditorModel m(db.dm());
    // Opens a new package under parent. AddTestsByNumbers must save it under that parent before it
    // can link test 15.
    m.Open(true, 0, parent);
    m.setName(QStringLiteral("Новый"));
    m.AddTestsByNumbers(QStringLiteral("15"));
    QVERIFY(!m.isNew());
    // The saved package has its own id, not the parent's.
    QVERIFY(m.packageId() > parent);
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select parent_lab_id from test_labs where test_lab_id = %d"), m.packageId())
                 .toInt(),
             parent);
    QCOMPARE(idsOf(m.tests(), QStringLiteral("test_case_id")), (QList<int>{15}));
    // Saved once: a second save edits the same row.
    m.setName(QStringLiteral("Новый 2"));
    m.Save();
    // Two rows, the parent and this package: the second save updates instead of inserting again.
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from test_labs")), 2);
}

void TestPackages::saveRequiresName()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    PackageEditorModel m(db.dm());
    m.Open(true, 0, 0);
    // A name of only spaces counts as empty. Both Save and AddTestsByNumbers then throw the
    // required-field error, and nothing is written.
    m.setName(QStringLiteral("   "));
    QCOMPARE(errorOf([&] { m.Save(); }), QStringLiteral("Необходимо заполнить обязательное поле!"));
    QCOMPARE(errorOf([&] { m.AddTestsByNumbers(QStringLiteral("12")); }),
             QStringLiteral("Необходимо заполнить обязательное поле!"));
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from test_labs")), 0);
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from test_lab2case")), 0);
}

void TestPackages::apostropheStoredAsTyped()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    // The apostrophes are doubled here because this is a raw SQLite string literal.
    db.dm().RunSQL(QStringLiteral("insert into users (login, name, user_type) values ('o''neil', 'O''Neil', 'T')"));
    // Every later write that records a user takes it from this login. The quote must therefore
    // survive unchanged in test_labs, test_lab2case, runs and run_cases.
    db.dm().SetSqlLogin(QStringLiteral("o'neil"));
    PackageEditorModel m(db.dm());
    m.Open(true, 0, 0);
    m.setName(QStringLiteral("Tester's pack"));
    m.AddTestsByNumbers(QStringLiteral("12"));
    QCOMPARE(db.dm().GetOneValue(QStringLiteral("select name from test_labs")).toString(), QStringLiteral("Tester's pack"));
    QCOMPARE(db.dm().GetOneValue(QStringLiteral("select user_id from test_lab2case")).toString(), QStringLiteral("o'neil"));
    const int run = PackageRun::CreateRun(db.dm(), m.packageId());
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select user_id from runs where test_run_id = %d"), run).toString(),
             QStringLiteral("o'neil"));
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select user_id from run_cases where test_run_id = %d"), run).toString(),
             QStringLiteral("o'neil"));
}

void TestPackages::removeTest()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    // RemoveTest takes the link id returned by addToPackage, not a test id.
    const int link = p.f.addToPackage(package, 12);
    p.f.addToPackage(package, 15);
    PackageEditorModel m(db.dm());
    m.Open(false, package, 0);
    m.RemoveTest(link);
    QCOMPARE(idsOf(m.tests(), QStringLiteral("test_case_id")), (QList<int>{15}));
}

void TestPackages::listHidesDeletedAndCountsRuns()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int live = p.addPackage(QStringLiteral("Живой"));
    const int old = p.addPackage(QStringLiteral("Старый"));
    db.dm().RunSQLFmt(QStringLiteral("update test_labs set is_archive = 'Y' where test_lab_id = %d"), old);
    // This row is inserted with no is_archive value, yet it is still listed by Load(false) below.
    db.dm().RunSQL(QStringLiteral("insert into test_labs (name) values ('Без отметки')"));
    db.dm().RunSQLFmt(QStringLiteral("insert into runs (test_lab_id, start_run, end_run, state) values "
                                     "(%d, '2026-02-01 10:00:00', '2026-02-01 12:00:00', 'NEW')"),
                      live);
    db.dm().RunSQLFmt(QStringLiteral("insert into runs (test_lab_id, start_run, end_run, state) values "
                                     "(%d, '2026-02-03 10:00:00', '2026-02-05 09:30:00', 'NEW')"),
                      live);

    PackageTree tree(db.dm());
    tree.Load(false);
    // Load(false) leaves out the archived package, so only the live package and the unmarked one
    // remain.
    QCOMPARE(tree.rows().size(), 2);
    QCOMPARE(tree.indexOf(old), -1);
    const PackageRow &row = tree.rows()[tree.indexOf(live)];
    // runCount counts both runs. lastRunEnd is the later of their two end_run values.
    QCOMPARE(row.runCount, 2);
    QCOMPARE(row.lastRunEnd.toDateTime(), QDateTime(QDate(2026, 2, 5), QTime(9, 30)));
    // Load(true) brings back the archived package, flagged as archived.
    tree.Load(true);
    QCOMPARE(tree.rows().size(), 3);
    QVERIFY(tree.rows()[tree.indexOf(old)].archived);
}

void TestPackages::deleteAsks_data()
{
    QTest::addColumn<bool>("wasRun");
    QTest::addColumn<QList<UserInteraction::Button>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("archived");
    using B = UserInteraction::Button;
    // Every delete asks once. A package that has a run asks a second time, and any No leaves it in
    // place.
    QTest::newRow("never run, yes") << false << QList<B>{UserInteraction::Yes} << 1 << true;
    QTest::newRow("never run, no") << false << QList<B>{UserInteraction::No} << 1 << false;
    QTest::newRow("run, yes yes") << true << QList<B>{UserInteraction::Yes, UserInteraction::Yes} << 2 << true;
    QTest::newRow("run, yes no") << true << QList<B>{UserInteraction::Yes, UserInteraction::No} << 2 << false;
}

void TestPackages::deleteAsks()
{
    QFETCH(bool, wasRun);
    QFETCH(QList<UserInteraction::Button>, answers);
    QFETCH(int, questions);
    QFETCH(bool, archived);
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    if (wasRun)
        PackageRun::CreateRun(db.dm(), package);
    // The scripted answers are used in order for the questions asked.
    db.ui.buttonAnswers = answers;
    PackageTree tree(db.dm());
    tree.Load(false);
    QCOMPARE(tree.DeletePackage(package, false), archived);
    QCOMPARE(db.ui.messages.size(), questions);
    QCOMPARE(db.ui.messages[0].text, QStringLiteral("Удалять текущую запись?"));
    if (questions == 2)
        QCOMPARE(db.ui.messages[1].text, QStringLiteral("Пакет уже ранее исполнялся. Все равно удалять?"));
    // Deleting only sets is_archive to 'Y'; the row itself stays.
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select is_archive from test_labs where test_lab_id = %d"), package)
                 .toString(),
             archived ? QStringLiteral("Y") : QStringLiteral("N"));
    // An archived package disappears from the loaded rows at once, without reloading.
    QCOMPARE(tree.indexOf(package) < 0, archived);
    // Its runs stay.
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from runs")), wasRun ? 1 : 0);
}

void TestPackages::move_data()
{
    // Packages: A[B[C]], D. Names below stand for them.
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("onTreeArea");
    QTest::addColumn<QString>("newParent"); // empty: top; "-": refused, unchanged
    // With onTreeArea false the moved package becomes a child of the target. With true it takes
    // the target's parent instead, so beside C means under B, and beside a top package means the
    // top.
    QTest::newRow("onto another's content") << "D" << "C" << false << "C";
    QTest::newRow("beside a nested one") << "D" << "C" << true << "B";
    QTest::newRow("beside a top one goes to the top") << "C" << "D" << true << "";
    QTest::newRow("onto itself") << "B" << "B" << false << "-";
    // A package may not go onto itself or below any of its descendants at any depth. Beside C is
    // refused for A too, because C's parent B is inside A.
    QTest::newRow("into its child") << "A" << "B" << false << "-";
    QTest::newRow("into its grandchild") << "A" << "C" << false << "-";
    QTest::newRow("beside its grandchild") << "A" << "C" << true << "-";
    // Beside itself at the top leaves A's parent as it was and still counts as an accepted move.
    QTest::newRow("beside itself at the top") << "A" << "A" << true << "";
    QTest::newRow("child onto its parent") << "C" << "A" << false << "A";
}

void TestPackages::move()
{
    QFETCH(QString, moved);
    QFETCH(QString, target);
    QFETCH(bool, onTreeArea);
    QFETCH(QString, newParent);
    TestDatabase db;
    PackagePlan p(db.dm());
    QHash<QString, int> id;
    id["A"] = p.addPackage(QStringLiteral("A"));
    id["B"] = p.addPackage(QStringLiteral("B"), id["A"]);
    id["C"] = p.addPackage(QStringLiteral("C"), id["B"]);
    id["D"] = p.addPackage(QStringLiteral("D"));
    // The parent before the move, so a refused move can be shown to change nothing.
    const QVariant before = db.dm().GetOneValueFmt(QStringLiteral("select parent_lab_id from test_labs where test_lab_id = %d"),
                                                   id[moved]);

    PackageTree tree(db.dm());
    tree.Load(false);
    const bool done = tree.MovePackage(id[moved], id[target], onTreeArea, false);
    const QVariant after = db.dm().GetOneValueFmt(QStringLiteral("select parent_lab_id from test_labs where test_lab_id = %d"),
                                                  id[moved]);
    // A refused move returns false, keeps the parent and shows exactly one warning.
    if (newParent == QLatin1String("-")) {
        QVERIFY(!done);
        QCOMPARE(after, before);
        QCOMPARE(db.ui.messages.size(), 1);
        QCOMPARE(db.ui.messages[0].icon, UserInteraction::Warning);
        return;
    }
    QVERIFY(done);
    // An accepted move asks this question as its last message.
    QCOMPARE(db.ui.messages.last().text, QStringLiteral("Перемещать группу тестов в другое место?"));
    if (newParent.isEmpty())
        QVERIFY(after.isNull());
    else
        QCOMPARE(after.toInt(), id[newParent]);
    // The tree still reaches every package from the top.
    QSet<int> reached;
    // Walks children() from 0. The reached set keeps a cycle from recursing forever, and reaching
    // all four packages shows none was cut off into a loop.
    std::function<void(int)> walk = [&](int parent) {
        for (int child : tree.children(parent))
            if (!reached.contains(child)) {
                reached.insert(child);
                walk(child);
            }
    };
    walk(0);
    QCOMPARE(reached.size(), 4);
}

void TestPackages::startRunSkipsTemplatesAndArchived()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    for (int t : {12, 30, 40, 20})
        p.f.addToPackage(package, t);
    // The clock is fixed so start_run can be compared exactly. It is cleared right after the call,
    // before any check can end the test early.
    Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0)));
    const int run = PackageRun::StartPackageRun(db.dm(), package);
    Clock::setFixed({});
    QVERIFY(run > 0);
    // Starting asks exactly one question, and the run exists, so the answer allowed it.
    QCOMPARE(db.ui.messages.size(), 1);
    QCOMPARE(db.ui.messages[0].text, QStringLiteral("Перейти в режим выполнения тестов?"));
    QVariantList r = db.dm().GetOneRecordFmt(QStringLiteral("select test_lab_id, state, user_id, start_run, end_run "
                                                            "from runs where test_run_id = %d"),
                                             run);
    QCOMPARE(r[0].toInt(), package);
    QCOMPARE(r[1].toString(), QStringLiteral("NEW"));
    // The run takes its user_id from the current login.
    QCOMPARE(r[2].toString(), QStringLiteral("planner"));
    QCOMPARE(r[3].toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0)));
    // A fresh run has no end_run.
    QVERIFY(r[4].isNull());
    ClientDataSet cases;
    db.dm().LoadDataSet(cases, QStringLiteral("select test_case_id, state, template_run_step_id from run_cases "
                                              "where test_run_id = %1 order by test_case_id").arg(run));
    // Template 30 and archived 40 are skipped. The remaining cases are ordered by id, all NEW,
    // with no template step.
    QCOMPARE(idsOf(cases, QStringLiteral("test_case_id")), (QList<int>{12, 20}));
    for (int i = 0; i < cases.rowCount(); ++i) {
        QCOMPARE(cases.value(i, QStringLiteral("state")).toString(), QStringLiteral("NEW"));
        QVERIFY(cases.value(i, QStringLiteral("template_run_step_id")).isNull());
    }
}

void TestPackages::startRunOfEmptyPackage()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Только шаблоны"));
    // The package holds only a template and an archived test, so its run is created with zero run
    // cases.
    p.f.addToPackage(package, 30);
    p.f.addToPackage(package, 40);
    const int run = PackageRun::CreateRun(db.dm(), package);
    QVERIFY(run > 0);
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from run_cases")), 0);
}

void TestPackages::startRunDeclinedOrUnsaved()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    p.f.addToPackage(package, 12);
    int opened = 0;
    // The run window opener is replaced by a counter. It is reset to empty at the end of the test.
    PackageRun::SetRunWindowOpener([&](int) { ++opened; });
    db.ui.buttonAnswers = {UserInteraction::No};
    // Declining the question returns 0, creates no run and opens no window.
    QCOMPARE(PackageRun::StartPackageRun(db.dm(), package), 0);
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from runs")), 0);
    QCOMPARE(opened, 0);

    db.ui.messages.clear();
    try {
        // Package id 0 shows the must-save message and then throws. The test accepts any
        // std::exception.
        PackageRun::StartPackageRun(db.dm(), 0);
        QFAIL("an unsaved package started a run");
    } catch (const std::exception &) {
    }
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Необходимо предварительно сохранить новый пакет тестов")});

    // The third call creates the run and opens its window exactly once.
    const int run = PackageRun::StartPackageRun(db.dm(), package);
    QCOMPARE(opened, 1);
    QVERIFY(run > 0);
    PackageRun::SetRunWindowOpener({});
}

void TestPackages::startRunFailureLeavesNoRun()
{
    TestDatabase db;
    PackagePlan p(db.dm());
    const int package = p.addPackage(QStringLiteral("Дымовой"));
    p.f.addToPackage(package, 12);
    // A trigger created straight on the SQLite connection makes every insert into run_cases abort
    // with its own message.
    SqliteNative::run(db.connection(), QStringLiteral("create trigger refuse before insert on run_cases begin "
                                                      "select raise(abort, 'нет места'); end"));
    // CreateRun must pass on the trigger's message, leave no runs row behind although that row is
    // written before any case, and leave no transaction open.
    const QString error = errorOf([&] { PackageRun::CreateRun(db.dm(), package); });
    QVERIFY2(error.contains(QStringLiteral("нет места")), qPrintable(error));
    QCOMPARE(p.f.count(QStringLiteral("select count(*) from runs")), 0);
    QVERIFY(!db.dm().InTransaction());
}

QTEST_MAIN(TestPackages)
#include "tst_packages.moc"
