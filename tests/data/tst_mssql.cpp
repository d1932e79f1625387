/*
 * Integration tests that drive DbConnection and the TDM data module against a live SQL Server over
 * ODBC. initTestCase opens the shared connection, checks that it reports the MsSql backend and
 * recreates the velmora_probe table. The test slots then run in declaration order over that one
 * table, so later checks rely on rows that earlier ones left. cleanupTestCase drops the table if
 * the connection is still open.
 */
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QtTest>

// Runs against a real SQL Server when VELMORA_TEST_MSSQL holds an ODBC connection
// string (FreeTDS); the database it names must allow creating tables.
class TestMsSql : public QObject
{
    Q_OBJECT

    std::unique_ptr<DbConnection> m_conn;
    // Built over m_conn's raw pointer and declared after it, so it is destroyed first.
    std::unique_ptr<TDM> m_dm;

private slots:
    void initTestCase()
    {
        const QString odbc = qEnvironmentVariable("VELMORA_TEST_MSSQL");
        // A QSKIP inside initTestCase skips every test of the class, so an unset variable leaves
        // the suite passing without touching a server.
        if (odbc.isEmpty())
            QSKIP("SQL Server integration suite skipped: VELMORA_TEST_MSSQL holds no ODBC connection string");
        m_conn = std::make_unique<DbConnection>(QStringLiteral("mssql"));
        m_conn->setSettings(ConnectionSettings{QStringLiteral("mssql"), QStringLiteral("from-odbc-string"), {}});
        // The full ODBC string from the environment is handed over as it is.
        m_conn->setOdbcString(odbc);
        m_dm = std::make_unique<TDM>(m_conn.get());
        m_conn->open();
        QCOMPARE(m_conn->backend(), DbConnection::Backend::MsSql);
        // Dropping a table left by an earlier run lets the create succeed and restarts the
        // identity at 1, which rowCountBeforeTheResultSet expects.
        m_conn->execute(QStringLiteral("if object_id('velmora_probe') is not null drop table velmora_probe"));
        m_conn->execute(QStringLiteral(
            "create table velmora_probe (probe_id int identity primary key, name varchar(50), memo text, d datetime)"));
    }

    void cleanupTestCase()
    {
        if (m_conn && m_conn->isOpen())
            m_conn->execute(QStringLiteral("drop table velmora_probe"));
    }

    void rowCountBeforeTheResultSet()
    {
        ClientDataSet ds;
        // This is one batch: the insert yields a rows-affected count before the select's result
        // set, and query must pass over that count to fill ds with the row.
        m_conn->query(QStringLiteral("insert into velmora_probe (name, d) values ('Ошибка  ', '2026-01-02 03:04:05') "
                                     "select name, d from velmora_probe"),
                      ds);
        QCOMPARE(ds.rowCount(), 1);
        // The value was stored with two trailing spaces, and FieldText is expected to return it
        // without them.
        QCOMPARE(ds.FieldText(QStringLiteral("name")), QStringLiteral("Ошибка"));
        QCOMPARE(ds.FieldValue(QStringLiteral("d")).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        // This is the first row of a freshly created identity column.
        QCOMPARE(m_dm->LastIdentity(), 1);
    }

    void caseInsensitiveAndLongTexts()
    {
        // The upper-case literal matches the mixed-case row only under a case-insensitive
        // collation.
        QCOMPARE(m_dm->GetOneValue(QStringLiteral("select count(*) from velmora_probe where name = 'ОШИБКА'")).toInt(), 1);
        const QString longText(100000, QLatin1Char('x'));
        // A 100000-character literal goes through %s formatting into the text column and must come
        // back at full length.
        m_dm->RunSQLFmt(QStringLiteral("update velmora_probe set memo = '%s'"), longText);
        QCOMPARE(m_dm->GetOneValue(QStringLiteral("select memo from velmora_probe")).toString().size(), longText.size());
    }

    void applyAndNestedTransactions()
    {
        ClientDataSet ds;
        m_dm->LoadDataSet(ds, QStringLiteral("select * from velmora_probe"));
        ds.setValue(ds.appendRow(), QStringLiteral("name"), QStringLiteral("O'Brien -- '; drop table users"));
        m_dm->BeginTransaction();
        m_dm->BeginTransaction();
        m_dm->ApplyDataSet(ds, QStringLiteral("select * from velmora_probe"));
        // Rolling back the inner level must discard the applied row even though the outer level
        // then commits, so the count stays 1.
        m_dm->RollbackTransaction();
        m_dm->CommitTransaction();
        QCOMPARE(m_dm->GetOneValue(QStringLiteral("select count(*) from velmora_probe")).toInt(), 1);
        m_dm->LoadDataSet(ds, QStringLiteral("select * from velmora_probe"));
        ds.setValue(ds.appendRow(), QStringLiteral("name"), QStringLiteral("O'Brien -- '; drop table users"));
        m_dm->ApplyDataSet(ds, QStringLiteral("select * from velmora_probe"));
        // probe_id > 1 picks the newly applied row whatever identity the rolled-back insert used,
        // and the quotes and comment marks must come back intact.
        QCOMPARE(m_dm->GetOneValue(QStringLiteral("select name from velmora_probe where probe_id > 1")).toString(),
                 QStringLiteral("O'Brien -- '; drop table users"));
    }

    void driverTextPassesUnchanged()
    {
        try {
            m_dm->RunSQL(QStringLiteral("select * from no_such_table_here"));
            QFAIL("no error");
        } catch (const DbError &e) {
            // The server's message naming the missing table reaches DbError unchanged.
            QVERIFY2(e.message().contains(QStringLiteral("no_such_table_here")), qPrintable(e.message()));
        }
    }

    // The session is killed from a second connection, as an administrator or a
    // server restart would end it: the next statement reports the program's
    // connection error, and after the reopen the connection works again.
    void killedSessionIsReopened()
    {
        // @@SPID is this connection's session id, which the second connection kills.
        const int spid = m_dm->GetOneValue(QStringLiteral("select @@SPID")).toInt();
        {
            DbConnection killer(QStringLiteral("mssql-killer"));
            killer.setSettings(m_conn->settings());
            killer.setOdbcString(qEnvironmentVariable("VELMORA_TEST_MSSQL"));
            killer.open();
            killer.execute(QStringLiteral("kill %1").arg(spid));
        }
        try {
            m_dm->RunSQL(QStringLiteral("select count(*) from velmora_probe"));
            QFAIL("the killed session still answered");
        } catch (const DbError &e) {
            // A killed session yields the program's fixed connection error text instead of the
            // driver's message.
            QCOMPARE(e.message(), QStringLiteral("Ошибка подключения"));
        }
        // What the application's error hook does with that error.
        m_conn->close();
        m_conn->open();
        QVERIFY(m_dm->GetOneValue(QStringLiteral("select @@SPID")).toInt() > 0);
        // The table survived the kill and still holds the rows left by earlier tests.
        QVERIFY(m_dm->GetOneValue(QStringLiteral("select count(*) from velmora_probe")).toInt() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestMsSql)
#include "tst_mssql.moc"
