// The change history of a record: creator and last editor recovered from the log
// written by real saves, the system-field filter, and the viewer window.

#include "test_database.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"
#include "security/log_viewer_window.h"
#include "security/record_history.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Tests how the change history of a test-case record is built from the log that audited saves
// write. Each test builds a group, a test and a step in a fresh database. It then saves columns
// through `PostWithLog` under a fixed clock and login, loads the history with `RecordHistory` or
// the viewer window, and checks the creator, the last editor, the system-field filter, value
// formatting and the grid. The clock is shared global state, so `save` sets it before each post
// and `cleanup` clears it after each test function.
const QString kCreated = QStringLiteral("2020-01-02 03:04:05");

// Parses the same "yyyy-MM-dd HH:mm:ss" form the tests compare against; text in any other form
// yields an invalid `QDateTime`.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A test created by "creator" at kCreated with one step.
struct Record
{
    // Ids of the three inserted rows, each read through `LastIdentity` right after its own insert.
    int group = 0;
    int test = 0;
    int step = 0;

    // Inserts the group, then the test, then the step, in that order, because each needs the id of
    // the one before. The test carries `kCreated` while the step carries an older time, so a
    // history that wrongly read the step's values would report 2019-06-07 as the creation time.
    explicit Record(TDM &dm)
    {
        dm.RunSQL(QStringLiteral("insert into test_case_tree (number, name) values ('1', 'Группа')"));
        group = dm.LastIdentity();
        dm.RunSQLFmt(QStringLiteral("insert into test_cases (test_case_tree_id, test_no, name, user_id, lu_time) "
                                    "values (%d, '1', 'Тест', 'creator', '%s')"),
                     group, kCreated);
        test = dm.LastIdentity();
        dm.RunSQLFmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name, user_id, lu_time) "
                                    "values (%d, '1', 'Шаг', 'creator', '2019-06-07 08:09:10')"),
                     test);
        step = dm.LastIdentity();
    }

    // Any table name other than "test_cases" selects the step row.
    QString sql(const QString &table) const
    {
        return table == QLatin1String("test_cases")
            ? Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), test)
            : Fmt(QStringLiteral("select * from test_steps where test_step_id = %d"), step);
    }

    // One save of a column by a user at a time, through the audited save.
    void save(TDM &dm, const QString &table, const QString &login, const QString &time, const QString &name) const
    {
        // The clock is fixed and the login set before posting so that the logged time and user are
        // exactly the given ones.
        Clock::setFixed(at(time));
        dm.SetSqlLogin(login);
        ClientDataSet ds;
        // The row is loaded fresh, and row 0 is the single row its key selects, so only the name
        // differs from what is stored.
        dm.LoadDataSet(ds, sql(table));
        ds.setValue(0, QStringLiteral("name"), name);
        // The key column passed must match the table, or the log lines would point at the wrong
        // key.
        dm.PostWithLog(ds, sql(table), false,
                       table == QLatin1String("test_cases") ? QStringLiteral("test_case_id") : QStringLiteral("test_step_id"),
                       table);
    }

    // The history the test editor asks for: the test together with its steps.
    QString testWithStepsSql() const
    {
        // Joins the test's own log lines with those of every step whose `test_case_id` is the
        // test, matching each step line through `test_steps`.
        return Fmt(QStringLiteral("select e.*, d.* from log_events e, log_event_dtl d  where e.log_event_id = d.log_event_id    and e.table_name = '%s' and e.table_key = %d "),
                   QStringLiteral("test_cases"), test)
            + QStringLiteral(" UNION ALL ")
            + Fmt(QStringLiteral("select e.*, d.* from log_events e, log_event_dtl d, test_steps st  where e.log_event_id = d.log_event_id    and e.table_name = '%s' and e.table_key = st.test_step_id    and st.test_case_id = %d "),
                  QStringLiteral("test_steps"), test);
    }
};

} // namespace

class TstRecordHistory : public QObject
{
    Q_OBJECT

private slots:
    // Clears the fixed time after every test function so that one test's clock does not leak into
    // the next.
    void cleanup() { Clock::setFixed(QDateTime()); }

    void creatorAndLastEditor_data();
    void creatorAndLastEditor();
    void creatorIgnoresOtherTables();
    void hideSystemFields();
    void unsavedRecordHasNoHistory();
    void valuesAsFormattedText_data();
    void valuesAsFormattedText();
    void viewerWindow();
};

void TstRecordHistory::creatorAndLastEditor_data()
{
    // saves: "login@time" separated by blanks, oldest first
    QTest::addColumn<QString>("saves");
    QTest::addColumn<QString>("insertUser");
    QTest::addColumn<QString>("insertTime");
    QTest::addColumn<QString>("updateUser");
    QTest::addColumn<QString>("updateTime");

    // With no saves, both creator and last editor are expected to be the inserted `user_id` and
    // `lu_time`.
    QTest::newRow("never changed") << "" << "creator" << kCreated << "creator" << kCreated;
    QTest::newRow("changed once") << "anna@2021-03-04T10:00:00" << "creator" << kCreated << "anna"
                                  << "2021-03-04 10:00:00";
    // With two editors the later save decides the last editor; the creator stays the inserted
    // user.
    QTest::newRow("changed by two users") << "anna@2021-03-04T10:00:00 boris@2022-05-06T11:30:15" << "creator"
                                          << kCreated << "boris" << "2022-05-06 11:30:15";
    // The creator's own first save logs no user change: the creator is found in
    // the old user of the next one.
    QTest::newRow("creator edits first") << "creator@2021-01-01T09:00:00 boris@2022-05-06T11:30:15" << "creator"
                                         << kCreated << "boris" << "2022-05-06 11:30:15";
    // Here the editor is still "creator", but the update time moves to the creator's own save.
    QTest::newRow("only the creator edits") << "creator@2021-01-01T09:00:00" << "creator" << kCreated << "creator"
                                            << "2021-01-01 09:00:00";
}

void TstRecordHistory::creatorAndLastEditor()
{
    QFETCH(QString, saves);
    QFETCH(QString, insertUser);
    QFETCH(QString, insertTime);
    QFETCH(QString, updateUser);
    QFETCH(QString, updateTime);

    TestDatabase db;
    TDM &dm = db.dm();
    const Record rec(dm);
    int n = 0;
    // Each entry such as "anna@2021-03-04T10:00:00" becomes the login "anna" and the time
    // "2021-03-04 10:00:00". The numbered names ("Имя 1", "Имя 2") make every save change the name
    // column.
    for (const QString &s : saves.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QStringList parts = s.split(QLatin1Char('@'));
        rec.save(dm, QStringLiteral("test_cases"), parts[0], parts[1].replace(QLatin1Char('T'), QLatin1Char(' ')),
                 QStringLiteral("Имя %1").arg(++n));
    }

    // Reloaded after all saves so the record holds the latest `user_id` and `lu_time`.
    ClientDataSet record;
    dm.LoadDataSet(record, rec.sql(QStringLiteral("test_cases")));
    RecordHistory history;
    history.Load(dm, RecordHistory::RecordSql(QStringLiteral("test_cases"), rec.test), QStringLiteral("test_cases"), record);
    QCOMPARE(history.insertUser(), insertUser);
    QCOMPARE(history.insertTime(), insertTime);
    QCOMPARE(history.updateUser(), updateUser);
    QCOMPARE(history.updateTime(), updateTime);
    // name, user_id (when the user changed) and lu_time per save
    QVERIFY(history.lines().rowCount() >= 2 * n);
}

void TstRecordHistory::creatorIgnoresOtherTables()
{
    // In the test editor's history the steps' lines come first; their old values
    // say nothing about the test's creation.
    TestDatabase db;
    TDM &dm = db.dm();
    const Record rec(dm);
    rec.save(dm, QStringLiteral("test_steps"), QStringLiteral("stepper"), QStringLiteral("2021-02-02 02:02:02"),
             QStringLiteral("Шаг 1"));
    rec.save(dm, QStringLiteral("test_cases"), QStringLiteral("anna"), QStringLiteral("2021-03-03 03:03:03"),
             QStringLiteral("Тест 1"));

    ClientDataSet record;
    dm.LoadDataSet(record, rec.sql(QStringLiteral("test_cases")));
    RecordHistory history;
    // "order by 1" sorts the union by its first column. Because the step was saved first, its
    // lines come first, and the next line checks that.
    history.Load(dm, rec.testWithStepsSql() + QStringLiteral(" order by 1"), QStringLiteral("test_cases"), record);
    QCOMPARE(history.lines().value(0, QStringLiteral("table_name")).toString().trimmed(), QStringLiteral("test_steps"));
    // Although the step lines come first and also name "creator", the creation time must come from
    // the test's lines: `kCreated`, not the step's 2019 time.
    QCOMPARE(history.insertUser(), QStringLiteral("creator"));
    QCOMPARE(history.insertTime(), kCreated);
    QCOMPARE(history.updateUser(), QStringLiteral("anna"));
}

void TstRecordHistory::hideSystemFields()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const Record rec(dm);
    rec.save(dm, QStringLiteral("test_cases"), QStringLiteral("anna"), QStringLiteral("2021-03-03 03:03:03"),
             QStringLiteral("Тест 1"));
    // Plain SQL writes no log lines, so the version seen as old in the next audited save is 5.
    dm.RunSQLFmt(QStringLiteral("update test_cases set version = 5 where test_case_id = %d"), rec.test);
    {
        Clock::setFixed(at(QStringLiteral("2021-04-04 04:04:04")));
        ClientDataSet ds;
        dm.LoadDataSet(ds, rec.sql(QStringLiteral("test_cases")));
        // This save changes `version` from 5 to 6 and `description`, but not `name` or the login,
        // which stays "anna".
        ds.setValue(0, QStringLiteral("version"), 6);
        ds.setValue(0, QStringLiteral("description"), QStringLiteral("{\\rtf1 Новое}"));
        dm.PostWithLog(ds, rec.sql(QStringLiteral("test_cases")), false, QStringLiteral("test_case_id"),
                       QStringLiteral("test_cases"));
    }
    ClientDataSet record;
    dm.LoadDataSet(record, rec.sql(QStringLiteral("test_cases")));
    RecordHistory history;
    history.Load(dm, RecordHistory::RecordSql(QStringLiteral("test_cases"), rec.test), QStringLiteral("test_cases"), record);

    QStringList all, shown;
    for (int line = 0; line < history.lines().rowCount(); ++line) {
        const QString field = history.CellText(line, QStringLiteral("field_name"));
        if (history.IsLineShown(line, false))
            all << field;
        if (history.IsLineShown(line, true))
            shown << field;
    }
    // The first save logs name, `user_id` and `lu_time`. The second logs description, version and
    // `lu_time`, but no `user_id`, because the login did not change.
    QCOMPARE(all, (QStringList{QStringLiteral("name"), QStringLiteral("user_id"), QStringLiteral("lu_time"),
                               QStringLiteral("description"), QStringLiteral("version"), QStringLiteral("lu_time")}));
    // The filter hides `user_id` and `lu_time` but keeps `version`.
    QCOMPARE(shown, (QStringList{QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("version")}));
}

void TstRecordHistory::unsavedRecordHasNoHistory()
{
    TestDatabase db;
    ClientDataSet ds;
    // "1 = 2" gives an empty result that still has the table's columns, so `appendRow` adds a row
    // that was never stored.
    db.dm().LoadDataSet(ds, QStringLiteral("select * from test_cases where 1 = 2"));
    ds.appendRow();
    try {
        // Key 0 with the unsaved row must raise `mErrorException` instead of opening a window.
        TLogEventDtlViewF::ShowRecordHistory(QStringLiteral("test_cases"), 0, ds);
        QFAIL("the history of an unsaved row was shown");
    } catch (const mErrorException &e) {
        QCOMPARE(e.message(), QStringLiteral("История изменений не доступна, запись еще не сохранена в БД!"));
    }
}

void TstRecordHistory::valuesAsFormattedText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");

    QTest::newRow("null") << QVariant() << QString() << false;
    // Text with '<' and an apostrophe must come out literally, not read as markup.
    QTest::newRow("plain") << QVariant(QStringLiteral("It's 5 < 6")) << QStringLiteral("It's 5 < 6") << false;
    // RTF is expected to be rendered: control words are dropped and the bold group becomes bold
    // text.
    QTest::newRow("rtf") << QVariant(QStringLiteral("{\\rtf1\\ansi {\\b Жирный} текст}")) << QStringLiteral("Жирный текст")
                         << true;
    QTest::newRow("logged time") << QVariant(QStringLiteral("2021-03-03 03:03:03")) << QStringLiteral("2021-03-03 03:03:03")
                                 << false;
}

void TstRecordHistory::valuesAsFormattedText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QTextDocument document;
    // Text already in the document checks that `FormatValue` replaces the content; for a null
    // value the document must end up empty.
    document.setPlainText(QStringLiteral("left over"));
    RecordHistory::FormatValue(&document, value);
    QCOMPARE(document.toPlainText(), text);
    if (bold)
        QCOMPARE(document.begin().begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
}

void TstRecordHistory::viewerWindow()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const Record rec(dm);
    rec.save(dm, QStringLiteral("test_cases"), QStringLiteral("anna"), QStringLiteral("2021-03-03 03:03:03"),
             QStringLiteral("{\\rtf1 Тест 1}"));
    ClientDataSet record;
    dm.LoadDataSet(record, rec.sql(QStringLiteral("test_cases")));

    TLogEventDtlViewF window;
    window.LoadHistory(dm, RecordHistory::RecordSql(QStringLiteral("test_cases"), rec.test), QStringLiteral("test_cases"),
                       record);
    QCOMPARE(window.windowTitle(), QStringLiteral("Просмотр изменений"));
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("edInsertUser"))->text(), QStringLiteral("creator"));
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("edInsertTime"))->text(), kCreated);
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("edUpdateUser"))->text(), QStringLiteral("anna"));
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("edUpdateTime"))->text(), QStringLiteral("2021-03-03 03:03:03"));

    auto *grid = window.findChild<QTreeWidget *>(QStringLiteral("grdSteps"));
    auto *hide = window.findChild<QCheckBox *>(QStringLiteral("cbHideSysFld"));
    QVERIFY(grid && hide);
    // The column index is taken from `ShownColumns`, so the test follows the grid's column order.
    const int nameColumn = int(RecordHistory::ShownColumns().indexOf(QStringLiteral("field_name")));
    auto visibleFields = [&] {
        QStringList out;
        for (int i = 0; i < grid->topLevelItemCount(); ++i)
            if (!grid->topLevelItem(i)->isHidden())
                out << grid->topLevelItem(i)->text(nameColumn);
        return out;
    };
    QCOMPARE(visibleFields(), (QStringList{QStringLiteral("name"), QStringLiteral("user_id"), QStringLiteral("lu_time")}));
    // After loading, the first line is expected to be the current item.
    QCOMPARE(grid->currentItem(), grid->topLevelItem(0));
    hide->setChecked(true);
    // With the box checked, only "name" remains visible of the three lines.
    QCOMPARE(visibleFields(), QStringList{QStringLiteral("name")});
    hide->setChecked(false);
    // Unchecking restores all three lines.
    QCOMPARE(visibleFields().size(), 3);

    // Under each line its old and new value, formatted.
    QCOMPARE(grid->topLevelItem(0)->childCount(), 1);
    // The old value is the constructor's "Тест"; the new RTF "{\rtf1 Тест 1}" is rendered as plain
    // "Тест 1".
    QCOMPARE(window.OldDocument(0)->toPlainText(), QStringLiteral("Тест"));
    QCOMPARE(window.NewDocument(0)->toPlainText(), QStringLiteral("Тест 1"));
    window.resize(800, 500);
    window.show();
    // Geometry is only meaningful once the window is exposed, so the wait comes before
    // `visualItemRect`.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect preview = grid->visualItemRect(grid->topLevelItem(0)->child(0));
    // The preview row must be at least three text lines tall and wider than the first column, so
    // it spans more than one column.
    QVERIFY(preview.height() >= 3 * grid->fontMetrics().lineSpacing());
    QVERIFY(preview.width() > grid->columnWidth(0));
}

QTEST_MAIN(TstRecordHistory)
#include "tst_record_history.moc"
