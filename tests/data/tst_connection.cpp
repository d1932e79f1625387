#include "data/db_connection.h"
#include "data/odbc_diagnostics.h"
#include "data/velmora_exception.h"
#include "tds_login_stand_in.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

class TestConnection : public QObject
{
    Q_OBJECT

    static ConnectionSettings embedded(const QString &path)
    {
        // A server of "sqlite" marks the settings as embedded, the database slot carries the file
        // path, and the login slot stays empty.
        return ConnectionSettings{QStringLiteral("sqlite"), path, {}};
    }
    // Returns the message of the DbError thrown by open(), or an empty string when open succeeds;
    // exceptions of any other type pass through to the test.
    static QString openError(const QString &path, int busyMs = 200)
    {
        DbConnection c(QStringLiteral("probe"));
        // The short default wait keeps the locked-file case from blocking long before open gives
        // up.
        c.setBusyTimeout(busyMs);
        c.setSettings(embedded(path));
        try {
            c.open();
        } catch (const DbError &e) {
            return e.message();
        }
        // An empty result means open succeeded, and the callers' startsWith checks then fail and
        // print the empty text.
        return QString();
    }

private slots:
    void newFileIsCreatedInWal()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.sqlite"));
        DbConnection c;
        c.setSettings(embedded(path));
        c.open();
        QVERIFY(QFile::exists(path));
        QSqlQuery q(c.database());
        QVERIFY(q.exec(QStringLiteral("pragma journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }

    // A file that is not SQLite must be refused with a message that names its path, and the
    // attempt to open it must not rewrite it.
    void foreignFileIsReportedAndKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A zero-length file would be a valid new database to SQLite, so the text is repeated to
        // 8600 bytes (43 bytes times 200).
        const QByteArray junk = QByteArray("This is a plain text file, not a database.\n").repeated(200);
        file.write(junk);
        file.close();
        const QString err = openError(path);
        QVERIFY2(err.startsWith(QStringLiteral("Файл не является базой данных SQLite или повреждён")), qPrintable(err));
        QVERIFY(err.contains(path));
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), junk); // never overwritten
    }

    // A database that can only be read, inside a folder that cannot be written, must be refused
    // with the read-only message.
    void readOnlyFile()
    {
        if (geteuid() == 0)
            QSKIP("root may write to read-only files; the check needs an ordinary user");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ro.sqlite"));
        {
            DbConnection c(QStringLiteral("maker"));
            c.setSettings(embedded(path));
            c.open();
            c.execute(QStringLiteral("create table t (x int)"));
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        // The folder loses its write bit as well, so SQLite cannot create its side files next to
        // the database.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString err = openError(path);
        // Write access is restored before the check, so QTemporaryDir can still remove the folder
        // even if the QVERIFY2 below fails and returns early.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(err.startsWith(QStringLiteral("База данных доступна только для чтения")), qPrintable(err));
    }

    // A raw SQLite handle holds an exclusive lock with an open write transaction, so open() must
    // fail with the busy message once the short wait runs out.
    void lockedByAnotherWriter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.sqlite"));
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        // Exclusive locking mode plus "begin exclusive" and an insert keeps the lock held until
        // rollback; the table is created first so that the insert has a target.
        QCOMPARE(sqlite3_exec(other, "create table t (x int); pragma locking_mode = exclusive; begin exclusive; "
                                     "insert into t values (1);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        const QString err = openError(path);
        // The lock is released and the handle closed before the verification, so a failed check
        // cannot leave the file locked.
        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY2(err.startsWith(QStringLiteral("База данных занята другим процессом")), qPrintable(err));
    }

    // Both connections open the same file. While a holds an uncommitted insert, b still reads the
    // last committed count, 0, and reads 1 after the commit.
    void twoConnectionsShareAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
        DbConnection a(QStringLiteral("a")), b(QStringLiteral("b"));
        a.setSettings(embedded(path));
        b.setSettings(embedded(path));
        a.open();
        b.open();
        a.execute(QStringLiteral("create table t (x int)"));
        a.beginTransaction();
        a.execute(QStringLiteral("insert into t values (1)"));
        ClientDataSet ds;
        b.query(QStringLiteral("select count(*) as n from t"), ds); // readers are not blocked by the writer
        QCOMPARE(ds.FieldInt(QStringLiteral("n")), 0);
        a.commitTransaction();
        // The same ds is filled again, so the second count replaces the first.
        b.query(QStringLiteral("select count(*) as n from t"), ds);
        QCOMPARE(ds.FieldInt(QStringLiteral("n")), 1);
    }

    // Each row gives a server text, the host, instance and port that splitServer should extract,
    // and a fragment the ODBC string must contain; a port of 0 means no port was given.
    void serverNames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("odbcServer"); // SERVER= and PORT= as sent to the driver
        // Without a port the instance stays in SERVER with its backslash; the fragment runs on
        // into DATABASE, which shows that no PORT attribute sits between them.
        QTest::newRow("instance") << "MYHOST\\SQLEXPRESS" << "MYHOST" << "SQLEXPRESS" << 0 << "SERVER=MYHOST\\SQLEXPRESS;DATABASE";
        QTest::newRow("port after comma") << "db1,1500" << "db1" << "" << 1500 << "SERVER=db1;PORT=1500;";
        // splitServer still returns the instance, but only the port reaches the driver.
        QTest::newRow("instance and port: the port wins")
            << "host\\INSTANCE,1433" << "host" << "INSTANCE" << 1433 << "SERVER=host;PORT=1433;";
        QTest::newRow("blanks around the comma") << "host\\INST , 1444" << "host" << "INST" << 1444 << "SERVER=host;PORT=1444;";
        QTest::newRow("host:port") << "db1:1501" << "db1" << "" << 1501 << "SERVER=db1;PORT=1501;";
        QTest::newRow("local dot") << ".\\SQLEXPRESS" << "127.0.0.1" << "SQLEXPRESS" << 0 << "SERVER=127.0.0.1\\SQLEXPRESS;";
    }
    void serverNames()
    {
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(QString, instance);
        QFETCH(int, port);
        QFETCH(QString, odbcServer);
        QString h, i;
        // p starts at -1, so a splitServer that left it untouched would fail the rows that expect
        // 0.
        int p = -1;
        ConnectionSettings::splitServer(server, &h, &i, &p);
        QCOMPARE(h, host);
        QCOMPARE(i, instance);
        QCOMPARE(p, port);
        const QString odbc = ConnectionSettings{server, QStringLiteral("Bugs"), {}}.odbcConnectionString();
        QVERIFY2(odbc.contains(odbcServer), qPrintable(odbc));
    }

    // What the driver receives for a login and a password. FreeTDS 1.3 reads an
    // unbraced value up to the next ";" and a braced one verbatim up to the first
    // "};" (it does not undo "}}"), so the string must hold exactly that form.
    void credentialsArriveAsTyped_data()
    {
        // The uid and pwd columns hold the exact attribute text the connection string must contain
        // for each login and password.
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("uidPart");
        QTest::addColumn<QString>("pwdPart");
        QTest::newRow("plain") << "tester" << "secret" << ";UID=tester;" << ";PWD=secret;";
        // A closing brace alone needs no braces, because an unbraced value ends only at ";".
        QTest::newRow("closing brace") << "te}ster" << "p}w" << ";UID=te}ster;" << ";PWD=p}w;";
        // A value that starts with "{" is wrapped in braces, and its "}}" is left alone, giving
        // "{" + value + "}".
        QTest::newRow("braces only") << "tester" << "{}}" << ";UID=tester;" << ";PWD={{}}};";
        // The semicolon forces braces. In "{p;w}};" the first "};" is the final one, so the driver
        // reads back p;w} intact.
        QTest::newRow("semicolon: braced, not doubled") << "tester" << "p;w}" << ";UID=tester;" << ";PWD={p;w}};";
        // Trailing blanks force the braced form for both the login and the password.
        QTest::newRow("blank at the end") << "tester " << "pw " << ";UID={tester };" << ";PWD={pw };";
        QTest::newRow("equals sign") << "tester" << "a=b" << ";UID=tester;" << ";PWD=a=b;";
        // An empty password still produces a PWD attribute, with an empty value.
        QTest::newRow("empty password") << "tester" << "" << ";UID=tester;" << ";PWD=;";
    }
    void credentialsArriveAsTyped()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, uidPart);
        QFETCH(QString, pwdPart);
        const ConnectionSettings s{QStringLiteral("db1"), QStringLiteral("Bugs"), login};
        const QString odbc = s.odbcConnectionString(password);
        // The leading and trailing ";" in each expected part make contains() match a whole
        // attribute rather than a piece of a neighbouring one.
        QVERIFY2(odbc.contains(uidPart), qPrintable(odbc));
        QVERIFY2(odbc.contains(pwdPart), qPrintable(odbc));
    }

    // What really arrives at a server through unixODBC and the installed FreeTDS.
    void loginPacketHoldsTheCredentials_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "tester" << "secret";
        QTest::newRow("closing brace") << "te}ster" << "p}w";
        QTest::newRow("braces") << "tester" << "{p}}w}";
        QTest::newRow("semicolon and brace") << "tester" << "p;w}";
        QTest::newRow("blanks at the ends") << "tester" << " pw ";
        // A Cyrillic login and password check that non-ASCII text survives from the string to the
        // packet.
        QTest::newRow("Cyrillic") << "тестер" << "пароль}";
    }
    void loginPacketHoldsTheCredentials()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        if (ConnectionSettings::freeTdsDriverPath().isEmpty() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QSKIP("FreeTDS's ODBC driver (tdsodbc) or Qt's ODBC driver is not installed");
        TdsLoginStandIn server;
        DbConnection c(QStringLiteral("stand-in"));
        c.setSettings(ConnectionSettings{QStringLiteral("127.0.0.1,%1").arg(server.port()), QStringLiteral("Bugs"), login});
        c.setPassword(password);
        try {
            c.open();
        } catch (const DbError &) {
            // the stand-in drops the connection after the login packet
        }
        // Called before the recorded login and password are read.
        server.finish();
        QVERIFY(server.loginSeen());
        QCOMPARE(server.login(), login);
        // A match with the typed password shows that the driver read the braced or unbraced form
        // as intended.
        QCOMPARE(server.password(), password);
    }

    // A connection for another thread logs in as its origin did, without asking again.
    void siblingLogsInWithTheSamePassword()
    {
        if (ConnectionSettings::freeTdsDriverPath().isEmpty() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QSKIP("FreeTDS's ODBC driver (tdsodbc) or Qt's ODBC driver is not installed");
        TdsLoginStandIn server;
        DbConnection origin(QStringLiteral("origin"));
        origin.setSettings(ConnectionSettings{QStringLiteral("127.0.0.1,%1").arg(server.port()), QStringLiteral("Bugs"),
                                              QStringLiteral("tester")});
        // The origin asks for a password at login. The sibling must not ask, yet it must reuse the
        // password already set on the origin.
        origin.setLoginPrompt(true);
        origin.setPassword(QStringLiteral("typed at start-up"));
        // sibling() returns a separately owned connection under its own name.
        const std::unique_ptr<DbConnection> sibling = origin.sibling(QStringLiteral("worker"));
        QVERIFY(!sibling->loginPrompt());
        try {
            sibling->open();
        } catch (const DbError &) {
            // the stand-in drops the connection after the login packet
        }
        server.finish();
        QVERIFY(server.loginSeen());
        QCOMPARE(server.login(), QStringLiteral("tester"));
        QCOMPARE(server.password(), QStringLiteral("typed at start-up"));
    }

    // "a};b" fits neither form: unbraced it holds ";", and braced its "};" would end the value
    // early. odbcConnectionString must therefore throw, naming PWD without echoing the value.
    void unpassableCredentialIsRefused()
    {
        const ConnectionSettings s{QStringLiteral("db1"), QStringLiteral("Bugs"), QStringLiteral("tester")};
        try {
            s.odbcConnectionString(QStringLiteral("a};b"));
            // Reached only when nothing was thrown.
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("PWD")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(QStringLiteral("a};b"))); // the password is never shown
        }
    }

    // Diagnostics as unixODBC hands them over from FreeTDS: the SQLSTATE, the
    // native number and the text with the driver's prefix.
    void lostLinkIsRecognised_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("native");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("lost");
        QTest::newRow("read failed") << "08S01" << 20004 << "[FreeTDS][SQL Server]Read from the server failed" << true;
        QTest::newRow("write failed") << "08S01" << 20006 << "[FreeTDS][SQL Server]Write to the server failed" << true;
        // Native 20017 counts as lost even though its state is not class 08, so the native number
        // is weighed as well as the state.
        QTest::newRow("end of file, not class 08")
            << "42000" << 20017 << "[FreeTDS][SQL Server]Unexpected EOF from the server" << true;
        QTest::newRow("dead connection") << "08S01" << 0 << "[FreeTDS][SQL Server]Communication link failure" << true;
        QTest::newRow("driver manager: no connection")
            << "08003" << 0 << "[unixODBC][Driver Manager]Connection does not exist" << true;
        QTest::newRow("failure during transaction") << "08007" << 0 << "[FreeTDS][SQL Server]Connection failure during transaction" << true;
        // Errors of the statement itself, including a deadlock and a timeout, leave the link
        // standing.
        QTest::newRow("unknown table") << "42S02" << 208 << "[FreeTDS][SQL Server]Invalid object name 'bugz'." << false;
        QTest::newRow("duplicate key")
            << "23000" << 2627 << "[FreeTDS][SQL Server]Violation of PRIMARY KEY constraint 'PK_users'." << false;
        QTest::newRow("deadlock victim") << "40001" << 1205
                                         << "[FreeTDS][SQL Server]Transaction (Process ID 53) was deadlocked on lock "
                                            "resources with another process and has been chosen as the deadlock victim."
                                         << false;
        QTest::newRow("timeout") << "HYT00" << 0 << "[FreeTDS][SQL Server]Timeout expired" << false;
        // Text that merely mentions 08S01 does not count when neither the state nor the native
        // number points to a lost link.
        QTest::newRow("state 08 text elsewhere") << "HY000" << 50000 << "[FreeTDS][SQL Server]code 08S01 in a message" << false;
    }
    void lostLinkIsRecognised()
    {
        QFETCH(QString, state);
        QFETCH(int, native);
        QFETCH(QString, text);
        QFETCH(bool, lost);
        // The record is first judged on its own.
        QCOMPARE(OdbcDiagnostics::IsLinkLost(OdbcDiagnostic{state, native, text}), lost);
        // A server message before the driver's own does not hide it.
        const QList<OdbcDiagnostic> records{
            {QStringLiteral("HY000"), 596,
             QStringLiteral("[FreeTDS][SQL Server]Cannot continue the execution because the session is in the kill state.")},
            {state, native, text}};
        // With the kill-state record placed first, the verdict must still follow the second
        // record, so the list overload does not stop at the first entry.
        QCOMPARE(OdbcDiagnostics::IsLinkLost(records), lost);
    }

    // A connection that was never opened must refuse execute with the generic connection-error
    // message.
    void closedConnectionSaysSo()
    {
        DbConnection c(QStringLiteral("closed"));
        try {
            c.execute(QStringLiteral("select 1"));
            QFAIL("no error");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), QStringLiteral("Ошибка подключения"));
        }
    }
};

// Runs the slots without a GUI application object; the moc include supplies the Q_OBJECT code for
// this class, which has no header.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
