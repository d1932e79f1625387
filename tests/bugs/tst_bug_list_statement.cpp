// The bug list batch, run on a small database: which bugs it lists for a folder,
// with and without a filter condition, with a list test step, with only the
// selected folder; the record count words and the quick search by number.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_list_statement.h"
#include "data/client_data_set.h"
#include "data/dm.h"

#include <QtTest>

namespace {

// The batch as it must reach the server, written out piece by piece.
QString expectedBatch(int user, const QString &where, const QString &filter, const QString &stepPart)
{
    return QStringLiteral("if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#bug_list') and "
                          "xtype='U') drop table #bug_list \r\nselect bl.*, identity(int, 1, 1) as npp,   "
                          "dbo.sp_has_unread_notes(bl.bug_id,  ")
        + QString::number(user)
        + QStringLiteral(") as has_unread_notes,   sv.caption severity  into #bug_list  from q_bugs_list bl    left "
                         "outer join bug_severities sv on bl.severity_id = sv.severity_id ")
        + where + QStringLiteral("\r\n") + filter + stepPart
        + QStringLiteral("\r\n/*order by placeholder don't remove*/\r\nselect * from #bug_list order by npp");
}

// Collects the caption of every row and sorts it, so the checks ignore the order the server
// returns rows in. Expected lists in the data rows must be written in this QString sort order.
QStringList captionsOf(const ClientDataSet &rows)
{
    QStringList c;
    for (int r = 0; r < rows.rowCount(); ++r)
        c << rows.value(r, QStringLiteral("caption")).toString();
    c.sort();
    return c;
}

// Fails the test unless both sets have the same columns and the same rows in the
// same order, cell by cell.
void compareRows(const ClientDataSet &actual, const ClientDataSet &expected)
{
    // Column names are checked first, then each column's kind. The row count is checked before the
    // cells so that every index read below exists in both sets.
    QCOMPARE(actual.columnNames(), expected.columnNames());
    for (int c = 0; c < expected.columnCount(); ++c)
        QCOMPARE(actual.columns()[c].kind, expected.columns()[c].kind);
    QCOMPARE(actual.rowCount(), expected.rowCount());
    for (int r = 0; r < expected.rowCount(); ++r)
        for (int c = 0; c < expected.columnCount(); ++c) {
            // The null flag is checked on its own before the value, so a null cell and a filled
            // cell fail here even where their variants would compare equal.
            QCOMPARE(actual.value(r, c).isNull(), expected.value(r, c).isNull());
            QCOMPARE(actual.value(r, c), expected.value(r, c));
        }
}

} // namespace

// Data-driven Qt test. Each slot ending in _data fills the rows that the slot of the same name
// runs once per row.
class TstBugListStatement : public QObject
{
    Q_OBJECT

private slots:
    void composesThePieces_data();
    void composesThePieces();
    void listsTheBugs_data();
    void listsTheBugs();
    void rowsAreNumberedInOrder();
    void countWords_data();
    void countWords();
    void externalIds_data();
    void externalIds();
    void quickSearchFindsTheBug_data();
    void quickSearchFindsTheBug();
    void bugNumberParsing_data();
    void bugNumberParsing();
};

// Checks the text Compose builds from fixed options: user 7 and folder ids "3, 17, 18". With the
// folder pane shown, the where part limits bl.folder_id to those ids. With the pane hidden and a
// step, it becomes "where 1=1 " followed by " and test_step_id = <step>".
void TstBugListStatement::composesThePieces_data()
{
    QTest::addColumn<bool>("paneShown");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected");

    // The filter holds "%s" and "%d" so the rows show that percent signs pass into the batch
    // unchanged, not read as format directives.
    const QString like = QStringLiteral("\r\n and \r\n bl.caption like '%10%s%d%' ");
    QTest::newRow("folders") << true << QString() << 0
                             << expectedBatch(7, QStringLiteral(" where bl.folder_id in (3, 17, 18) "), {}, {});
    QTest::newRow("folders and filter with percent signs")
        << true << like << 0 << expectedBatch(7, QStringLiteral(" where bl.folder_id in (3, 17, 18) "), like, {});
    QTest::newRow("list test step")
        << false << QString() << 42 << expectedBatch(7, QStringLiteral("where 1=1 "), {}, QStringLiteral(" and test_step_id = 42"));
    QTest::newRow("list test step and filter")
        << false << like << 42
        << expectedBatch(7, QStringLiteral("where 1=1 "), like, QStringLiteral(" and test_step_id = 42"));
}

void TstBugListStatement::composesThePieces()
{
    QFETCH(bool, paneShown);
    QFETCH(QString, filter);
    QFETCH(int, step);
    QFETCH(QString, expected);
    // Only the options set here feed Compose. folderIds is a ready-made list here rather than one
    // taken from the database.
    BugListStatement::Options o;
    o.userId = 7;
    o.folderPaneShown = paneShown;
    o.folderIds = QStringLiteral("3, 17, 18");
    o.filterCondition = filter;
    o.listTestStep = step;
    QCOMPARE(BugListStatement::Compose(o), expected);
}

// Rows for the database run. The expected sets show the fixture tree: windows, reports and
// deletedChild lie under project, deletedChild lies under reports, and otherProject lies outside.
// With onlySelected, only the focused folder's own bug is listed. With the pane hidden, folders
// play no part, and the step, when non-zero, picks bugs from any project.
void TstBugListStatement::listsTheBugs_data()
{
    QTest::addColumn<QString>("focused"); // fixture folder
    QTest::addColumn<bool>("onlySelected");
    QTest::addColumn<bool>("paneShown");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("expected");

    // All six captions, already in sorted order, for the row where nothing narrows the list.
    const QStringList all{"Бета: сбой", "Окна: кнопка", "Окна: меню 100%", "Отчёты: поля", "Проект: общее", "Старое: печать"};
    QTest::newRow("project with its subtree")
        << "project" << false << true << QString() << 0
        << QStringList{"Окна: кнопка", "Окна: меню 100%", "Отчёты: поля", "Проект: общее", "Старое: печать"};
    QTest::newRow("only the selected project") << "project" << true << true << QString() << 0
                                               << QStringList{"Проект: общее"};
    QTest::newRow("category with a deleted sub-category")
        << "reports" << false << true << QString() << 0 << QStringList{"Отчёты: поля", "Старое: печать"};
    QTest::newRow("only the selected category") << "reports" << true << true << QString() << 0
                                                << QStringList{"Отчёты: поля"};
    QTest::newRow("filter on the status") << "project" << false << true
                                          << QStringLiteral("\r\n and \r\n bl.status = 'Передан'") << 0
                                          << QStringList{"Окна: кнопка", "Старое: печать"};
    // Any letter case, and the percent signs reach the server as they are.
    QTest::newRow("like pattern with percent signs")
        << "project" << false << true << QStringLiteral("\r\n and \r\n bl.caption like '%ОКНА%'") << 0
        << QStringList{"Окна: кнопка", "Окна: меню 100%"};
    // In a LIKE pattern the bracketed [%] matches a literal percent sign, so only the caption
    // containing "100%" is kept.
    QTest::newRow("a literal percent in the pattern")
        << "project" << false << true << QStringLiteral("\r\n and \r\n bl.caption like '%100[%]%'") << 0
        << QStringList{"Окна: меню 100%"};
    QTest::newRow("list test step, every folder") << "project" << false << false << QString() << 42
                                                  << QStringList{"Бета: сбой", "Окна: кнопка"};
    QTest::newRow("list test step and filter")
        << "project" << false << false << QStringLiteral("\r\n and \r\n bl.status = 'Создан'") << 42
        << QStringList{"Бета: сбой"};
    QTest::newRow("pane hidden without a step lists every bug") << "project" << false << false << QString() << 0 << all;
}

void TstBugListStatement::listsTheBugs()
{
    QFETCH(QString, focused);
    QFETCH(bool, onlySelected);
    QFETCH(bool, paneShown);
    QFETCH(QString, filter);
    QFETCH(int, step);
    QFETCH(QStringList, expected);

    // Six bugs, one per folder plus a second in windows. The optional third and fourth arguments
    // set status and test step, so steps 42 and 43 and the statuses spread the bugs across the
    // filter rows.
    TestDatabase db;
    BugFixture f(db.dm());
    f.addBug(f.project, QStringLiteral("Проект: общее"));
    f.addBug(f.windows, QStringLiteral("Окна: кнопка"), QStringLiteral("Передан"), 42);
    f.addBug(f.windows, QStringLiteral("Окна: меню 100%"), QStringLiteral("Закрыт"));
    f.addBug(f.reports, QStringLiteral("Отчёты: поля"), QStringLiteral("Установлен"), 43);
    f.addBug(f.deletedChild, QStringLiteral("Старое: печать"), QStringLiteral("Передан"));
    f.addBug(f.otherProject, QStringLiteral("Бета: сбой"), QStringLiteral("Создан"), 42);

    // Any focused value other than "project" selects the reports folder.
    const int folder = focused == QLatin1String("project") ? f.project : f.reports;
    BugListStatement::Options o;
    o.userId = db.dm().CurrentUserId();
    o.folderPaneShown = paneShown;
    // FolderIds turns the focused folder into the id list. With onlySelected false it takes the
    // subtree, with true only that folder.
    o.folderIds = BugListStatement::FolderIds(db.dm(), folder, onlySelected);
    o.filterCondition = filter;
    o.listTestStep = step;

    TVXTADOQuery rows;
    db.dm().OpenQuerySQL(rows, BugListStatement::Compose(o));
    QCOMPARE(captionsOf(rows), expected);
    // The list shows each bug once, in its current state.
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Each listed row must carry the bug's current event, the one marked is_current = 'Y', so
        // a bug with several events still appears once.
        const int bug = rows.value(r, QStringLiteral("bug_id")).toInt();
        QCOMPARE(rows.value(r, QStringLiteral("bug_events_id")).toInt(),
                 db.dm().GetOneValueFmt(QStringLiteral("select bug_events_id from bug_events where bug_id = %d and "
                                                       "is_current = 'Y'"),
                                        bug)
                     .toInt());
        // Every fixture bug is expected to come through the severity join with this caption.
        QCOMPARE(rows.value(r, QStringLiteral("severity")).toString(), QStringLiteral("Критично"));
    }
    // Run again on the same connection: the batch drops its own temporary table.
    db.dm().OpenQuerySQL(rows, BugListStatement::Compose(o));
    QCOMPARE(captionsOf(rows), expected);

    // The select read straight gives the batch's columns and rows in the batch's
    // order, numbered from 1 again on every run.
    for (int run = 0; run < 2; ++run) {
        TVXTADOQuery direct;
        db.dm().OpenQuerySQL(direct, BugListStatement::ComposeDirect(o));
        compareRows(direct, rows);
        if (QTest::currentTestFailed())
            return;
    }
}

void TstBugListStatement::rowsAreNumberedInOrder()
{
    TestDatabase db;
    BugFixture f(db.dm());
    // Five bugs in one folder under the project, so npp must run 1 to 5 with no gaps.
    for (int i = 0; i < 5; ++i)
        f.addBug(f.windows, QStringLiteral("Ошибка %1").arg(i));
    BugListStatement::Options o;
    o.userId = db.dm().CurrentUserId();
    o.folderIds = BugListStatement::FolderIds(db.dm(), f.project, false);
    TVXTADOQuery rows;
    db.dm().OpenQuerySQL(rows, BugListStatement::Compose(o));
    QCOMPARE(rows.rowCount(), 5);
    for (int r = 0; r < rows.rowCount(); ++r)
        QCOMPARE(rows.value(r, QStringLiteral("npp")).toInt(), r + 1);
    QVERIFY(rows.indexOf(QStringLiteral("has_unread_notes")) >= 0);
}

// The word follows Russian plural rules. A count ending in 1, but not in 11, takes "запись". One
// ending in 2 to 4, but not 12 to 14, takes "записи". Every other count takes "записей". For
// example, 111 ends in 11 and gets "записей", and 1003 ends in 3 and gets "записи".
void TstBugListStatement::countWords_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Всего 0 записей";
    QTest::newRow("1") << 1 << "Всего 1 запись";
    QTest::newRow("2") << 2 << "Всего 2 записи";
    QTest::newRow("4") << 4 << "Всего 4 записи";
    QTest::newRow("5") << 5 << "Всего 5 записей";
    QTest::newRow("11") << 11 << "Всего 11 записей";
    QTest::newRow("12") << 12 << "Всего 12 записей";
    QTest::newRow("14") << 14 << "Всего 14 записей";
    QTest::newRow("15") << 15 << "Всего 15 записей";
    QTest::newRow("21") << 21 << "Всего 21 запись";
    QTest::newRow("22") << 22 << "Всего 22 записи";
    QTest::newRow("101") << 101 << "Всего 101 запись";
    QTest::newRow("111") << 111 << "Всего 111 записей";
    QTest::newRow("112") << 112 << "Всего 112 записей";
    QTest::newRow("1003") << 1003 << "Всего 1003 записи";
}

void TstBugListStatement::countWords()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(BugListStatement::RecordCountText(count), text);
}

// Numbers below 50000 are looked up as external_id: the number is zero-padded to eight digits
// after the WKP prefix, so 123 becomes 'WKP00000123'. Numbers from 50000 up are looked up by
// bug_id.
void TstBugListStatement::externalIds_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("statement");
    QTest::newRow("7") << 7 << "select * from q_bugs_list where external_id = 'WKP00000007' ";
    QTest::newRow("123") << 123 << "select * from q_bugs_list where external_id = 'WKP00000123' ";
    QTest::newRow("49999") << 49999 << "select * from q_bugs_list where external_id = 'WKP00049999' ";
    QTest::newRow("50000") << 50000 << "select * from q_bugs_list where bug_id = 50000 ";
    QTest::newRow("123456") << 123456 << "select * from q_bugs_list where bug_id = 123456 ";
}

void TstBugListStatement::externalIds()
{
    QFETCH(int, number);
    QFETCH(QString, statement);
    QCOMPARE(BugListStatement::QuickSearchStatement(number), statement);
}

void TstBugListStatement::quickSearchFindsTheBug_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("found"); // caption, empty for none
    QTest::newRow("external id") << 123 << "Из трекера";
    QTest::newRow("external id that nobody has") << 124 << QString();
    QTest::newRow("own bug id") << 50001 << "Своя";
    QTest::newRow("own bug id that does not exist") << 50002 << QString();
}

void TstBugListStatement::quickSearchFindsTheBug()
{
    QFETCH(int, number);
    QFETCH(QString, found);
    TestDatabase db;
    BugFixture f(db.dm());
    // The fourth argument 0 gives no test step, and the fifth sets the external id that search
    // number 123 must hit.
    f.addBug(f.windows, QStringLiteral("Из трекера"), QStringLiteral("Передан"), 0, QStringLiteral("WKP00000123"));
    // The bug 50001 was given its number by the database long ago.
    f.addBug(f.windows, QStringLiteral("Своя"));
    // bug_events is renumbered before bugs because both updates pick the bug through max(bug_id)
    // from bugs. Once bugs holds 50001, the events update would match no row.
    db.dm().RunSQL(QStringLiteral("update bug_events set bug_id = 50001 where bug_id = (select max(bug_id) from bugs)"));
    db.dm().RunSQL(QStringLiteral("update bugs set bug_id = 50001 where bug_id = (select max(bug_id) from bugs)"));

    TVXTADOQuery rows;
    db.dm().OpenQuerySQL(rows, BugListStatement::QuickSearchStatement(number));
    // An empty expected caption means no row may come back, and the not-found message must name
    // the number searched for.
    if (found.isEmpty()) {
        QCOMPARE(rows.rowCount(), 0);
        QCOMPARE(BugListStatement::NotFoundText(number), QStringLiteral("Не удалось найти ошибку %1").arg(number));
    } else {
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.FieldText(QStringLiteral("caption")), found);
        // The found bug must report its folder, here windows for both fixture bugs.
        QCOMPARE(rows.FieldInt(QStringLiteral("folder_id")), f.windows);
    }
}

// Only an integer, with blanks around it allowed, is accepted. Letters, a fraction, a quote with
// trailing text and a value beyond the int range (99999999999 is larger than 2147483647) are all
// rejected.
void TstBugListStatement::bugNumberParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("number");
    QTest::newRow("number") << "123" << true << 123;
    QTest::newRow("blanks around") << " 50000 " << true << 50000;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("number and letters") << "12a" << false << 0;
    QTest::newRow("fraction") << "12.5" << false << 0;
    QTest::newRow("quote") << "1' or 1=1 --" << false << 0;
    QTest::newRow("too large") << "99999999999" << false << 0;
}

void TstBugListStatement::bugNumberParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, number);
    QString error;
    const std::optional<int> n = BugListStatement::ParseBugNumber(text, &error);
    QCOMPARE(n.has_value(), ok);
    if (ok) {
        QCOMPARE(*n, number);
        QVERIFY(error.isEmpty());
    } else {
        // On failure the error text must quote the input without its surrounding blanks and must
        // say that a whole number is expected.
        QVERIFY(error.contains(text.trimmed()));
        QVERIFY(error.contains(QStringLiteral("целое число")));
    }
}

// Builds a main that runs the test class without creating a GUI application object.
QTEST_GUILESS_MAIN(TstBugListStatement)
#include "tst_bug_list_statement.moc"
