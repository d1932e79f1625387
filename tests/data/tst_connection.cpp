#include "data/db_connection.h"
#include "data/velmora_exception.h"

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
        return ConnectionSettings{QStringLiteral("sqlite"), path, {}};
    }
    static QString openError(const QString &path, int busyMs = 200)
    {
        DbConnection c(QStringLiteral("probe"));
        c.setBusyTimeout(busyMs);
        c.setSettings(embedded(path));
        try {
            c.open();
        } catch (const DbError &e) {
            return e.message();
        }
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

    void foreignFileIsReportedAndKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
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
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString err = openError(path);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(err.startsWith(QStringLiteral("База данных доступна только для чтения")), qPrintable(err));
    }

    void lockedByAnotherWriter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.sqlite"));
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "create table t (x int); pragma locking_mode = exclusive; begin exclusive; "
                                     "insert into t values (1);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        const QString err = openError(path);
        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY2(err.startsWith(QStringLiteral("База данных занята другим процессом")), qPrintable(err));
    }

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
        b.query(QStringLiteral("select count(*) as n from t"), ds);
        QCOMPARE(ds.FieldInt(QStringLiteral("n")), 1);
    }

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

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
