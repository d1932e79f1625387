// The plan tree without its window: the rows of each mode and the tree they
// form, the key scheme, natural order, finding, the expand store, and the
// commands that change the plan (archive, move, copy and paste, states, the
// package marks).

#include "plan_fixture.h"
#include "test_database.h"

#include "data/store_master_detail.h"
#include "data/velmora_exception.h"
#include "schema/sqlite_native.h"
#include "testplan/plan_tree_commands.h"
#include "testplan/plan_tree_expand_store.h"
#include "testplan/plan_tree_rows.h"

#include <QtTest>

namespace {

// The shown tree as text: names, children in brackets, siblings by commas.
QString treeText(const PlanTreeRows &rows, int node = -1)
{
    // Top-level children come from node -1. Each child gives its name and, if it has children,
    // their text in brackets.
    QStringList parts;
    for (int child : rows.children(node)) {
        QString s = rows.displayName(child);
        if (!rows.children(child).empty())
            s += QLatin1Char('[') + treeText(rows, child) + QLatin1Char(']');
        parts << s;
    }
    return parts.join(QLatin1Char(','));
}

// Returns the first node, in depth-first order, with that display name, or -1 if there is none.
// The fixtures use unique names.
int nodeNamed(const PlanTreeRows &rows, const QString &name)
{
    for (int node : rows.depthFirst())
        if (rows.displayName(node) == name)
            return node;
    return -1;
}

// Returns the message of the application error f throws, or an empty string when f returns
// normally.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Lets PlanTreeMode be carried in a data column.
Q_DECLARE_METATYPE(PlanTreeMode)

class TestPlanTree : public QObject
{
    Q_OBJECT

private slots:
    void keySchemeKeepsEqualIdsApart();
    void modeRows_data();
    void modeRows();
    void templateRelationNestsCalls();
    void damagedPlanShowsWhatHangsFromTheTop();
    void naturalCompare_data();
    void naturalCompare();
    void siblingsInNaturalOrder();
    void userSortByColumn();
    void breadcrumbAndFind();
    void expandStoreRead_data();
    void expandStoreRead();
    void expandStoreRoundTrip();
    void layoutFileOfUnknownMode();

    void deleteGroupArchivesSubtree();
    void deleteEmptyGroupAsksOnce();
    void deleteRollsBackOnFailure();
    void focusAfterDelete_data();
    void focusAfterDelete();
    void deleteRefusedWithoutRight();

    void move_data();
    void move();

    void pasteTwiceGivesIndependentCopies();
    void pasteFailureLeavesNothing();
    void pasteOfTestNeedsGroup();

    void packageMarksAfterLoad();
    void packageMarksTenLevels();
    void packageMarkChangePropagates();
    void packageOkWritesOnlyChanges();
    void packageOkAllOrNothing();
    void packageOkStoresLoginAsItIs();

    void stateChange_data();
    void stateChange();
    void stateNameWithApostrophe();
};

void TestPlanTree::keySchemeKeepsEqualIdsApart()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    // The last argument fixes the id. Group 7 is at the top, group 8 sits under it, and a test
    // with the same id 7 goes into group 8.
    f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа семь"), 0, 7);
    f.addGroup(7, QStringLiteral("1.1"), QStringLiteral("Подгруппа"), 0, 8);
    f.addTest(8, QStringLiteral("1"), QStringLiteral("Тест семь"), false, 0, 7);

    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    QCOMPARE(treeText(rows), QStringLiteral("Группа семь[Подгруппа[Тест семь]]"));
    // Groups are keyed by their id and tests by minus theirs. The equal ids 7 therefore give keys
    // 7 and -7, and two separate nodes.
    const int group = rows.findKey(7);
    const int test = rows.findKey(-7);
    QVERIFY(group >= 0 && test >= 0 && group != test);
    QVERIFY(!rows.isTest(group));
    QVERIFY(rows.isTest(test));
    QCOMPARE(rows.key(rows.parentNode(test)), 8);
    // The test-id column holds the test's own id for a test, and 0 for a group.
    QCOMPARE(rows.value(test, PlanTreeRows::cTestId).toInt(), 7);
    QCOMPARE(rows.value(group, PlanTreeRows::cTestId).toInt(), 0);
    // A key that no longer exists finds nothing.
    QCOMPARE(rows.findKey(-8), -1);
    QCOMPARE(rows.findKey(0), -1);
}

void TestPlanTree::modeRows_data()
{
    QTest::addColumn<PlanTreeMode>("mode");
    QTest::addColumn<QString>("tree");
    // In every mode the archived test and the archived group are absent. Plan keeps templates,
    // SelectTemplate keeps only them and PackageRelation drops them, while groups such as Отчёты
    // stay even when nothing is left in them.
    QTest::newRow("plan: live groups and tests") << PlanTreeMode::Plan
                                                 << QStringLiteral("Общие[Вход[Пароль,Шаблон входа]],Отчёты");
    QTest::newRow("select template: templates only")
        << PlanTreeMode::SelectTemplate << QStringLiteral("Общие[Вход[Шаблон входа]],Отчёты");
    QTest::newRow("package: no templates") << PlanTreeMode::PackageRelation
                                           << QStringLiteral("Общие[Вход[Пароль]],Отчёты");
}

void TestPlanTree::modeRows()
{
    QFETCH(PlanTreeMode, mode);
    QFETCH(QString, tree);
    TestDatabase db;
    PlanFixture f(db.dm());
    // Общие gets the blue level, whose colour number is checked below.
    const int common = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Общие"), f.levelBlue);
    const int login = f.addGroup(common, QStringLiteral("1.1"), QStringLiteral("Вход"));
    f.addTest(login, QStringLiteral("1"), QStringLiteral("Пароль"));
    // true marks the test as a template.
    f.addTest(login, QStringLiteral("2"), QStringLiteral("Шаблон входа"), true);
    const int gone = f.addTest(login, QStringLiteral("3"), QStringLiteral("Удалённый"));
    db.dm().RunSQLFmt(QStringLiteral("update test_cases set is_archive = 'Y' where test_case_id = %d"), gone);
    const int oldGroup = f.addGroup(common, QStringLiteral("1.2"), QStringLiteral("Старое"));
    db.dm().RunSQLFmt(QStringLiteral("update test_case_tree set is_archive = 'Y' where test_case_tree_id = %d"), oldGroup);
    f.addGroup(0, QStringLiteral("2"), QStringLiteral("Отчёты"));

    PlanTreeRows rows;
    rows.load(db.dm(), mode);
    QCOMPARE(treeText(rows), tree);
    // Groups take their level's colour.
    QCOMPARE(rows.value(nodeNamed(rows, QStringLiteral("Общие")), PlanTreeRows::cColor).toInt(), 16769505);
}

void TestPlanTree::templateRelationNestsCalls()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    // A and B are plain tests; T, U and V are templates; the last test calls nothing.
    const int a = f.addTest(g, QStringLiteral("1"), QStringLiteral("A"));
    const int b = f.addTest(g, QStringLiteral("2"), QStringLiteral("B"));
    const int t = f.addTest(g, QStringLiteral("3"), QStringLiteral("T"), true);
    const int u = f.addTest(g, QStringLiteral("4"), QStringLiteral("U"), true);
    const int v = f.addTest(g, QStringLiteral("5"), QStringLiteral("V"), true);
    f.addTest(g, QStringLiteral("6"), QStringLiteral("Без шаблонов"));
    f.addStep(a, QStringLiteral("1"));
    // The third argument is the template the step calls.
    f.addStep(a, QStringLiteral("2"), t);
    f.addStep(a, QStringLiteral("3"), v, QStringLiteral("Y")); // archived: not a call
    f.addStep(b, QStringLiteral("1"), t);
    f.addStep(t, QStringLiteral("1"), u);
    f.addStep(u, QStringLiteral("1"), v);
    f.addStep(v, QStringLiteral("1"));

    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::TemplateRelation);
    // Each test that calls a template is a top node, and every call is followed to its end: T
    // under A goes on to U and then V. V calls nothing, so it is not a top node, and neither is
    // the test without calls.
    QCOMPARE(treeText(rows), QStringLiteral("A[T[U[V]]],B[T[U[V]]],T[U[V]],U[V]"));
    // The same template below two callers is two nodes, each with its own path.
    // (Keys of steps and tests may be equal here, so the callers are found by place.)
    QCOMPARE(rows.key(rows.topNodes()[0]), -a);
    QCOMPARE(rows.key(rows.topNodes()[1]), -b);
    const int underA = rows.children(rows.topNodes()[0]).front();
    const int underB = rows.children(rows.topNodes()[1]).front();
    QVERIFY(underA != underB);
    // The path joins each level's number and name with ›, here for V under U under T under B.
    QCOMPARE(rows.breadcrumb(rows.children(rows.children(underB).front()).front()), QStringLiteral("2 B › 3 T › 4 U › 5 V"));

    // Loading twice on the same connection: the temporary tables are dropped first.
    rows.load(db.dm(), PlanTreeMode::TemplateRelation);
    // A second load on the same connection gives the same tree.
    QCOMPARE(treeText(rows), QStringLiteral("A[T[U[V]]],B[T[U[V]]],T[U[V]],U[V]"));
}

void TestPlanTree::damagedPlanShowsWhatHangsFromTheTop()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Верх"));
    f.addTest(top, QStringLiteral("1"), QStringLiteral("Тест"));
    // Two groups hanging from each other, and a test whose group is archived.
    const int a = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Петля А"));
    const int b = f.addGroup(a, QStringLiteral("3"), QStringLiteral("Петля Б"));
    f.addTest(b, QStringLiteral("1"), QStringLiteral("В петле"));
    // A is hung from B after both exist, which closes a loop that never reaches the top.
    db.dm().RunSQLFmt(QStringLiteral("update test_case_tree set parent_tree_id = %d where test_case_tree_id = %d"), b, a);
    const int gone = f.addGroup(0, QStringLiteral("4"), QStringLiteral("Архивная"));
    // This test's group is archived below, so the test has no live parent.
    f.addTest(gone, QStringLiteral("5"), QStringLiteral("Сирота"));
    db.dm().RunSQLFmt(QStringLiteral("update test_case_tree set is_archive = 'Y' where test_case_tree_id = %d"), gone);

    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    // Only what hangs from the top is shown. The looped groups and their test disappear, and the
    // test of the archived group appears at the top.
    QCOMPARE(treeText(rows), QStringLiteral("Верх[Тест],Сирота"));
    QCOMPARE(rows.findKey(a), -1);
    // Three nodes in all: Верх, Тест and Сирота.
    QCOMPARE(int(rows.depthFirst().size()), 3);
}

void TestPlanTree::naturalCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    // Digit runs compare as numbers, so 2 is less than 10.
    QTest::newRow("1.2 before 1.10") << "1.2" << "1.10" << -1;
    QTest::newRow("10 after 9") << "10" << "9" << 1;
    // Leading zeros do not count, so 02 equals 2.
    QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
    QTest::newRow("prefix first") << "1" << "1.1" << -1;
    QTest::newRow("case ignored") << "Раздел а" << "РАЗДЕЛ А" << 0;
    QTest::newRow("letters after number") << "2a" << "2b" << -1;
    QTest::newRow("empty first") << "" << "1" << -1;
    // 21 digits, more than a 64-bit integer can hold, still compare by value.
    QTest::newRow("long numbers") << "123456789012345678901" << "123456789012345678902" << -1;
}

void TestPlanTree::naturalCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(PlanTreeRows::NaturalCompare(a, b), expected);
    // Swapping the arguments must flip the sign, and equal pairs stay 0 both ways.
    QCOMPARE(PlanTreeRows::NaturalCompare(b, a), -expected);
}

void TestPlanTree::siblingsInNaturalOrder()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Раздел"));
    for (const char *n : {"1.10", "1.2", "1.9", "1.1"})
        f.addGroup(top, QString::fromLatin1(n), QStringLiteral("Г") + QString::fromLatin1(n));
    f.addTest(top, QStringLiteral("1.3"), QStringLiteral("Т1.3"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    // Groups and the test are sorted together by number, each part compared as a number, so 1.10
    // comes last.
    QCOMPARE(treeText(rows), QStringLiteral("Раздел[Г1.1,Г1.2,Т1.3,Г1.9,Г1.10]"));
}

void TestPlanTree::userSortByColumn()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Раздел"));
    f.addTest(top, QStringLiteral("1"), QStringLiteral("Вторая"));
    f.addTest(top, QStringLiteral("2"), QStringLiteral("Анализ"));
    f.addTest(top, QStringLiteral("10"), QStringLiteral("Бюджет"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    // false sorts in ascending order by the name column, regardless of the numbers.
    rows.sortChildren(rows.rows().indexOf(QStringLiteral("name_rtf")), false);
    QCOMPARE(treeText(rows), QStringLiteral("Раздел[Анализ,Бюджет,Вторая]"));
    rows.sortChildren(rows.rows().indexOf(QStringLiteral("name_rtf")), true);
    QCOMPARE(treeText(rows), QStringLiteral("Раздел[Вторая,Бюджет,Анализ]"));
    // A reload keeps the user's order.
    rows.load(db.dm(), PlanTreeMode::Plan);
    // The reload reads the rows again but keeps the user's descending order.
    QCOMPARE(treeText(rows), QStringLiteral("Раздел[Вторая,Бюджет,Анализ]"));
    // Column -1 returns to the natural order of numbers: 1, 2, 10.
    rows.sortChildren(-1, false);
    QCOMPARE(treeText(rows), QStringLiteral("Раздел[Вторая,Анализ,Бюджет]"));
    // Positions follow the order.
    const int second = rows.children(rows.topNodes().front())[1];
    // indexInParent follows the sorted order, not the load order.
    QCOMPARE(rows.indexInParent(second), 1);
}

void TestPlanTree::breadcrumbAndFind()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int common = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Общие"));
    const int login = f.addGroup(common, QStringLiteral("1.2"), QStringLiteral("Вход"));
    f.addTest(login, QStringLiteral("1"), QStringLiteral("Проверка пароля"));
    const int reports = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Отчёты"));
    f.addTest(reports, QStringLiteral("1"), QStringLiteral("Печать пароля"));
    f.addTest(reports, QStringLiteral("2"), QStringLiteral("Сводка"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);

    const int check = nodeNamed(rows, QStringLiteral("Проверка пароля"));
    // Each level's number and name, from the top down to the node, joined by ›.
    QCOMPARE(rows.breadcrumb(check), QStringLiteral("1 Общие › 1.2 Вход › 1 Проверка пароля"));

    // Starting words first, collapsed parts included, wrapping at the end.
    QCOMPARE(rows.findText(QStringLiteral("пе"), -1), nodeNamed(rows, QStringLiteral("Печать пароля")));
    // Case is ignored.
    QCOMPARE(rows.findText(QStringLiteral("ПРОВ"), -1), check);
    // Group numbers are searched too, so "1.2" finds Вход inside Общие.
    QCOMPARE(rows.findText(QStringLiteral("1.2"), -1), nodeNamed(rows, QStringLiteral("Вход")));
    QCOMPARE(rows.findText(QStringLiteral("пароля"), -1), check);
    // A search from a found node continues after it, and from the last match it wraps back to the
    // first.
    QCOMPARE(rows.findText(QStringLiteral("пароля"), check), nodeNamed(rows, QStringLiteral("Печать пароля")));
    QCOMPARE(rows.findText(QStringLiteral("пароля"), nodeNamed(rows, QStringLiteral("Печать пароля"))), check);
    // No match gives -1.
    QCOMPARE(rows.findText(QStringLiteral("нет такого"), -1), -1);
}

void TestPlanTree::expandStoreRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("expanded");
    // The packet header declares two fields: the group id and a Y/N flag.
    const QByteArray head = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                            "<FIELD attrname=\"test_case_tree_id\" fieldtype=\"i4\"/>"
                            "<FIELD attrname=\"Expanded\" fieldtype=\"string\" WIDTH=\"1\"/></FIELDS><PARAMS/></METADATA>";
    // Only rows flagged Y are kept, so 12 and 3 come back and 5 does not.
    QTest::newRow("by hand") << head + "<ROWDATA><ROW test_case_tree_id=\"12\" Expanded=\"Y\"/>"
                                       "<ROW test_case_tree_id=\"3\" Expanded=\"Y\"/>"
                                       "<ROW test_case_tree_id=\"5\" Expanded=\"N\"/></ROWDATA></DATAPACKET>"
                             << true << QList<int>{3, 12};
    QTest::newRow("no rows") << head + "<ROWDATA/></DATAPACKET>" << true << QList<int>{};
    QTest::newRow("empty file") << QByteArray() << false << QList<int>{};
    QTest::newRow("cut short") << head + "<ROWDATA><ROW test_case_tree_id=\"12\" Expa" << false << QList<int>{};
    // The length is given explicitly so that the leading zero byte is kept.
    QTest::newRow("not xml") << QByteArray("\x00\x01garbage\xff", 11) << false << QList<int>{};
    // A packet without the id field is refused.
    QTest::newRow("another packet")
        << QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"folder_id\"/></FIELDS></METADATA>"
                      "<ROWDATA><ROW folder_id=\"4\"/></ROWDATA></DATAPACKET>")
        << false << QList<int>{};
    QTest::newRow("id not a number") << head + "<ROWDATA><ROW test_case_tree_id=\"x1\" Expanded=\"Y\"/></ROWDATA></DATAPACKET>"
                                     << false << QList<int>{};
    QTest::newRow("other root") << QByteArray("<layout><ROW test_case_tree_id=\"1\" Expanded=\"Y\"/></layout>") << false
                                << QList<int>{};
}

void TestPlanTree::expandStoreRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QList<int>, expanded);
    PlanTreeExpandStore store;
    // The set starts non-empty, and no row expects 99: reading clears the set whether it succeeds
    // or fails.
    store.expanded = {99};
    QCOMPARE(store.readBytes(bytes), ok);
    QList<int> got = store.expanded.values();
    // The set has no fixed order, so it is sorted before comparing.
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expanded);
}

void TestPlanTree::expandStoreRoundTrip()
{
    QTemporaryDir dir;
    // The sub directory does not exist yet, and write must create it.
    const QString file = dir.filePath(QStringLiteral("sub/Velmora_ExpNodes.ini"));
    PlanTreeExpandStore store;
    store.expanded = {4, 17, 2};
    QVERIFY(store.write(file));
    PlanTreeExpandStore back;
    QVERIFY(back.read(file));
    QCOMPARE(back.expanded, store.expanded);
    // A missing file fails and leaves the set empty.
    QVERIFY(!back.read(dir.filePath(QStringLiteral("missing.ini"))));
    QVERIFY(back.expanded.isEmpty());
}

void TestPlanTree::layoutFileOfUnknownMode()
{
    QVERIFY(PlanTreeExpandStore::LayoutFileName(PlanTreeMode::Plan).endsWith(QLatin1String("_TestTree.ini")));
    QVERIFY(PlanTreeExpandStore::LayoutFileName(PlanTreeMode::TemplateRelation).endsWith(QLatin1String("_TemplateRel.ini")));
    // A mode with no known file name throws instead of returning a name.
    QCOMPARE(errorOf([] { PlanTreeExpandStore::LayoutFileName(PlanTreeMode(7)); }),
             QStringLiteral("Надо прописать имя INI"));
}

// ---- delete

void TestPlanTree::deleteGroupArchivesSubtree()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    // Grants the right to edit the plan; without it Delete refuses.
    f.allowEditPlan();
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Верх"));
    const int sub = f.addGroup(top, QStringLiteral("1.1"), QStringLiteral("Под"));
    const int subsub = f.addGroup(sub, QStringLiteral("1.1.1"), QStringLiteral("Подпод"));
    const int t1 = f.addTest(top, QStringLiteral("1"), QStringLiteral("Т1"));
    const int t2 = f.addTest(subsub, QStringLiteral("1"), QStringLiteral("Т2"));
    const int other = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Другая"));
    const int t3 = f.addTest(other, QStringLiteral("1"), QStringLiteral("Т3"));

    PlanTreeCommands commands(db.dm());
    // Two questions are asked: the confirmation, then a second one because the group has subgroups
    // and tests.
    QVERIFY(commands.Delete(top));
    QCOMPARE(db.ui.texts(), (QStringList{QStringLiteral("Удалять запись?"),
                                         QStringLiteral("Группа тестов содержит подруппы / тесты. Удаляем все?")}));
    // Верх, Под and Подпод are archived, as are Т1 and Т2; Т3 in the other group is untouched.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree where is_archive = 'Y'")), 3);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_cases where is_archive = 'Y'")), 2);
    QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_cases where is_archive = 'N' and test_case_id = %d"), t3)), 1);
    // Nothing is removed, and every archived row is in the change log.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree")), 4);
    for (int id : {top, sub, subsub})
        QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from log_events where table_name = 'test_case_tree' "
                                            "and table_key = %d"), id)), 1);
    for (int id : {t1, t2})
        QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from log_events where table_name = 'test_cases' "
                                            "and table_key = %d"), id)), 1);
    // Gone from every mode.
    for (PlanTreeMode mode : {PlanTreeMode::Plan, PlanTreeMode::SelectTemplate, PlanTreeMode::PackageRelation}) {
        PlanTreeRows rows;
        rows.load(db.dm(), mode);
        QCOMPARE(rows.findKey(top), -1);
        QCOMPARE(rows.findKey(-t2), -1);
        QVERIFY(rows.findKey(other) >= 0);
    }

    // No to the second question leaves everything alive.
    db.ui.messages.clear();
    // Yes to the first question and No to the second: Delete returns false and the group stays
    // live.
    db.ui.buttonAnswers = {UserInteraction::Yes, UserInteraction::No};
    QVERIFY(!commands.Delete(other));
    QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_case_tree where is_archive = 'N' and test_case_tree_id = %d"), other)), 1);
}

void TestPlanTree::deleteEmptyGroupAsksOnce()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Пустая"));
    PlanTreeCommands commands(db.dm());
    QVERIFY(commands.Delete(g));
    // An empty group only asks for confirmation.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Удалять запись?")});
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree where is_archive = 'Y'")), 1);
}

void TestPlanTree::deleteRollsBackOnFailure()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Верх"));
    const int sub = f.addGroup(top, QStringLiteral("1.1"), QStringLiteral("Под"));
    f.addTest(top, QStringLiteral("1"), QStringLiteral("Т1"));
    const int stuck = f.addTest(sub, QStringLiteral("1"), QStringLiteral("Т2"));
    // The trigger makes the update that archives Т2 fail partway through the delete.
    SqliteNative::run(db.connection(), Fmt(QStringLiteral("create trigger no_archive before update on test_cases "
                                                          "when new.test_case_id = %d "
                                                          "begin select raise(abort, 'архив запрещён'); end"),
                                           stuck));
    PlanTreeCommands commands(db.dm());
    // The trigger's own message comes through as the error.
    QVERIFY(errorOf([&] { commands.Delete(top); }).contains(QStringLiteral("архив запрещён")));
    // Nothing is archived and nothing logged: every change of the delete is undone, and no
    // transaction stays open.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree where is_archive = 'Y'")), 0);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_cases where is_archive = 'Y'")), 0);
    QCOMPARE(f.count(QStringLiteral("select count(*) from log_events")), 0);
    QVERIFY(!db.dm().InTransaction());
}

void TestPlanTree::focusAfterDelete_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("focused");
    // Верх[Под[Т2],Т1,Т1б],Другая[Т3]
    QTest::newRow("group: next sibling") << "Под" << "Т1";
    QTest::newRow("test: next sibling") << "Т1" << "Т1б";
    QTest::newRow("last test: parent's next sibling") << "Т1б" << "Другая";
    // Т2 is last in Под, so the next sibling of Под, Т1, is taken.
    QTest::newRow("deepest last: ancestor's sibling") << "Т2" << "Т1";
    QTest::newRow("top group: next top group") << "Верх" << "Другая";
    // Т3 is last and Другая has no next sibling, so focus goes to the parent.
    QTest::newRow("very last: its parent") << "Т3" << "Другая";
    // Nothing follows the last top group, so the key is 0.
    QTest::newRow("last top group: nothing") << "Другая" << "";
}

void TestPlanTree::focusAfterDelete()
{
    QFETCH(QString, deleted);
    QFETCH(QString, focused);
    TestDatabase db;
    PlanFixture f(db.dm());
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Верх"));
    const int sub = f.addGroup(top, QStringLiteral("1"), QStringLiteral("Под"));
    f.addTest(sub, QStringLiteral("1"), QStringLiteral("Т2"));
    f.addTest(top, QStringLiteral("2"), QStringLiteral("Т1"));
    f.addTest(top, QStringLiteral("3"), QStringLiteral("Т1б"));
    const int other = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Другая"));
    f.addTest(other, QStringLiteral("1"), QStringLiteral("Т3"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    QCOMPARE(treeText(rows), QStringLiteral("Верх[Под[Т2],Т1,Т1б],Другая[Т3]"));
    // keyAfterDelete returns a key, or 0 when nothing is left to focus.
    const int key = rows.keyAfterDelete(nodeNamed(rows, deleted));
    QCOMPARE(key == 0 ? QString() : rows.displayName(rows.findKey(key)), focused);
}

void TestPlanTree::deleteRefusedWithoutRight()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    PlanTreeCommands commands(db.dm());
    // Without the right the error comes before any question, and nothing is archived.
    QCOMPARE(errorOf([&] { commands.Delete(g); }),
             QStringLiteral("У Вас нет полномочий на изменение плана тестирования в этой части."));
    QVERIFY(db.ui.messages.isEmpty());
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree where is_archive = 'Y'")), 0);
}

// ---- move

void TestPlanTree::move_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("onTreeArea");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tree");
    // Before: A[A1[t1],A2],B[t2]
    QTest::newRow("test onto group content")
        << "t1" << "B" << false << "" << "A[A1,A2],B[t1,t2]";
    QTest::newRow("test onto tree area: target's parent")
        << "t2" << "A2" << true << "" << "A[A1[t1],A2,t2],B";
    QTest::newRow("group onto content") << "A2" << "B" << false << "" << "A[A1[t1]],B[A2,t2]";
    // For a top group the parent is the top level itself, where a group may go.
    QTest::newRow("group onto tree area of a top group: to the top")
        << "A1" << "B" << true << "" << "A[A2],A1[t1],B[t2]";
    // A test may not go to the top level.
    QTest::newRow("test onto tree area of a top group: refused")
        << "t1" << "A" << true << PlanTreeCommands::TestToTopText() << "A[A1[t1],A2],B[t2]";
    // A group cannot go onto itself or anywhere in its own subtree, whether by content or by tree
    // area.
    QTest::newRow("group onto itself: refused")
        << "A" << "A" << false << PlanTreeCommands::GroupIntoItselfText() << "A[A1[t1],A2],B[t2]";
    QTest::newRow("group into its subtree: refused")
        << "A" << "A1" << false << PlanTreeCommands::GroupIntoItselfText() << "A[A1[t1],A2],B[t2]";
    QTest::newRow("group into its child's tree area: refused")
        << "A" << "A1" << true << PlanTreeCommands::GroupIntoItselfText() << "A[A1[t1],A2],B[t2]";
    // A test is no drop target: there is no error, no question and no change.
    QTest::newRow("onto a test: no drop") << "A2" << "t2" << false << "" << "A[A1[t1],A2],B[t2]";
}

void TestPlanTree::move()
{
    QFETCH(QString, moved);
    QFETCH(QString, target);
    QFETCH(bool, onTreeArea);
    QFETCH(QString, error);
    QFETCH(QString, tree);
    TestDatabase db;
    PlanFixture f(db.dm());
    const int a = f.addGroup(0, QStringLiteral("1"), QStringLiteral("A"));
    const int a1 = f.addGroup(a, QStringLiteral("1.1"), QStringLiteral("A1"));
    f.addGroup(a, QStringLiteral("1.2"), QStringLiteral("A2"));
    f.addTest(a1, QStringLiteral("1"), QStringLiteral("t1"));
    const int b = f.addGroup(0, QStringLiteral("2"), QStringLiteral("B"));
    f.addTest(b, QStringLiteral("2"), QStringLiteral("t2"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    const int movedKey = rows.key(nodeNamed(rows, moved));
    const int targetKey = rows.key(nodeNamed(rows, target));

    PlanTreeCommands commands(db.dm());
    // errorOf gives the refusal text, or an empty string when the move went through or was
    // ignored.
    QCOMPARE(errorOf([&] { commands.Move(movedKey, targetKey, onTreeArea); }), error);
    // Reloading from the database shows what was actually stored.
    rows.load(db.dm(), PlanTreeMode::Plan);
    QCOMPARE(treeText(rows), tree);
    // Any tree other than the starting one means the move happened.
    const bool changed = tree != QLatin1String("A[A1[t1],A2],B[t2]");
    // The question comes only for a drop that is allowed.
    QCOMPARE(db.ui.texts(), changed ? QStringList{QStringLiteral("Перемещать тест / набор тестов в другой пункт тест плана?")}
                                    : QStringList{});
    // A group moved to the top hangs from NULL, as every top group does.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree where parent_tree_id = 0")), 0);
}

// ---- copy and paste

void TestPlanTree::pasteTwiceGivesIndependentCopies()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    // The source carries the blue level, an archived subgroup, a locked test with two steps (one
    // of them archived), a parameter value with an apostrophe and an attachment. The copies must
    // carry all of these.
    const int src = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Исходная"), f.levelBlue);
    const int sub = f.addGroup(src, QStringLiteral("1.1"), QStringLiteral("Вложенная"));
    const int gone = f.addGroup(src, QStringLiteral("1.2"), QStringLiteral("Архивная"));
    db.dm().RunSQLFmt(QStringLiteral("update test_case_tree set is_archive = 'Y' where test_case_tree_id = %d"), gone);
    const int t1 = f.addTest(sub, QStringLiteral("1"), QStringLiteral("Тест с шагами"));
    // The test is locked by another login, and the copies keep that login.
    db.dm().RunSQLFmt(QStringLiteral("update test_cases set locked = 'Y', locked_user = 'other' where test_case_id = %d"), t1);
    const int s1 = f.addStep(t1, QStringLiteral("1"));
    // An archived step, which is copied too.
    f.addStep(t1, QStringLiteral("2"), 0, QStringLiteral("Y"));
    f.addParValue(s1, QStringLiteral("login"), QStringLiteral("O'Brien"));
    f.addAttachment(QStringLiteral("C"), t1, QStringLiteral("screen.png"));
    f.addTest(src, QStringLiteral("2"), QStringLiteral("Простой"));
    const int dest = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Цель"));

    PlanTreeCommands commands(db.dm());
    // Copy only fills the buffer. Each Paste writes a new copy under dest and returns its key.
    commands.Copy(src);
    const int first = commands.Paste(dest);
    const int second = commands.Paste(dest);
    QVERIFY(first > 0 && second > 0 && first != second && first != src && second != src);
    // The paste question is asked once for each paste.
    QCOMPARE(db.ui.texts().count(QStringLiteral("Вставлять скопированые тесты в текущую группу?")), 2);

    // Three subtrees (the source and two copies) with three groups each, plus Цель: 3 × 3 + 1 =
    // 10.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree")), 3 * 3 + 1);
    // Two tests per subtree; below that, each subtree's copy of t1 has both steps, including the
    // archived one, one parameter value and one attachment.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_cases")), 3 * 2);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_steps")), 3 * 2);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_step_par_value")), 3);
    QCOMPARE(f.count(QStringLiteral("select count(*) from attachments")), 3);
    // Each copy hangs from the target and owns its own rows all the way down.
    for (int copy : {first, second}) {
        // count returns the first column of the first row, so here it reads the copy's parent id
        // rather than a count.
        QCOMPARE(f.count(Fmt(QStringLiteral("select parent_tree_id from test_case_tree where test_case_tree_id = %d"), copy)), dest);
        const int copySub = f.count(Fmt(QStringLiteral("select test_case_tree_id from test_case_tree "
                                                       "where parent_tree_id = %d and name = 'Вложенная'"), copy));
        // Every copied row gets a new id, never the source's.
        QVERIFY(copySub != sub);
        QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_case_tree where parent_tree_id = %d "
                                            "and name = 'Архивная' and is_archive = 'Y'"), copy)), 1);
        const int copyTest = f.count(Fmt(QStringLiteral("select test_case_id from test_cases where test_case_tree_id = %d"), copySub));
        QVERIFY(copyTest != t1);
        QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select locked_user from test_cases where test_case_id = %d"), copyTest).toString(),
                 QStringLiteral("other"));
        QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_steps where test_case_id = %d"), copyTest)), 2);
        QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from attachments where external_type = 'C' and external_id = %d"), copyTest)), 1);
        QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select v.par_value from test_step_par_value v, test_steps s "
                                                       "where v.test_step_id = s.test_step_id and s.test_case_id = %d"), copyTest).toString(),
                 QStringLiteral("O'Brien"));
    }
    // The copies do not share rows: deleting one leaves the other alive.
    db.ui.messages.clear();
    QVERIFY(commands.Delete(first));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    // With the first copy archived, Цель holds only the second. The archived subgroups are not
    // shown in either.
    QCOMPARE(treeText(rows), QStringLiteral("Исходная[Вложенная[Тест с шагами],Простой],"
                                            "Цель[Исходная[Вложенная[Тест с шагами],Простой]]"));
    // The buffer stays loaded after pasting.
    QVERIFY(PlanTreeCommands::CopyBuffer().loaded());
    // The buffer is shared through a static accessor, so it is cleared for the tests that follow.
    PlanTreeCommands::CopyBuffer().ClearNodes();
}

void TestPlanTree::pasteFailureLeavesNothing()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    const int src = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Исходная"));
    const int t1 = f.addTest(src, QStringLiteral("1"), QStringLiteral("Т1"));
    f.addStep(t1, QStringLiteral("1"));
    const int t2 = f.addTest(src, QStringLiteral("2"), QStringLiteral("Т2"));
    // The step number that the trigger below refuses to insert.
    f.addStep(t2, QStringLiteral("поломка"));
    const int dest = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Цель"));
    PlanTreeCommands commands(db.dm());
    // The copy is taken before the trigger exists.
    commands.Copy(src);
    SqliteNative::run(db.connection(), QStringLiteral("create trigger no_copy before insert on test_steps "
                                                      "when new.step_no = 'поломка' "
                                                      "begin select raise(abort, 'вставка запрещена'); end"));
    const int groups = f.count(QStringLiteral("select count(*) from test_case_tree"));
    const int logs = f.count(QStringLiteral("select count(*) from log_events"));
    // Whatever the paste inserted before the refused step is gone again: the groups, tests, steps
    // and log entries are all as before.
    QVERIFY(errorOf([&] { commands.Paste(dest); }).contains(QStringLiteral("вставка запрещена")));
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_tree")), groups);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_cases")), 2);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_steps")), 2);
    QCOMPARE(f.count(QStringLiteral("select count(*) from log_events")), logs);
    QVERIFY(!db.dm().InTransaction());
    // The buffer is still there for another try.
    SqliteNative::run(db.connection(), QStringLiteral("drop trigger no_copy"));
    // The buffer survives the failure. Once the trigger is dropped, the same paste succeeds and
    // the two tests become four.
    QVERIFY(commands.Paste(dest) > 0);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_cases")), 4);
    PlanTreeCommands::CopyBuffer().ClearNodes();
}

void TestPlanTree::pasteOfTestNeedsGroup()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int t = f.addTest(g, QStringLiteral("1"), QStringLiteral("Тест"));
    PlanTreeCommands commands(db.dm());
    commands.Copy(PlanTreeKey::ofTest(t));
    // A test needs a group to go into, so key 0 is refused with the no-group text.
    QCOMPARE(errorOf([&] { commands.Paste(0); }), PlanTreeCommands::NoGroupText());
    const int key = commands.Paste(g);
    // Pasting a test returns a test key, whose id is that of the new test.
    QVERIFY(PlanTreeKey::isTest(key));
    QCOMPARE(f.count(Fmt(QStringLiteral("select test_case_tree_id from test_cases where test_case_id = %d"),
                         PlanTreeKey::idOf(key))), g);
    PlanTreeCommands::CopyBuffer().ClearNodes();
}

// ---- package marks

void TestPlanTree::packageMarksAfterLoad()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    const int otherPkg = f.addPackage(QStringLiteral("Другой"));
    const int mixed = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Смешанная"));
    const int allIn = f.addGroup(mixed, QStringLiteral("1.1"), QStringLiteral("Все"));
    const int noneIn = f.addGroup(mixed, QStringLiteral("1.2"), QStringLiteral("Ни одного"));
    f.addGroup(0, QStringLiteral("2"), QStringLiteral("Пустая"));
    const int a = f.addTest(allIn, QStringLiteral("1"), QStringLiteral("a"));
    const int b = f.addTest(allIn, QStringLiteral("2"), QStringLiteral("b"));
    const int c = f.addTest(noneIn, QStringLiteral("1"), QStringLiteral("c"));
    f.addToPackage(pkg, a);
    f.addToPackage(pkg, b);
    f.addToPackage(otherPkg, c);
    f.addToPackage(otherPkg, a);

    PlanTreeRows rows;
    // Loads the tree in package mode with the marks for pkg.
    rows.load(db.dm(), PlanTreeMode::PackageRelation, pkg);
    QStringList marks;
    for (int node : rows.depthFirst())
        marks << rows.displayName(node) + QLatin1Char('=') + rows.mark(node);
    // Y means all tests below are in the package, N none, X some; an empty group is N. Other
    // packages do not count: c is only in the other one, so Ни одного is N.
    QCOMPARE(marks.join(QLatin1Char(' ')), QStringLiteral("Смешанная=X Все=Y a=Y b=Y Ни одного=N c=N Пустая=N"));
    // The number of other packages holding the test.
    QCOMPARE(rows.value(rows.findKey(-a), PlanTreeRows::cCnt).toInt(), 1);
    QCOMPARE(rows.value(rows.findKey(-b), PlanTreeRows::cCnt).toInt(), 0);
    // Loading by itself changes nothing.
    QVERIFY(rows.changedTestRows().isEmpty());
}

void TestPlanTree::packageMarksTenLevels()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    // G0 > G1 > ... > G12, one included test in G12.
    QList<int> chain;
    int parent = 0;
    for (int i = 0; i <= 12; ++i) {
        // Each group hangs from the previous one, starting at the top, so chain holds G0 to G12.
        parent = f.addGroup(parent, QString::number(i), QStringLiteral("G%1").arg(i));
        chain << parent;
    }
    f.addToPackage(pkg, f.addTest(chain.last(), QStringLiteral("1"), QStringLiteral("t")));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::PackageRelation, pkg);
    // The test's parent and ten groups above it carry the mark; further up nothing.
    for (int i = 0; i <= 12; ++i)
        QCOMPARE(rows.mark(rows.findKey(chain[i])), i >= 2 ? QStringLiteral("Y") : QStringLiteral("N"));
}

void TestPlanTree::packageMarkChangePropagates()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Верх"));
    const int left = f.addGroup(top, QStringLiteral("1.1"), QStringLiteral("Лево"));
    const int right = f.addGroup(top, QStringLiteral("1.2"), QStringLiteral("Право"));
    const int deep = f.addGroup(left, QStringLiteral("1.1.1"), QStringLiteral("Глубоко"));
    const int a = f.addTest(deep, QStringLiteral("1"), QStringLiteral("a"));
    f.addTest(left, QStringLiteral("2"), QStringLiteral("b"));
    const int c = f.addTest(right, QStringLiteral("1"), QStringLiteral("c"));
    f.addToPackage(pkg, a);
    f.addToPackage(pkg, c);
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::PackageRelation, pkg);
    auto marks = [&] {
        QStringList out;
        for (int node : rows.depthFirst())
            out << rows.displayName(node) + QLatin1Char('=') + rows.mark(node)
                    + (rows.text(node, PlanTreeRows::cDataChanged) == QLatin1String("Y") ? QStringLiteral("*") : QString());
        return out.join(QLatin1Char(' '));
    };
    // Лево holds a (included, through Глубоко) and b (not included), so Лево and Верх are X.
    QCOMPARE(marks(), QStringLiteral("Верх=X Лево=X Глубоко=Y a=Y b=N Право=Y c=Y"));
    // Unchecking a group: everything below it, marked changed; the ancestors recomputed.
    rows.setMark(rows.findKey(left), QStringLiteral("N"));
    // Setting Лево to N sets it and everything below it, each flagged as changed. Верх is
    // recomputed from its children and stays X because Право is Y; it is not flagged.
    QCOMPARE(marks(), QStringLiteral("Верх=X Лево=N* Глубоко=N* a=N* b=N* Право=Y c=Y"));
    rows.setMark(rows.findKey(right), QStringLiteral("N"));
    // With both children N, Верх becomes N.
    QCOMPARE(marks(), QStringLiteral("Верх=N Лево=N* Глубоко=N* a=N* b=N* Право=N* c=N*"));
    rows.setMark(rows.findKey(-a), QStringLiteral("Y"));
    // Setting a to Y recomputes Глубоко, Лево and Верх on the way up. The change flags set earlier
    // stay.
    QCOMPARE(marks(), QStringLiteral("Верх=X Лево=X* Глубоко=Y* a=Y* b=N* Право=N* c=N*"));
    // Stepping a mark moves X to Y and Y to N.
    QCOMPARE(PlanTreeRows::NextMark(QStringLiteral("X")), QStringLiteral("Y"));
    QCOMPARE(PlanTreeRows::NextMark(QStringLiteral("Y")), QStringLiteral("N"));
}

void TestPlanTree::packageOkWritesOnlyChanges()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    const int other = f.addPackage(QStringLiteral("Другой"));
    const int g1 = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Первая"));
    const int g2 = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Вторая"));
    const int a = f.addTest(g1, QStringLiteral("1"), QStringLiteral("a"));
    const int b = f.addTest(g1, QStringLiteral("2"), QStringLiteral("b"));
    const int c = f.addTest(g2, QStringLiteral("1"), QStringLiteral("c"));
    const int d = f.addTest(g2, QStringLiteral("2"), QStringLiteral("d"));
    // addToPackage returns the id of the link row, kept to check it survives.
    const int keepA = f.addToPackage(pkg, a);
    f.addToPackage(pkg, c);
    const int otherC = f.addToPackage(other, c);

    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::PackageRelation, pkg);
    // Marking a whole group Y or N sets each of its tests.
    rows.setMark(rows.findKey(g1), QStringLiteral("Y")); // a stays, b is new
    rows.setMark(rows.findKey(g2), QStringLiteral("N")); // c leaves, d was never in
    PlanTreeCommands commands(db.dm());
    // Writes the changed test rows to the link table.
    commands.SavePackageMarks(rows, pkg);

    // a and b are now the package's only tests.
    QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_lab2case where test_lab_id = %d"), pkg)), 2);
    // The row of a test that stayed is the same row, not deleted and inserted again.
    QCOMPARE(f.count(Fmt(QStringLiteral("select lab2case_id from test_lab2case where test_lab_id = %d and test_case_id = %d"), pkg, a)), keepA);
    // The new link row records the current login and a time.
    QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_lab2case where test_lab_id = %d and test_case_id = %d "
                                        "and user_id = 'planner' and lu_time is not null"), pkg, b)), 1);
    QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_lab2case where test_lab_id = %d and test_case_id in (%d, %d)"), pkg, c, d)), 0);
    // Other packages are not touched.
    QCOMPARE(f.count(Fmt(QStringLiteral("select lab2case_id from test_lab2case where test_lab_id = %d"), other)), otherC);
}

void TestPlanTree::packageOkAllOrNothing()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int a = f.addTest(g, QStringLiteral("1"), QStringLiteral("a"));
    const int b = f.addTest(g, QStringLiteral("2"), QStringLiteral("b"));
    f.addToPackage(pkg, a);
    // The trigger refuses to insert b's link, while a's removal is also pending in the same save.
    SqliteNative::run(db.connection(), Fmt(QStringLiteral("create trigger no_b before insert on test_lab2case "
                                                          "when new.test_case_id = %d begin select raise(abort, 'нельзя'); end"),
                                           b));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::PackageRelation, pkg);
    rows.setMark(rows.findKey(-a), QStringLiteral("N"));
    rows.setMark(rows.findKey(-b), QStringLiteral("Y"));
    PlanTreeCommands commands(db.dm());
    QVERIFY(errorOf([&] { commands.SavePackageMarks(rows, pkg); }).contains(QStringLiteral("нельзя")));
    // a's link is still there: its removal was undone together with the failed insert.
    QCOMPARE(f.count(Fmt(QStringLiteral("select count(*) from test_lab2case where test_lab_id = %d and test_case_id = %d"), pkg, a)), 1);
    QVERIFY(!db.dm().InTransaction());
}

void TestPlanTree::packageOkStoresLoginAsItIs()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    // A user whose login contains an apostrophe becomes the current login.
    db.dm().RunSQL(QStringLiteral("insert into users (login, name) values ('o''neil', 'О''Нил')"));
    db.dm().SetSqlLogin(QStringLiteral("o'neil"));
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int a = f.addTest(g, QStringLiteral("1"), QStringLiteral("a"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::PackageRelation, pkg);
    rows.setMark(rows.findKey(g), QStringLiteral("Y"));
    PlanTreeCommands(db.dm()).SavePackageMarks(rows, pkg);
    // The login is stored as given, with a single quote, not doubled.
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select user_id from test_lab2case where test_case_id = %d"), a).toString(),
             QStringLiteral("o'neil"));
}

// ---- states

void TestPlanTree::stateChange_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("subtree");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("states");
    // Rights: Draft -> Ready only. Группа[Под[t2 (Designed)],t1]; all else Draft.
    QTest::newRow("test allowed") << "t1" << false << "" << "Группа=Draft Под=Draft t2=Designed t1=Ready";
    // t2 is Designed, so changing it is refused and nothing changes.
    QTest::newRow("test refused") << "t2" << false << PlanTreeCommands::StateRefusedText()
                                  << "Группа=Draft Под=Draft t2=Designed t1=Draft";
    // No to the subtree question: only the group changes.
    QTest::newRow("group alone") << "Группа" << false << "" << "Группа=Ready Под=Draft t2=Designed t1=Draft";
    // With the subtree, Под and t1 change as well, while t2, refused, is skipped without an error.
    QTest::newRow("group with subtree: refused ones skipped")
        << "Группа" << true << "" << "Группа=Ready Под=Ready t2=Designed t1=Ready";
}

void TestPlanTree::stateChange()
{
    QFETCH(QString, target);
    QFETCH(bool, subtree);
    QFETCH(QString, error);
    QFETCH(QString, states);
    TestDatabase db;
    PlanFixture f(db.dm());
    // Only the move from Draft to Ready is allowed.
    f.allowTransition(f.draft, f.ready);
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"), f.levelBlue);
    const int sub = f.addGroup(g, QStringLiteral("1.1"), QStringLiteral("Под"));
    f.addTest(sub, QStringLiteral("1"), QStringLiteral("t2"), false, f.designed);
    f.addTest(g, QStringLiteral("2"), QStringLiteral("t1"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    // The one answer to the subtree question: Yes applies the change to everything below.
    db.ui.buttonAnswers = {subtree ? UserInteraction::Yes : UserInteraction::No};

    PlanTreeCommands commands(db.dm());
    const int node = nodeNamed(rows, target);
    bool reload = false;
    // ChangeState returns true when the subtree was changed, telling the caller to reload.
    QCOMPARE(errorOf([&] { reload = commands.ChangeState(rows, node, QStringLiteral("Ready")); }), error);
    QCOMPARE(reload, subtree);
    if (error.isEmpty()) {
        // The row shows its new state at once; a test takes the state's colour,
        // a group keeps its level's.
        QCOMPARE(rows.text(node, PlanTreeRows::cStateName), QStringLiteral("Ready"));
        // A group shows the same level colour number as in modeRows.
        QCOMPARE(rows.value(node, PlanTreeRows::cColor).toInt(), rows.isTest(node) ? 0x00CCFFCC : 16769505);
    }
    QStringList got;
    ClientDataSet ds;
    // Reads the stored states by name: groups ordered by number, then tests by test number,
    // matching the order of the expected strings.
    db.dm().LoadDataSet(ds, QStringLiteral("select tr.name, s.name state from test_case_tree tr, test_case_states s "
                                           "where tr.test_case_state_id = s.test_case_state_id order by tr.number"));
    for (int r = 0; r < ds.rowCount(); ++r)
        got << ds.value(r, 0).toString() + QLatin1Char('=') + ds.value(r, 1).toString();
    db.dm().LoadDataSet(ds, QStringLiteral("select tc.name, s.name state from test_cases tc, test_case_states s "
                                           "where tc.test_case_state_id = s.test_case_state_id order by tc.test_no"));
    for (int r = 0; r < ds.rowCount(); ++r)
        got << ds.value(r, 0).toString() + QLatin1Char('=') + ds.value(r, 1).toString();
    QCOMPARE(got.join(QLatin1Char(' ')), states);
    // One state event per change made.
    const int changes = int(states.count(QStringLiteral("Ready")));
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_case_events")) +
                 f.count(QStringLiteral("select count(*) from test_case_tree_events")),
             changes);
}

void TestPlanTree::stateNameWithApostrophe()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    // A state with an apostrophe in its name, id 77 and colour 255.
    db.dm().RunSQL(QStringLiteral("insert into test_case_states (test_case_state_id, name, color, description) "
                                  "values (77, 'Won''t fix', 255, 'Не будет')"));
    f.allowTransition(f.draft, 77);
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int t = f.addTest(g, QStringLiteral("1"), QStringLiteral("t"));
    PlanTreeRows rows;
    rows.load(db.dm(), PlanTreeMode::Plan);
    PlanTreeCommands commands(db.dm());
    // The name is found although it contains an apostrophe.
    QCOMPARE(commands.StateIdByName(QStringLiteral("Won't fix")), 77);
    commands.ChangeState(rows, rows.findKey(-t), QStringLiteral("Won't fix"));
    QCOMPARE(f.count(Fmt(QStringLiteral("select test_case_state_id from test_cases where test_case_id = %d"), t)), 77);
    // The row takes the colour value stored with its new state.
    QCOMPARE(rows.value(rows.findKey(-t), PlanTreeRows::cColor).toInt(), 255);
}

QTEST_GUILESS_MAIN(TestPlanTree)
#include "tst_plan_tree.moc"
