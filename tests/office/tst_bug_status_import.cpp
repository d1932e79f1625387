// The bug status import: QNT's and the translators' files in every format the
// import reads, hand-made and saved by LibreOffice; files that are not workbooks;
// a database error in the middle of a file.

#include "bugs/bug_fixture.h"
#include "office_test_support.h"
#include "test_database.h"

#include "data/du.h"
#include "office/bug_status_import.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace OfficeTest;

namespace {

// Collects every line the import writes to the message list, in order, and counts how often the
// list is shown. The second argument of addLine and all progress calls are ignored.
struct RecordingSink : MessageListSink
{
    QStringList lines;
    int shown = 0;
    void addLine(const QString &text, int) override { lines << text; }
    void waitForClose() override { ++shown; }
    void showProgress(int, const QString &) override {}
    void hideProgress() override {}
};

// Last line the import writes after a file it processed. Every expected list ends with an empty
// line and then this text.
const QString kEnd = QStringLiteral("Обработка файла завершена");

// One sheet layout together with what importing it must produce. initTestCase writes each case in
// every file format, and importFile runs every format against the same expectation.
struct ImportCase
{
    QString name;
    Rows rows;
    // True for a QNT file, which sets the status and both texts and adds an event. False for a
    // translators' file, which leaves status, description and the event count as they were and
    // only sets the English text.
    bool fromQnt;
    QString setupSql;        // run on the fixture before the import
    QStringList messages;    // without the closing lines
    QStringList state;       // bugs 1 and 2 afterwards
};

// States in bugState's format "status|description|English|event count". Bug 1 starts with one
// event and a text; bug 2 has two events and no text.
const QString kBug1Before = QStringLiteral("Создан|Найдено при проверке||1");
const QString kBug2Before = QStringLiteral("Установлен|||2");

// Builds a sheet whose header sits on the given 1-based row, with empty rows before it. When row >
// 1 the first of those rows holds a title. For example, row 3 gives title, empty row, header,
// data.
Rows headerAt(int row, const Rows &data)
{
    Rows rows(row - 1);
    if (row > 1)
        rows[0] = QStringList{QStringLiteral("Отчёт QNT за март")};
    rows << QStringList{QStringLiteral("Bug_ID"), QStringLiteral("Статус ВХТ"), QStringLiteral("Название"),
                        QStringLiteral("Статус QNT"), QStringLiteral("Комментарий")};
    return rows + data;
}

QList<ImportCase> cases()
{
    QList<ImportCase> c;
    // Statuses in unusual case ("передан", "ЗАКРЫТ") are stored as "Передан" and "Закрыт". The
    // comment, with its quotes and "--", lands unchanged in both texts, and each imported row adds
    // one event.
    c << ImportCase{QStringLiteral("qnt, header on row 3"),
                    headerAt(3, {{"1", "Создан", "Кнопка", "передан", "It's fixed; -- 'ok'"},
                                 {"2", "Установлен", "", "ЗАКРЫТ", ""}}),
                    true,
                    {},
                    {},
                    {QStringLiteral("Передан|It's fixed; -- 'ok'|It's fixed; -- 'ok'|2"), QStringLiteral("Закрыт|||3")}};
    // Without a header row, reading starts at row 21. The bug 2 row placed on row 5 is ignored,
    // and bug 1 on row 21 is imported.
    Rows noHeader(20);
    noHeader[0] = {QStringLiteral("Список ошибок")};
    noHeader[4] = {"2", "Установлен", "", "Закрыт", "выше строки 21"};
    noHeader << QStringList{"1", "Создан", "", "Передан", "с 21-й строки"};
    c << ImportCase{QStringLiteral("no header, data from row 21"), noHeader, true, {}, {},
                    {QStringLiteral("Передан|с 21-й строки|с 21-й строки|2"), kBug2Before}};
    // The empty A cell on the third row stops the walk, so the bug 2 row after it is never
    // imported.
    c << ImportCase{QStringLiteral("empty A ends the walk"),
                    headerAt(1, {{"1", "Создан", "", "Передан", "первая"}, {"", "x", "", "Закрыт"},
                                 {"2", "Установлен", "", "Закрыт", "после пустой"}}),
                    true,
                    {},
                    {},
                    {QStringLiteral("Передан|первая|первая|2"), kBug2Before}};
    // Each bad row adds one message in file order and is skipped. The unknown "Fixed" leaves bug 1
    // at Создан, so the next bug 1 row, which claims Установлен, is reported as a mismatch. "12a"
    // is on sheet row 6: header on row 1, data from row 2.
    c << ImportCase{QStringLiteral("each problem reported, the good row imported"),
                    headerAt(1, {{"999", "Создан", "", "Передан", ""},
                                 {"1", "Создан", "", "Fixed", ""},
                                 {"2", "Установлен", "", "Создан", ""},
                                 {"1", "Установлен", "", "Передан", ""},
                                 {"12a", "Создан", "", "Передан", ""},
                                 {"2", "Установлен", "", "Закрыт", "done"}}),
                    true,
                    {},
                    {QStringLiteral("Не найдена ошибка с Bug_ID = 999"),
                     QStringLiteral("Bug_id = 1. QNT status \"Fixed\" не описан в нашей системе."),
                     QStringLiteral("Либо нет прав на установку статуса \"Создан\", либо переход из статуса "
                                    "\"Установлен\" в статус \"Создан\" невозможен"),
                     QStringLiteral("Bug_id = 1. Статус ВХТ в файле = Установлен не соответствует статусу в БД = Создан"),
                     QStringLiteral("Строка 6: в колонке A не номер ошибки (\"12a\"), строка пропущена")},
                    {kBug1Before, QStringLiteral("Закрыт|done|done|3")}};
    // The newline in the English text is kept, while status, description and event count of bug 1
    // stay as before. An unknown status is still reported.
    c << ImportCase{QStringLiteral("translators set the English text, still need a known status"),
                    headerAt(1, {{"1", "Создан", "", "Передан", "Button is grey\nsecond line"},
                                 {"2", "Установлен", "", "Unknown", "x"}}),
                    false,
                    {},
                    {QStringLiteral("Bug_id = 2. QNT status \"Unknown\" не описан в нашей системе.")},
                    {QStringLiteral("Создан|Найдено при проверке|Button is grey\nsecond line|1"), kBug2Before}};
    // The setup makes bug 2's current status Передан and allows Передан → Передан. Re-importing
    // the same status therefore still adds an event (2 → 3).
    c << ImportCase{QStringLiteral("status as current still adds an event"),
                    headerAt(2, {{"2", "Передан", "", "Передан", "ещё раз"}}),
                    true,
                    QStringLiteral("insert into bug_actions_old_stat (action_name, old_status) values ('Передан', "
                                   "'Передан');\nupdate bug_events set status = 'Передан' where bug_id = 2 and "
                                   "is_current = 'Y'"),
                    {},
                    {kBug1Before, QStringLiteral("Передан|ещё раз|ещё раз|3")}};
    return c;
}

// Replaces each run of characters outside ASCII letters and digits with one underscore. For
// example, "qnt, header on row 3" becomes "qnt_header_on_row_3".
QString fileSafe(QString name)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]+"));
    return name.replace(other, QStringLiteral("_"));
}

// Formats a bug as "status|description|English|event count". When the current-event lookup fails,
// it returns a marker string that no expected state equals, so the comparison fails visibly.
QString bugState(TDM &dm, int bug)
{
    QVariantList r;
    if (!dm.TryGetOneRecordFmt(r, QStringLiteral("select status, description, description_eng from bug_events "
                                                 "where bug_id = %d and is_current = 'Y'"),
                               bug))
        return QStringLiteral("no single current event");
    const int events = dm.GetOneValueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug).toInt();
    return QStringList{r[0].toString(), r[1].toString(), r[2].toString(), QString::number(events)}.join(QLatin1Char('|'));
}

// Runs SQL on the raw connection, outside dm. Each line is one statement, so a statement must not
// span lines.
void native(TestDatabase &db, const QString &sql)
{
    for (const QString &statement : sql.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QSqlQuery q(db.connection().database());
        if (!q.exec(statement))
            QFAIL(qPrintable(q.lastError().text()));
    }
}

} // namespace

class TstBugStatusImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importFile_data();
    void importFile();
    void committedFixtures_data();
    void committedFixtures();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void databaseErrorStopsAfterRollingBackItsRow();

private:
    // Shared by all test functions: initTestCase fills it once with every generated file, and the
    // LibreOffice outputs go into its "lo" subfolder.
    QTemporaryDir m_dir;
    // Non-empty when soffice is not found. importFile then skips the "lo/" rows with this text
    // instead of failing.
    QString m_libreOfficeMissing;
};

// Writes a hand-made xlsx, a semicolon CSV and a flat ODS for each case. LibreOffice then converts
// the ODS files to xlsx, xls and ods, keeping the same base names.
void TstBugStatusImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QStringList fods;
    for (const ImportCase &c : cases()) {
        const QString base = m_dir.filePath(fileSafe(c.name));
        QVERIFY(writeHandXlsx(base + QStringLiteral(".hand.xlsx"), c.rows,
                              {{QStringLiteral("bug_id")}, {QStringLiteral("1"), QStringLiteral("x")}}));
        QVERIFY(writeFile(base + QStringLiteral(".semicolon.csv"), csv(c.rows, QLatin1Char(';'))));
        QVERIFY(writeFile(base + QStringLiteral(".fods"), OfficeTest::fods(c.rows)));
        fods << base + QStringLiteral(".fods");
    }
    if (sofficePath().isEmpty()) {
        m_libreOfficeMissing = QStringLiteral("LibreOffice (soffice) is not installed; scripts/setup.sh installs it");
        return;
    }
    const QString out = m_dir.filePath(QStringLiteral("lo"));
    QDir().mkpath(out);
    for (const QString &format : {QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("ods")}) {
        // Returns the failures as text, so an empty result means every conversion succeeded.
        const QString failed = libreOfficeConvert(fods, format, out, m_dir.filePath(QStringLiteral("profile")));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
}

// Five rows per case, all sharing the case index: three files written directly and two... and
// three from LibreOffice, whose paths are relative to m_dir.
void TstBugStatusImport::importFile_data()
{
    QTest::addColumn<int>("caseIndex");
    QTest::addColumn<QString>("file");
    const QList<ImportCase> all = cases();
    for (int i = 0; i < all.size(); ++i) {
        const QString base = fileSafe(all[i].name);
        const QString title = all[i].name;
        QTest::newRow(qPrintable(title + QStringLiteral(" / hand-made xlsx"))) << i << base + QStringLiteral(".hand.xlsx");
        QTest::newRow(qPrintable(title + QStringLiteral(" / csv"))) << i << base + QStringLiteral(".semicolon.csv");
        QTest::newRow(qPrintable(title + QStringLiteral(" / LibreOffice xlsx"))) << i << QStringLiteral("lo/") + base + QStringLiteral(".xlsx");
        QTest::newRow(qPrintable(title + QStringLiteral(" / LibreOffice xls"))) << i << QStringLiteral("lo/") + base + QStringLiteral(".xls");
        QTest::newRow(qPrintable(title + QStringLiteral(" / LibreOffice ods"))) << i << QStringLiteral("lo/") + base + QStringLiteral(".ods");
    }
}

void TstBugStatusImport::importFile()
{
    QFETCH(int, caseIndex);
    QFETCH(QString, file);
    if (file.startsWith(QLatin1String("lo/")) && !m_libreOfficeMissing.isEmpty())
        QSKIP(qPrintable(m_libreOfficeMissing));
    const ImportCase c = cases().at(caseIndex);
    TestDatabase db;
    BugFixture f(db.dm());
    // The cases refer to bugs 1 and 2 by number, so the fixture's ids are checked to be exactly
    // those.
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Кнопка")), 1);
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Окно"), QStringLiteral("Установлен")), 2);
    native(db, c.setupSql);
    RecordingSink sink;
    db.du().setMessageSink(&sink);

    BugStatusImport import(db.dm(), db.du());
    import.ImportBugStatuses(m_dir.filePath(file), c.fromQnt);

    // Each message is preceded by an empty line in the list, and the closing line follows the same
    // pattern.
    QStringList expected;
    for (const QString &m : c.messages)
        expected << QString() << m;
    expected << QString() << kEnd;
    QCOMPARE(sink.lines, expected);
    // The list is shown once, and no separate dialog appears for a file that could be read.
    QCOMPARE(sink.shown, 1);
    QCOMPARE(db.ui.messages.size(), 0);
    QCOMPARE(QStringList({bugState(db.dm(), 1), bugState(db.dm(), 2)}), c.state);
    // The import must end with no transaction left open, whatever rows failed.
    QVERIFY(!db.dm().InTransaction());
    db.du().setMessageSink(nullptr);
}

// Files LibreOffice saved from tests/office/data/status_qnt.fods (make_fixtures.sh).
void TstBugStatusImport::committedFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << QStringLiteral("status_qnt.xlsx");
    QTest::newRow("xls") << QStringLiteral("status_qnt.xls");
}

// The expected comment contains an apostrophe, quotes and a semicolon, so it checks that the text
// reaches both columns unchanged from real LibreOffice files.
void TstBugStatusImport::committedFixtures()
{
    QFETCH(QString, file);
    const QString path = QFINDTESTDATA(QStringLiteral("data/") + file);
    QVERIFY(!path.isEmpty());
    TestDatabase db;
    BugFixture f(db.dm());
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Кнопка")), 1);
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Окно"), QStringLiteral("Установлен")), 2);
    RecordingSink sink;
    db.du().setMessageSink(&sink);
    BugStatusImport(db.dm(), db.du()).ImportBugStatuses(path, true);
    QCOMPARE(sink.lines, QStringList({QString(), QStringLiteral("Не найдена ошибка с Bug_ID = 77"), QString(), kEnd}));
    QCOMPARE(bugState(db.dm(), 1), QStringLiteral("Передан|O'Brien: \"fixed\"; см. сборку 7|O'Brien: \"fixed\"; см. сборку 7|2"));
    QCOMPARE(bugState(db.dm(), 2), QStringLiteral("Закрыт|||3"));
    db.du().setMessageSink(nullptr);
}

// Each row pairs file contents with a fragment that the single warning must contain.
void TstBugStatusImport::unreadableFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("пуст");
    QTest::newRow("blanks only") << QByteArray(" \r\n\t\r\n") << QStringLiteral("пуст");
    QTest::newRow("binary noise") << QByteArray::fromHex("00ff10ee0001020304") << QStringLiteral("не является книгой");
    // An encrypted workbook is an OLE file with the package in "EncryptedPackage".
    QByteArray encrypted = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
    // Appends the stream name as UTF-16LE: each character's low byte followed by a zero byte.
    for (QChar ch : QStringLiteral("EncryptedPackage"))
        encrypted += char(ch.unicode()) + QByteArray(1, '\0');
    encrypted += QByteArray(256, '\0');
    QTest::newRow("password-protected xlsx") << encrypted << QStringLiteral("защищён паролем");
    QTest::newRow("OLE header, no workbook") << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\x11')
                                            << QStringLiteral("не является книгой");
    // The bytes are unused here; the test body writes a real zip containing only a text file for
    // this tag.
    QTest::newRow("zip without a workbook") << QByteArray() << QStringLiteral("не является книгой");
    // A CSV with separators but no values counts as having no data.
    QTest::newRow("csv with no rows") << QByteArray(";;;\r\n;;\r\n") << QStringLiteral("нет данных");
}

void TstBugStatusImport::unreadableFileChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Every row is saved with the same .xls name, whatever its contents, so detection must not
    // depend on the extension.
    const QString path = dir.filePath(QStringLiteral("file.xls"));
    if (QByteArray(QTest::currentDataTag()) == "zip without a workbook")
        QVERIFY(writeZip(path, {{QStringLiteral("readme.txt"), QByteArray("bug_id;1")}}));
    else
        QVERIFY(writeFile(path, bytes));
    TestDatabase db;
    BugFixture f(db.dm());
    f.addBug(f.windows, QStringLiteral("Кнопка"));
    RecordingSink sink;
    db.du().setMessageSink(&sink);
    BugStatusImport(db.dm(), db.du()).ImportBugStatuses(path, true);
    // An unreadable file gives exactly one warning dialog, writes nothing to the message list, and
    // leaves bug 1 untouched.
    QCOMPARE(db.ui.messages.size(), 1);
    QVERIFY2(db.ui.messages[0].text.contains(message), qPrintable(db.ui.messages[0].text));
    QCOMPARE(db.ui.messages[0].icon, UserInteraction::Warning);
    QVERIFY(sink.lines.isEmpty());
    QCOMPARE(bugState(db.dm(), 1), kBug1Before);
    db.du().setMessageSink(nullptr);
}

// A trigger makes any insert into bug_events for bug 2 fail. The database error escapes as an
// exception carrying the trigger's text.
void TstBugStatusImport::databaseErrorStopsAfterRollingBackItsRow()
{
    TestDatabase db;
    BugFixture f(db.dm());
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Кнопка")), 1);
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Окно"), QStringLiteral("Установлен")), 2);
    QCOMPARE(f.addBug(f.windows, QStringLiteral("Меню")), 3);
    // Written on one line because native() runs each line as a separate statement.
    native(db, QStringLiteral("create trigger refuse_two before insert on bug_events when new.bug_id = 2 "
                              "begin select raise(abort, 'refused by the test'); end"));
    const QString path = m_dir.filePath(QStringLiteral("db_error.xlsx"));
    QVERIFY(writeHandXlsx(path, headerAt(1, {{"1", "Создан", "", "Передан", "ok"},
                                             {"2", "Установлен", "", "Закрыт", "fails"},
                                             {"3", "Создан", "", "Передан", "never read"}})));
    RecordingSink sink;
    db.du().setMessageSink(&sink);
    bool thrown = false;
    try {
        BugStatusImport(db.dm(), db.du()).ImportBugStatuses(path, true);
    } catch (const std::exception &e) {
        thrown = QString::fromUtf8(e.what()).contains(QStringLiteral("refused by the test"));
    }
    QVERIFY(thrown);
    // Even when the import is stopped by the exception, the closing line is written and the list
    // is shown once.
    QCOMPARE(sink.lines, QStringList({QString(), kEnd}));
    QCOMPARE(sink.shown, 1);
    // Bug 1, read before the failing row, stays imported with its new event.
    QCOMPARE(bugState(db.dm(), 1), QStringLiteral("Передан|ok|ok|2"));
    // The row's first statement (the old event no longer current) is undone too.
    QCOMPARE(bugState(db.dm(), 2), kBug2Before);
    // Bug 3 comes after the failing row, so it is never read and keeps its initial state.
    QCOMPARE(bugState(db.dm(), 3), kBug1Before);
    QVERIFY(!db.dm().InTransaction());
    db.du().setMessageSink(nullptr);
}

QTEST_GUILESS_MAIN(TstBugStatusImport)
#include "tst_bug_status_import.moc"
