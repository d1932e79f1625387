// The audited save and the state events against a database built by the real
// installation and upgrade.

#include "test_database.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"
#include "schema/sqlite_native.h"

#include <QLocale>
#include <QtTest>

namespace {

// The clock carries 345 ms, yet every stamp read back equals kNowText, so stored stamps keep whole
// seconds even though LogValue prints milliseconds when present.
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9, 345));
const QString kNowText = QStringLiteral("2024-05-06 07:08:09");
// Setup rows are stamped at this earlier time by 'creator', so a later save by anyone changes
// lu_time.
const QString kCreatedText = QStringLiteral("2020-01-02 03:04:05");

// One detail row's old and new values as read back, with null kept apart from empty text.
struct Detail
{
    QVariant oldValue;
    QVariant newValue;
};

int count(TDM &dm, const QString &table)
{
    return dm.GetOneValue(QStringLiteral("select count(*) from ") + table).toInt();
}

int addGroup(TDM &dm)
{
    // Creates one test_case_tree row owned by 'creator' at kCreatedText and returns its generated
    // key.
    dm.RunSQL(QStringLiteral("insert into test_case_tree (number, name, user_id, lu_time) values ('1', 'Группа', 'creator', '%1')")
                  .arg(kCreatedText));
    return dm.LastIdentity();
}

int addTest(TDM &dm, int groupId, const QString &name)
{
    // The name goes through QuoteSQL before %s formatting; the row gets version 1 and the setup
    // owner and stamp.
    dm.RunSQLFmt(QStringLiteral("insert into test_cases (test_case_tree_id, test_no, name, version, user_id, lu_time) "
                                "values (%d, '1', '%s', 1, 'creator', '%s')"),
                 groupId, QuoteSQL(name), kCreatedText);
    return dm.LastIdentity();
}

// The detail rows of every logged change of one row, in the order written.
QList<QPair<QString, Detail>> details(TDM &dm, const QString &table, int key)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, Fmt(QStringLiteral("select d.field_name, d.old_value, d.new_value from log_events e, log_event_dtl d "
                                          " where e.log_event_id = d.log_event_id and e.table_name = '%s' and e.table_key = %d "
                                          " order by d.log_event_dtl_id"),
                           table, key));
    QList<QPair<QString, Detail>> out;
    for (int r = 0; r < ds.rowCount(); ++r)
        out << qMakePair(ds.value(r, 0).toString().trimmed(), Detail{ds.value(r, 1), ds.value(r, 2)});
    return out;
}

void installFailure(TestDatabase &db, const QString &trigger)
{
    // The trigger is created directly on the connection, outside TDM, and exists only in this
    // test's own database copy.
    SqliteNative::run(db.connection(), trigger);
}

} // namespace

// Each test builds its own TestDatabase copy, so triggers and rows from one test never reach
// another.
class TstChangeLog : public QObject
{
    Q_OBJECT

private slots:
    // A fixed clock makes every stamp equal kNow; cleanup's null QDateTime releases it after each
    // test.
    void init() { Clock::setFixed(kNow); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void logValueForms_data();
    void logValueForms();
    void loggedColumns_data();
    void loggedColumns();
    void unchangedRowSendsNothing();
    void saveWithoutChangeLogsTheStamp_data();
    void saveWithoutChangeLogsTheStamp();
    void insertedRowIsStampedNotLogged();
    void failedSaveLeavesNothing_data();
    void failedSaveLeavesNothing();
    void callerTransactionDecides();
    void postAllStampsAndLogsEveryRow();
    void postAllKeepsLogWhenSendingFails();
    void writeStateEvent_data();
    void writeStateEvent();
};

// Null variants of any type must log as null rather than empty text, while empty text stays empty;
// numbers and dates must come out in locale-free forms.
void TstChangeLog::logValueForms_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("text");

    const QVariant null;
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << null;
    QTest::newRow("null date") << QVariant(QMetaType::fromType<QDateTime>()) << null;
    QTest::newRow("text kept as is") << QVariant(QStringLiteral(" a\r\nb ")) << QVariant(QStringLiteral(" a\r\nb "));
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << QVariant(QString(QLatin1String("")));
    QTest::newRow("int") << QVariant(-1234567) << QVariant(QStringLiteral("-1234567"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the exact digits show the value
    // never passes through a double.
    QTest::newRow("long long") << QVariant(qlonglong(9007199254740993LL)) << QVariant(QStringLiteral("9007199254740993"));
    QTest::newRow("double tenth") << QVariant(0.1) << QVariant(QStringLiteral("0.1"));
    // Sixteen digits are enough for 1/3 to read back bit for bit, which the test checks.
    QTest::newRow("double third") << QVariant(1.0 / 3.0) << QVariant(QStringLiteral("0.3333333333333333"));
    QTest::newRow("double large") << QVariant(1e20) << QVariant(QStringLiteral("1e+20"));
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)))
                               << QVariant(QStringLiteral("2023-12-31 23:59:58"));
    // Milliseconds appear only when nonzero, padded to three digits: 7 ms gives .007.
    QTest::newRow("date-time with ms") << QVariant(QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5, 7)))
                                       << QVariant(QStringLiteral("2023-01-02 03:04:05.007"));
    QTest::newRow("date") << QVariant(QDate(2023, 2, 3)) << QVariant(QStringLiteral("2023-02-03"));
    QTest::newRow("bool") << QVariant(true) << QVariant(QStringLiteral("1"));
    // Bytes are logged as Base64 text.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2)) << QVariant(QStringLiteral("AP8="));
}

void TstChangeLog::logValueForms()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, text);
    // A Russian default locale writes "0,1" and "31.12.2023"; the log must not.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QVariant logged = TDM::LogValue(value);
    // The default is restored before any comparison, since a failing QCOMPARE returns at once and
    // would leave the Russian locale in place for later rows.
    QLocale::setDefault(previous);
    QCOMPARE(logged.isNull(), text.isNull());
    if (!text.isNull()) {
        QCOMPARE(logged.toString(), text.toString());
        // For doubles the text must also parse back to the very same value.
        if (value.typeId() == QMetaType::Double)
            QCOMPARE(logged.toString().toDouble(), value.toDouble()); // reads back exactly
    }
}

// Each row edits one column of a saved test case: the value it holds beforehand, the value typed,
// the saving login, and whether that column must appear among the logged details.
void TstChangeLog::loggedColumns_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("logged");

    const QVariant nullText(QMetaType::fromType<QString>());
    const QVariant name(QStringLiteral("Вход в систему"));
    QTest::newRow("letter case") << "name" << name << QVariant(QStringLiteral("вход в систему")) << "editor" << true;
    // Blanks at both ends are ignored when comparing, so this edit logs no detail for name; a
    // doubled blank inside still counts.
    QTest::newRow("blanks at the ends") << "name" << name << QVariant(QStringLiteral("  Вход в систему ")) << "editor"
                                        << false;
    QTest::newRow("blank inside") << "name" << name << QVariant(QStringLiteral("Вход  в систему")) << "editor" << true;
    // Quotes and a comment marker must be logged and stored exactly as typed.
    QTest::newRow("apostrophe") << "name" << name << QVariant(QStringLiteral("It's ok'; --")) << "editor" << true;
    QTest::newRow("text to null") << "name" << name << nullText << "editor" << true;
    QTest::newRow("null to text") << "description" << nullText << QVariant(QStringLiteral("{\\rtf1 x}")) << "editor"
                                  << true;
    // Null and empty text count as equal, so this edit logs nothing for description.
    QTest::newRow("null to empty") << "description" << nullText << QVariant(QString(QLatin1String(""))) << "editor"
                                   << false;
    QTest::newRow("integer") << "version" << QVariant(3) << QVariant(12) << "editor" << true;
    QTest::newRow("integer to null") << "version" << QVariant(3) << QVariant(QMetaType::fromType<int>()) << "editor"
                                     << true;
    // The owner saving again logs no user_id detail, since that column does not change.
    QTest::newRow("same user saves again") << "version" << QVariant(1) << QVariant(2) << "creator" << true;
}

void TstChangeLog::loggedColumns()
{
    QFETCH(QString, column);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(QString, editor);
    QFETCH(bool, logged);

    TestDatabase db;
    TDM &dm = db.dm();
    const int id = addTest(dm, addGroup(dm), QStringLiteral("x"));
    // Bound parameters let the before value arrive typed, or null, as given; only the column name
    // is spliced into the text.
    db.connection().executeBound(QStringLiteral("update test_cases set %1 = ? where test_case_id = ?").arg(column),
                                 {before, id});
    // Counts are taken before the save rather than assumed zero, so the check measures only this
    // save.
    const int eventsBefore = count(dm, QStringLiteral("log_events"));

    dm.SetSqlLogin(editor);
    const QString sql = Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), id);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    ds.setValue(0, column, after);
    // Sends the edited row keyed by test_case_id and writes one event into log_events, with its
    // details in log_event_dtl.
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    QVERIFY(!ds.hasChanges());

    // One event for the save, by the editor at the client's time.
    QCOMPARE(count(dm, QStringLiteral("log_events")), eventsBefore + 1);
    const QVariantList event = dm.GetOneRecordFmt(
        QStringLiteral("select table_name, operation, table_key, lu_time, user_id from log_events where table_key = %d"), id);
    QCOMPARE(event[0].toString(), QStringLiteral("test_cases"));
    QCOMPARE(event[1].toString(), QStringLiteral("U"));
    QCOMPARE(event[2].toInt(), id);
    // The event time, read back through LogValue, equals kNowText: seconds only, although the
    // clock holds 345 ms.
    QCOMPARE(TDM::LogValue(event[3]).toString(), kNowText);
    QCOMPARE(event[4].toString(), editor);

    // The details: the column when it counts as changed, the stamp always, the
    // user when someone else saved last; in the column order of the set.
    QMap<QString, Detail> expected;
    expected.insert(QStringLiteral("lu_time"), {kCreatedText, kNowText});
    // user_id appears only when the editor differs from the last saver, 'creator'; lu_time always
    // appears, since kCreatedText differs from kNow.
    if (editor != QLatin1String("creator"))
        expected.insert(QStringLiteral("user_id"), {QStringLiteral("creator"), editor});
    if (logged)
        expected.insert(column, {TDM::LogValue(before), TDM::LogValue(after)});
    // Details must follow the column order of the loaded set, so the expected order comes from
    // ds.columnNames() rather than from the map.
    QStringList expectedOrder;
    for (const QString &c : ds.columnNames())
        if (expected.contains(c))
            expectedOrder << c;

    const auto got = details(dm, QStringLiteral("test_cases"), id);
    QStringList gotOrder;
    for (const auto &[field, d] : got) {
        gotOrder << field;
        QVERIFY2(expected.contains(field), qPrintable(field));
        // Nullness is compared separately because toString() gives empty text for both null and
        // empty.
        QCOMPARE(d.oldValue.isNull(), expected[field].oldValue.isNull());
        QCOMPARE(d.newValue.isNull(), expected[field].newValue.isNull());
        QCOMPARE(d.oldValue.toString(), expected[field].oldValue.toString());
        QCOMPARE(d.newValue.toString(), expected[field].newValue.toString());
    }
    QCOMPARE(gotOrder, expectedOrder);

    // The row itself was saved, stamped.
    const QVariantList row =
        dm.GetOneRecordFmt(QStringLiteral("select %s, user_id, lu_time from test_cases where test_case_id = %d"), column, id);
    // The row holds the typed value without its trailing blanks; leading blanks remain, so '  Вход
    // в систему ' reads back as '  Вход в систему'.
    QCOMPARE(row[0].isNull(), after.isNull());
    if (!after.isNull()) {
        QString text = after.toString();
        while (text.endsWith(QLatin1Char(' '))) // read back without trailing blanks
            text.chop(1);
        QCOMPARE(row[0].toString(), text);
    }
    // Saving also stamps the row with the editor and the clock's time.
    QCOMPARE(row[1].toString(), editor);
    QCOMPARE(TDM::LogValue(row[2]).toString(), kNowText);
}

void TstChangeLog::unchangedRowSendsNothing()
{
    // Saved by the same user in the same second, with a change only in blanks:
    // nothing differs, so nothing is logged and nothing is sent.
    TestDatabase db;
    TDM &dm = db.dm();
    const int id = addTest(dm, addGroup(dm), QStringLiteral("Имя"));
    // Stamping the row at kNow beforehand and saving as its owner leaves neither user_id nor
    // lu_time different.
    dm.RunSQLFmt(QStringLiteral("update test_cases set lu_time = '%s' where test_case_id = %d"), kNowText, id);
    dm.SetSqlLogin(QStringLiteral("creator"));
    const QString sql = Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), id);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    ds.setValue(0, QStringLiteral("name"), QStringLiteral("Имя "));
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    // Zero detail rows in the whole table shows nothing was logged; the final InTransaction()
    // check confirms no transaction was left open.
    QCOMPARE(count(dm, QStringLiteral("log_event_dtl")), 0);
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select name from test_cases where test_case_id = %d"), id).toString(),
             QStringLiteral("Имя"));
    QVERIFY(!dm.InTransaction());
}

void TstChangeLog::saveWithoutChangeLogsTheStamp_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("lastSaved"); // the row's lu_time before the save
    QTest::addColumn<QStringList>("fields"); // the detail rows of the one event; none: no event
    QTest::newRow("another user") << "editor" << kCreatedText << QStringList{"user_id", "lu_time"};
    // Same owner but an older stamp: only lu_time changes.
    QTest::newRow("the same user later") << "creator" << kCreatedText << QStringList{"lu_time"};
    // Nothing differs at all, not even the stamp: nothing to log.
    QTest::newRow("the same user in the same second") << "creator" << kNowText << QStringList{};
}

void TstChangeLog::saveWithoutChangeLogsTheStamp()
{
    // The user opens a row and saves it without touching a field: the history still
    // shows that someone saved.
    QFETCH(QString, editor);
    QFETCH(QString, lastSaved);
    QFETCH(QStringList, fields);
    TestDatabase db;
    TDM &dm = db.dm();
    const int id = addTest(dm, addGroup(dm), QStringLiteral("Имя"));
    dm.RunSQLFmt(QStringLiteral("update test_cases set lu_time = '%s' where test_case_id = %d"), lastSaved, id);
    const int events = count(dm, QStringLiteral("log_events"));
    dm.SetSqlLogin(editor);
    const QString sql = Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), id);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    // Nothing is edited, so the save is driven by the stamp alone.
    QVERIFY(!ds.hasChanges());
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    QVERIFY(!ds.hasChanges());
    QVERIFY(!dm.InTransaction());

    // An event is written only when it has at least one detail.
    QCOMPARE(count(dm, QStringLiteral("log_events")), events + (fields.isEmpty() ? 0 : 1));
    QStringList got;
    for (const auto &d : details(dm, QStringLiteral("test_cases"), id))
        got << d.first;
    QCOMPARE(got, fields);
    const QVariantList row =
        dm.GetOneRecordFmt(QStringLiteral("select name, user_id, lu_time from test_cases where test_case_id = %d"), id);
    QCOMPARE(row[0].toString(), QStringLiteral("Имя"));
    // In all three cases the row ends with the editor and kNow as its stamp.
    QCOMPARE(row[1].toString(), editor);
    QCOMPARE(TDM::LogValue(row[2]).toString(), kNowText);

    // Saving a whole set nobody edited saves no row, so none is stamped or logged.
    const int eventsNow = count(dm, QStringLiteral("log_events"));
    dm.SetSqlLogin(QStringLiteral("third"));
    // A third user a day later would change both stamp fields if the row were saved, so the
    // unchanged user_id shows it was not.
    Clock::setFixed(kNow.addDays(1));
    ClientDataSet all;
    dm.LoadDataSet(all, sql);
    dm.PostAllWithLog(all, sql, QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    QCOMPARE(count(dm, QStringLiteral("log_events")), eventsNow);
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select user_id from test_cases where test_case_id = %d"), id).toString(),
             editor);
}

void TstChangeLog::insertedRowIsStampedNotLogged()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const int group = addGroup(dm);
    const int eventsBefore = count(dm, QStringLiteral("log_events"));
    dm.SetSqlLogin(QStringLiteral("editor"));
    // A condition matching nothing loads the columns without rows, ready for an append.
    const QString sql = QStringLiteral("select * from test_cases where 1 = 2");
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    const int row = ds.appendRow();
    ds.setValue(row, QStringLiteral("test_case_tree_id"), group);
    ds.setValue(row, QStringLiteral("name"), QStringLiteral("Новый"));
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    // Inserts add no event, yet the new row gets user_id and lu_time even though the test never
    // set them.
    QCOMPARE(count(dm, QStringLiteral("log_events")), eventsBefore);
    const QVariantList saved = dm.GetOneRecordFmt(
        QStringLiteral("select user_id, lu_time from test_cases where test_case_id = %d"), dm.LastIdentity());
    QCOMPARE(saved[0].toString(), QStringLiteral("editor"));
    QCOMPARE(TDM::LogValue(saved[1]).toString(), kNowText);
}

void TstChangeLog::failedSaveLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    // One failure strikes while the name detail is written, the other when the row's update is
    // sent; trim() matches the field name whatever blanks it is stored with.
    QTest::newRow("while logging a column")
        << "create trigger fail_dtl before insert on log_event_dtl when trim(new.field_name) = 'name' "
           "begin select raise(abort, 'no detail'); end";
    QTest::newRow("while sending the row")
        << "create trigger fail_update before update on test_cases "
           "begin select raise(abort, 'no update'); end";
}

void TstChangeLog::failedSaveLeavesNothing()
{
    QFETCH(QString, trigger);
    TestDatabase db;
    TDM &dm = db.dm();
    const int id = addTest(dm, addGroup(dm), QStringLiteral("Старое"));
    installFailure(db, trigger);
    // Counts are taken after the trigger exists and before the save, to compare once the save
    // fails.
    const int events = count(dm, QStringLiteral("log_events"));
    const int dtl = count(dm, QStringLiteral("log_event_dtl"));

    dm.SetSqlLogin(QStringLiteral("editor"));
    const QString sql = Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), id);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    ds.setValue(0, QStringLiteral("name"), QStringLiteral("Новое"));
    QVERIFY_THROWS_EXCEPTION(DbError,
                             dm.PostWithLog(ds, sql, false, QStringLiteral("test_case_id"), QStringLiteral("test_cases")));

    // Whichever step failed, no transaction is left open and the event, its details and the row
    // are all as before.
    QVERIFY(!dm.InTransaction());
    QCOMPARE(count(dm, QStringLiteral("log_events")), events);
    QCOMPARE(count(dm, QStringLiteral("log_event_dtl")), dtl);
    const QVariantList row =
        dm.GetOneRecordFmt(QStringLiteral("select name, user_id from test_cases where test_case_id = %d"), id);
    QCOMPARE(row[0].toString(), QStringLiteral("Старое"));
    QCOMPARE(row[1].toString(), QStringLiteral("creator"));
    // The edit is still there to be saved again.
    QVERIFY(ds.hasChanges());
    QCOMPARE(ds.value(0, QStringLiteral("name")).toString(), QStringLiteral("Новое"));
}

void TstChangeLog::callerTransactionDecides()
{
    // Inside the caller's transaction the save neither commits nor rolls back:
    // the caller's rollback takes the row and its log rows away together.
    TestDatabase db;
    TDM &dm = db.dm();
    const int id = addTest(dm, addGroup(dm), QStringLiteral("Старое"));
    const int events = count(dm, QStringLiteral("log_events"));
    dm.SetSqlLogin(QStringLiteral("editor"));
    const QString sql = Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), id);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    ds.setValue(0, QStringLiteral("name"), QStringLiteral("Новое"));
    dm.BeginTransaction();
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    // The save leaves the caller's transaction open, with its event visible inside it.
    QVERIFY(dm.InTransaction());
    QCOMPARE(count(dm, QStringLiteral("log_events")), events + 1);
    dm.RollbackTransaction();
    QCOMPARE(count(dm, QStringLiteral("log_events")), events);
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select name from test_cases where test_case_id = %d"), id).toString(),
             QStringLiteral("Старое"));
}

void TstChangeLog::postAllStampsAndLogsEveryRow()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const int test = addTest(dm, addGroup(dm), QStringLiteral("Тест"));
    // Three steps owned by 'creator' at kCreatedText, named 'Шаг 1' to 'Шаг 3'.
    for (int i = 1; i <= 3; ++i)
        dm.RunSQLFmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name, user_id, lu_time) "
                                    "values (%d, '%d', 'Шаг %d', 'creator', '%s')"),
                     test, i, i, kCreatedText);
    dm.SetSqlLogin(QStringLiteral("editor"));
    const QString sql =
        Fmt(QStringLiteral("select * from test_steps where test_case_id = %d order by test_step_id"), test);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    // Only the middle row is edited, and the current record is moved to it to check that saving
    // keeps it there.
    ds.setValue(1, QStringLiteral("name"), QStringLiteral("Шаг два"));
    ds.setRecNo(1);
    dm.PostAllWithLog(ds, sql, QStringLiteral("test_step_id"), QStringLiteral("test_steps"));
    QVERIFY(!ds.hasChanges());
    QCOMPARE(ds.recNo(), 1);

    // Every row, edited or not, gets an event with user_id and lu_time; the edited row also logs
    // name, first in column order.
    for (int r = 0; r < 3; ++r) {
        const int key = ds.value(r, QStringLiteral("test_step_id")).toInt();
        QStringList fields;
        for (const auto &d : details(dm, QStringLiteral("test_steps"), key))
            fields << d.first;
        QStringList expected{QStringLiteral("user_id"), QStringLiteral("lu_time")};
        if (r == 1)
            expected.prepend(QStringLiteral("name"));
        QCOMPARE(fields, expected);
        const QVariantList saved = dm.GetOneRecordFmt(
            QStringLiteral("select name, user_id, lu_time from test_steps where test_step_id = %d"), key);
        // Row r keeps its setup name 'Шаг r+1' unless it is the edited row 1.
        QCOMPARE(saved[0].toString(), r == 1 ? QStringLiteral("Шаг два") : QStringLiteral("Шаг %1").arg(r + 1));
        QCOMPARE(saved[1].toString(), QStringLiteral("editor"));
        QCOMPARE(TDM::LogValue(saved[2]).toString(), kNowText);
    }
}

void TstChangeLog::postAllKeepsLogWhenSendingFails()
{
    // Each row is logged in its own short transaction and the rows are sent
    // afterwards, all or nothing: a failed sending keeps the log rows.
    TestDatabase db;
    TDM &dm = db.dm();
    const int test = addTest(dm, addGroup(dm), QStringLiteral("Тест"));
    for (int i = 1; i <= 2; ++i)
        dm.RunSQLFmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name, user_id, lu_time) "
                                    "values (%d, '%d', 'Шаг', 'creator', '%s')"),
                     test, i, kCreatedText);
    // The trigger lets step 1 update but aborts the update of step 2.
    installFailure(db, QStringLiteral("create trigger fail_step before update on test_steps when new.step_no = '2' "
                                      "begin select raise(abort, 'no update'); end"));
    const int events = count(dm, QStringLiteral("log_events"));
    dm.SetSqlLogin(QStringLiteral("editor"));
    const QString sql = Fmt(QStringLiteral("select * from test_steps where test_case_id = %d"), test);
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    // Editing one row is enough for both rows to be saved, as postAllStampsAndLogsEveryRow shows.
    ds.setValue(0, QStringLiteral("name"), QStringLiteral("Новый"));
    QVERIFY_THROWS_EXCEPTION(DbError,
                             dm.PostAllWithLog(ds, sql, QStringLiteral("test_step_id"), QStringLiteral("test_steps")));
    // Both rows' events stay although sending failed; neither row changed owner, so the sending
    // was undone as a whole.
    QCOMPARE(count(dm, QStringLiteral("log_events")), events + 2);
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from test_steps where user_id = 'creator' and test_case_id = %d"),
                               test)
                 .toInt(),
             2);
    QVERIFY(!dm.InTransaction());
}

void TstChangeLog::writeStateEvent_data()
{
    // storedOld and storedNew are the state ids expected in the written row; written false means
    // the table stays empty.
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<int>("oldState");
    QTest::addColumn<int>("newState");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("storedOld");
    QTest::addColumn<int>("storedNew");

    // A real transition is written with its states even without a comment.
    QTest::newRow("transition") << false << 1 << 2 << "" << true << 1 << 2;
    QTest::newRow("transition with comment, group") << true << 2 << 1 << "Согласовано" << true << 2 << 1;
    // Old state 0 means no earlier state: with a comment a row is written, with -1 for both
    // states.
    QTest::newRow("first state with comment") << false << 0 << 2 << "It's fine" << true << -1 << -1;
    // Without a comment, a first state writes nothing.
    QTest::newRow("first state without comment") << false << 0 << 2 << "" << false << 0 << 0;
    // Same state and a comment of blanks only: nothing is written.
    QTest::newRow("same state, blank comment") << true << 2 << 2 << " \t " << false << 0 << 0;
    // Same state with a comment: written with -1 states, and the comment kept exactly, line break
    // and quotes included.
    QTest::newRow("same state, comment as typed") << false << 3 << 3 << "don't\r\nstop'); delete from users; --"
                                                  << true << -1 << -1;
}

void TstChangeLog::writeStateEvent()
{
    QFETCH(bool, isGroup);
    QFETCH(int, oldState);
    QFETCH(int, newState);
    QFETCH(QString, comment);
    QFETCH(bool, written);
    QFETCH(int, storedOld);
    QFETCH(int, storedNew);

    TestDatabase db;
    TDM &dm = db.dm();
    const int group = addGroup(dm);
    const int object = isGroup ? group : addTest(dm, group, QStringLiteral("Тест"));
    const QString table = isGroup ? QStringLiteral("test_case_tree_events") : QStringLiteral("test_case_events");
    const QString key = isGroup ? QStringLiteral("test_case_tree_id") : QStringLiteral("test_case_id");
    const int users = count(dm, QStringLiteral("users"));
    // An apostrophe in the login must reach user_id intact.
    dm.SetSqlLogin(QStringLiteral("o'reviewer"));

    dm.WriteStateEvent(isGroup, object, oldState, newState, comment);

    QCOMPARE(count(dm, table), written ? 1 : 0);
    // Only the table for the object's kind is written; the other kind's table stays empty.
    QCOMPARE(count(dm, isGroup ? QStringLiteral("test_case_events") : QStringLiteral("test_case_tree_events")), 0);
    // Writing an event adds no user row.
    QCOMPARE(count(dm, QStringLiteral("users")), users);
    if (!written)
        return;
    const QVariantList row = dm.GetOneRecordFmt(
        QStringLiteral("select %s, user_id, old_state_id, new_state_id, comment, lu_time from %s"), key, table);
    QCOMPARE(row[0].toInt(), object);
    QCOMPARE(row[1].toString(), QStringLiteral("o'reviewer"));
    QCOMPARE(row[2].toInt(), storedOld);
    QCOMPARE(row[3].toInt(), storedNew);
    // The comment is stored as typed, not trimmed.
    QCOMPARE(row[4].toString(), comment);
    QCOMPARE(TDM::LogValue(row[5]).toString(), kNowText);
}

QTEST_GUILESS_MAIN(TstChangeLog)
#include "tst_change_log.moc"
