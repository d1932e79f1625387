/*
 * These tests check the base installation on a fresh database: the version it records, its seeded
 * rows, its refusal to install over existing tables, and the unread-notes function the bug list
 * calls. Most other tests only inspect the static list returned by UpgradeSteps(). They check its
 * numbering, which steps carry a separate SQLite form, and that every server text translates and
 * holds no SQLite-only syntax. The last test runs the install and the full upgrade on SQL Server,
 * but only when VELMORA_TEST_MSSQL names a server. It points the global DM at its own data module
 * and clears it at the end.
 */
#include "schema_test_helpers.h"
#include "test_database.h"

#include "data/tsql_translator.h"
#include "data/velmora_exception.h"
#include "schema/install_scripts.h"
#include "schema/schema_installer.h"

#include <QTemporaryDir>
#include <QtTest>

// The base installation, the database function it provides, the shape of the step
// list (what the SQL Server path sends), and the whole upgrade on a real server
// when one is named.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void installWritesVersionOne();
    void installRefusesDatabaseWithTables();
    void unreadNotes_data();
    void unreadNotes();
    void stepNumbers();
    void everyStepHasServerText();
    void sqliteFormsWhereTranslationCannotCarry();
    void serverTextsTranslateWhereNoForm();
    void serverTextsAreServerDialect();
    void installScriptsCoverTheSameTables();
    void wholeUpgradeOnSqlServer();
};

void TestInstall::installWritesVersionOne()
{
    // dbVersion reads through DM, so the TestDatabase must leave DM serving this database.
    TestDatabase db(1);
    QCOMPARE(dbVersion(), QStringLiteral("1"));
    QCOMPARE(rowsOf(QStringLiteral("select description from sys_params where var_name = 'DBVERSION'")),
             QStringList{QStringLiteral("Версия БД")});
    // Each base table must report at least one column; a missing table gives an empty list and
    // fails with the table name.
    for (const QString &t : InstallScripts::baseTables())
        QVERIFY2(!columnsOf(db.connection(), t).isEmpty(), qPrintable(t));
    QCOMPARE(rowsOf(QStringLiteral("select name from test_case_states order by test_case_state_id")),
             QStringList({QStringLiteral("Draft"), QStringLiteral("Designed"), QStringLiteral("Ready"),
                          QStringLiteral("Commented"), QStringLiteral("To be fixed"), QStringLiteral("Working")}));
    QCOMPARE(countOf(QStringLiteral("select count(*) from bug_statuses")), 11);
    QCOMPARE(rowsOf(QStringLiteral("select login from users where user_id = 1")), QStringList{QStringLiteral("dbo")});
    // The installing login is registered once, beside "dbo".
    QCOMPARE(countOf(QStringLiteral("select count(*) from users")), DbConnection::osLogin() == QLatin1String("dbo") ? 1 : 2);
    // Identity keys go on after the seeded rows.
    DM->RunSQL(QStringLiteral("insert into bug_severities (caption, status) values ('Новое', 'A')"));
    // An identity of 6 shows the new key continues after the last seeded key instead of starting
    // again at 1.
    QCOMPARE(DM->LastIdentity(), 6);
}

void TestInstall::installRefusesDatabaseWithTables()
{
    TestDatabase db(1);
    // A version-1 database already has tables, so it is not empty and Install must throw.
    QVERIFY(!SchemaInstaller::IsEmpty(db.connection()));
    QVERIFY_THROWS_EXCEPTION(TVelmoraException, SchemaInstaller::Install(db.dm()));
    // After the refused install sys_params still holds its single row, so nothing was written
    // before the throw.
    QCOMPARE(countOf(QStringLiteral("select count(*) from sys_params")), 1);

    // A file that holds some other program's table is not empty either.
    QTemporaryDir dir;
    DbConnection c(QStringLiteral("foreign"));
    c.setSettings(ConnectionSettings{QStringLiteral("sqlite"), dir.filePath(QStringLiteral("f.sqlite")), {}});
    TDM dm(&c);
    c.open();
    // A new SQLite file with no tables counts as empty; one table of any name makes it non-empty.
    QVERIFY(SchemaInstaller::IsEmpty(c));
    nativeExec(c, QStringLiteral("create table notes (x int)"));
    QVERIFY(!SchemaInstaller::IsEmpty(c));
    QVERIFY_THROWS_EXCEPTION(TVelmoraException, SchemaInstaller::Install(dm));
}

void TestInstall::unreadNotes_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("readBy");
    QTest::addColumn<int>("expected");
    // notes: statuses of the notes of bug 1; readBy: user of a read mark per note
    // ("-" none). The question is asked for bug 1 and user 7.
    QTest::newRow("no notes") << QString() << QString() << 0;
    QTest::newRow("one unread") << QStringLiteral("A") << QStringLiteral("-") << 1;
    QTest::newRow("read by the user") << QStringLiteral("A") << QStringLiteral("7") << 0;
    QTest::newRow("read by someone else") << QStringLiteral("A") << QStringLiteral("8") << 1;
    QTest::newRow("deleted note does not count") << QStringLiteral("D") << QStringLiteral("-") << 0;
    // "N" makes the insert leave the status column out, so the note gets whatever the schema
    // supplies, and such a note still counts as unread.
    QTest::newRow("status not set counts") << QStringLiteral("N") << QStringLiteral("-") << 1;
    // The first note is read by user 7 and the second has no mark, so one is unread.
    QTest::newRow("one of two unread") << QStringLiteral("A,A") << QStringLiteral("7,-") << 1;
}

void TestInstall::unreadNotes()
{
    QFETCH(QString, notes);
    QFETCH(QString, readBy);
    QFETCH(int, expected);
    TestDatabase db;
    // A note of another bug never counts.
    DM->RunSQL(QStringLiteral("insert into bug_notes (bug_id, note, user_id, status) values (2, 'x', 1, 'A')"));
    // Splitting an empty string would give one empty element, so "no notes" is mapped to an empty
    // list and the loop inserts nothing.
    const QStringList statuses = notes.isEmpty() ? QStringList() : notes.split(QLatin1Char(','));
    const QStringList readers = readBy.split(QLatin1Char(','));
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == QLatin1String("N"))
            DM->RunSQL(QStringLiteral("insert into bug_notes (bug_id, note, user_id) values (1, 'n', 1)"));
        else
            DM->RunSQLFmt(QStringLiteral("insert into bug_notes (bug_id, note, user_id, status) values (1, 'n', 1, '%s')"),
                          statuses[i]);
        // The last identity is the note just inserted, so the read mark attaches to it.
        const int noteId = DM->LastIdentity();
        // A user id adds a read mark by that user; "-" leaves the note with no mark.
        if (readers.value(i) != QLatin1String("-"))
            DM->RunSQLFmt(QStringLiteral("insert into bug_read_notes (bug_note_id, user_id) values (%d, %d)"), noteId,
                          readers[i].toInt());
    }
    // The T-SQL name of the function, as the bug list calls it.
    QCOMPARE(countOf(QStringLiteral("select dbo.sp_has_unread_notes(1, 7)")), expected);
}

void TestInstall::stepNumbers()
{
    QList<int> numbers;
    for (const UpgradeStep &s : UpgradeSteps())
        numbers << s.number;
    QList<int> expected;
    // Steps run from 2 to 44 with 9, 32 and 39 absent, which is 43 numbers less 3, so 40 steps.
    for (int n = 2; n <= 44; ++n)
        if (n != 9 && n != 32 && n != 39)
            expected << n;
    QCOMPARE(numbers, expected);
    QCOMPARE(LatestSchemaVersion(), 44);
    for (const UpgradeStep &s : UpgradeSteps())
        QCOMPARE(s.writesVersionInside(), s.number >= 41);
}

void TestInstall::everyStepHasServerText()
{
    for (const UpgradeStep &s : UpgradeSteps()) {
        // Step 18 is the only step allowed no actions; for any other step an empty list fails with
        // the step number.
        if (s.number == 18)
            QVERIFY(s.actions.isEmpty());
        else
            QVERIFY2(!s.actions.isEmpty(), qPrintable(QString::number(s.number)));
        for (const UpgradeAction &a : s.actions) {
            // A Sql action needs non-blank T-SQL, and a Code action needs a callable set.
            if (a.kind == UpgradeAction::Sql)
                QVERIFY2(!a.tsql.trimmed().isEmpty(), qPrintable(QString::number(s.number)));
            if (a.kind == UpgradeAction::Code)
                QVERIFY(bool(a.code));
        }
    }
}

void TestInstall::sqliteFormsWhereTranslationCannotCarry()
{
    // Foreign keys added to existing tables, rebuilds of referenced tables and the
    // server-only procedure.
    QList<int> withForm;
    for (const UpgradeStep &s : UpgradeSteps())
        if (s.hasSqliteForm())
            withForm << s.number;
    // Twelve steps carry a SQLite form.
    QCOMPARE(withForm, QList<int>({6, 7, 8, 17, 19, 21, 25, 26, 28, 35, 36, 40}));
    for (const UpgradeStep &s : UpgradeSteps())
        QCOMPARE(s.sqliteForeignKeysOff, s.number == 26 || s.number == 28);
}

void TestInstall::serverTextsTranslateWhereNoForm()
{
    for (const UpgradeStep &s : UpgradeSteps()) {
        for (const UpgradeAction &a : s.actions) {
            // Actions with a SQLite form are skipped here, since their T-SQL is not translated for
            // SQLite; every other Sql action must translate.
            if (a.kind != UpgradeAction::Sql || a.sqliteForm)
                continue;
            // A translation error becomes a failure that names the step and carries the
            // translator's message, and QFAIL stops the test at the first bad text.
            try {
                QVERIFY(!TsqlTranslator::translateUncached(a.tsql).isEmpty());
            } catch (const TsqlTranslationError &e) {
                QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(s.number).arg(e.message())));
            }
        }
    }
}

void TestInstall::serverTextsAreServerDialect()
{
    // Nothing of SQLite's own dialect may reach the server.
    const QStringList sqliteOnly{QStringLiteral("autoincrement"), QStringLiteral("VNOCASE"),
                                 QStringLiteral("pragma"), QStringLiteral("rename to")};
    auto check = [&](const QString &text, const QString &where) {
        for (const QString &w : sqliteOnly)
            QVERIFY2(!text.contains(w, Qt::CaseInsensitive), qPrintable(where + QStringLiteral(": ") + w));
    };
    for (const UpgradeStep &s : UpgradeSteps())
        for (const UpgradeAction &a : s.actions)
            check(a.tsql, QStringLiteral("step %1").arg(s.number));
    for (const QString &b : InstallScripts::msSqlBatches())
        check(b, QStringLiteral("install"));
    // A routine must be alone in its batch on the server.
    int routines = 0;
    for (const QString &b : InstallScripts::msSqlBatches())
        if (b.startsWith(QLatin1String("CREATE FUNCTION")) || b.startsWith(QLatin1String("CREATE PROCEDURE")))
            ++routines;
    QCOMPARE(routines, 2);
}

void TestInstall::installScriptsCoverTheSameTables()
{
    for (const QString &t : InstallScripts::baseTables()) {
        const QString serverCreate = QStringLiteral("CREATE TABLE dbo.%1 (").arg(t);
        // Only the first server batch is searched, so every base table must be created there; the
        // SQLite script has to match the lowercase form "create table name (" without the dbo
        // prefix.
        QVERIFY2(InstallScripts::msSqlBatches().first().contains(serverCreate), qPrintable(t));
        QVERIFY2(InstallScripts::sqliteScript().contains(QStringLiteral("create table %1 (").arg(t)), qPrintable(t));
    }
}

void TestInstall::wholeUpgradeOnSqlServer()
{
    const QString odbc = qEnvironmentVariable("VELMORA_TEST_MSSQL");
    // An unset or empty variable skips the test instead of failing it.
    if (odbc.isEmpty())
        QSKIP("No SQL Server to test against: VELMORA_TEST_MSSQL holds no ODBC connection string");
    // The database named must be empty: the installation refuses any other.
    DbConnection c(QStringLiteral("mssql_schema"));
    c.setSettings(ConnectionSettings{QStringLiteral("mssql"), QStringLiteral("from-odbc-string"), {}});
    // The connection to the server comes from the ODBC string set here.
    c.setOdbcString(odbc);
    TDM dm(&c);
    // DM is the global the helpers read through; it is pointed at this module for the test and
    // cleared at the end.
    DM = &dm;
    ScriptedInteraction ui;
    ScopedInteraction scope(&ui);
    c.open();
    if (!SchemaInstaller::IsEmpty(c))
        QSKIP("The SQL Server database named by VELMORA_TEST_MSSQL is not empty");
    SchemaInstaller::Install(dm);
    RecordingObserver observer;
    // Forty steps take the schema from version 1 to 44, one for each number from 2 to 44 except 9,
    // 32 and 39.
    QCOMPARE(UpgradeSchema(dm, &observer), 40);
    QCOMPARE(dbVersion(), QStringLiteral("44"));
    // The upgrade must finish without leaving any message in ui.messages.
    QVERIFY(ui.messages.isEmpty());
    QCOMPARE(countOf(QStringLiteral("select count(*) from bug_actions")), 11);
    QCOMPARE(countOf(QStringLiteral("select count(*) from bug_actions_old_stat")), 16);
    // The expected total is written as three parts, 36 + 1 + 16, which makes 53 rows.
    QCOMPARE(countOf(QStringLiteral("select count(*) from user_role_perm")), 36 + 1 + 16);
    // A freshly installed database has no notes, so user 1 has nothing unread on bug 1.
    QCOMPARE(countOf(QStringLiteral("select dbo.sp_has_unread_notes(1, 1)")), 0);
    // Cleared because dm is destroyed when the test returns, and DM must not keep pointing at it.
    DM = nullptr;
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
