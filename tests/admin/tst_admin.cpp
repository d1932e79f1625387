#include "test_database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The command-line tool, run as an administrator runs it: a separate process with
// arguments, standard input and output, and an exit code.
class TestAdmin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    struct Result
    {
        int code = -1;
        QString out;
        QString err;
    };

    Result run(const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keep the embedded default away from the user's real data folder.
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VELMORA_ADMIN_EXE), args);
        if (!p.waitForStarted(10000))
            return {};
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // A database at the newest version made by the test fixture.
    QString readyDatabase(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            QFile::copy(TestDatabase::templateFile(0), path);
        return path;
    }

    QStringList on(const QString &path, const QStringList &command)
    {
        return QStringList{QStringLiteral("--server"), QStringLiteral("sqlite"), QStringLiteral("--database"), path}
            + command;
    }

private slots:
    void usageErrors_data();
    void usageErrors();
    void installThenUpgradeAndInfo();
    void installDefaultEmbeddedDatabase();
    void sqlPrintsRows_data();
    void sqlPrintsRows();
    void sqlFromStandardInput();
    void databaseErrors_data();
    void databaseErrors();
};

void TestAdmin::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("drop")};
    QTest::newRow("server without database") << QStringList{QStringLiteral("--server"), QStringLiteral("sqlite"),
                                                            QStringLiteral("info")};
    QTest::newRow("option without value") << QStringList{QStringLiteral("--database")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--force"), QStringLiteral("install")};
    QTest::newRow("sql without text") << QStringList{QStringLiteral("sql")};
    QTest::newRow("sql with two texts") << QStringList{QStringLiteral("sql"), QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("argument to info") << QStringList{QStringLiteral("info"), QStringLiteral("x")};
    QTest::newRow("login without server") << QStringList{QStringLiteral("--login"), QStringLiteral("sa"),
                                                         QStringLiteral("info")};
}

void TestAdmin::usageErrors()
{
    QFETCH(QStringList, args);
    const Result r = run(args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(QStringLiteral("velmora-admin [--server S --database D [--login L]]")), qPrintable(r.err));
}

void TestAdmin::installThenUpgradeAndInfo()
{
    const QString path = m_dir.filePath(QStringLiteral("installed.sqlite"));
    Result r = run(on(path, {QStringLiteral("install")}));
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Идет обновление до версии 2\n")), qPrintable(r.out));
    QVERIFY2(r.out.trimmed().endsWith(QStringLiteral("Версия БД: 44 (выполнено шагов: 40)")), qPrintable(r.out));

    r = run(on(path, {QStringLiteral("upgrade")}));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QStringLiteral("Версия БД: 44 (выполнено шагов: 0)"));

    r = run(on(path, {QStringLiteral("info")}));
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("backend\tsqlite"));
    QCOMPARE(lines.value(1), QStringLiteral("file\t") + path);
    QVERIFY(lines.contains(QStringLiteral("version\t44")));
    QVERIFY(lines.contains(QStringLiteral("bugs\t0")));
    QVERIFY(lines.contains(QStringLiteral("sys_params\t2")));

    // A second installation refuses the database it would overwrite.
    r = run(on(path, {QStringLiteral("install")}));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не пуста")), qPrintable(r.err));
}

void TestAdmin::installDefaultEmbeddedDatabase()
{
    // Without --server the tool works on the program's own embedded database.
    Result r = run({QStringLiteral("info")});
    QCOMPARE(r.code, 1); // nothing is created by info
    r = run({QStringLiteral("install")});
    QCOMPARE(r.code, 0);
    r = run({QStringLiteral("info")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("/velmora/Velmora.sqlite\n")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("version\t44\n")));
}

void TestAdmin::sqlPrintsRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("T-SQL select") << QStringLiteral("select top 2 action_name, sort_ord from bug_actions order by sort_ord")
                                  << QStringLiteral("action_name\tsort_ord\nСнят\t1\nПередан\t2\n");
    QTest::newRow("isnull and concatenation")
        << QStringLiteral("select isnull(null, 'x') + 'y' as v, role_name from user_roles where role_id = 2")
        << QStringLiteral("v\trole_name\nxy\tРазработчик ПО\n");
    QTest::newRow("empty result keeps its header")
        << QStringLiteral("select login from users where 1 = 0") << QStringLiteral("login\n");
    QTest::newRow("null, tab and line break")
        << QStringLiteral("select null as a, 'p' + char(9) + 'q' + char(13) + char(10) + 'r' as b")
        << QStringLiteral("a\tb\nNULL\tp\\tq\\r\\nr\n");
    QTest::newRow("two result sets")
        << QStringLiteral("select count(*) as n from bug_actions select count(*) as m from bug_actions_old_stat")
        << QStringLiteral("n\n11\n\nm\n16\n");
    QTest::newRow("statement without rows") << QStringLiteral("update users set name = name where 1 = 0")
                                            << QString();
}

void TestAdmin::sqlPrintsRows()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const Result r = run(on(readyDatabase(QStringLiteral("ready.sqlite")), {QStringLiteral("sql"), sql}));
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, expected);
}

void TestAdmin::sqlFromStandardInput()
{
    const QString path = readyDatabase(QStringLiteral("stdin.sqlite"));
    Result r = run(on(path, {QStringLiteral("sql"), QStringLiteral("-")}),
                   "insert into bug_folders (parent_folder_id, caption, status) values (0, 'Проект', 'A')\n"
                   "select folder_id, caption from bug_folders\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("folder_id\tcaption\n1\tПроект\n"));
    // The change stayed in the file.
    r = run(on(path, {QStringLiteral("info")}));
    QVERIFY(r.out.contains(QStringLiteral("bug_folders\t1\n")));
}

void TestAdmin::databaseErrors_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown table") << QStringList{QStringLiteral("sql"), QStringLiteral("select * from no_such_table")}
                                   << QStringLiteral("no_such_table");
    QTest::newRow("broken statement") << QStringList{QStringLiteral("sql"), QStringLiteral("select from where")}
                                      << QString();
    QTest::newRow("key violation")
        << QStringList{QStringLiteral("sql"), QStringLiteral("insert into bug_actions (action_name, new_status) "
                                                             "values ('Снят', 'Снят')")}
        << QStringLiteral("UNIQUE");
}

void TestAdmin::databaseErrors()
{
    QFETCH(QStringList, command);
    QFETCH(QString, message);
    const Result r = run(on(readyDatabase(QStringLiteral("errors.sqlite")), command));
    QCOMPARE(r.code, 1);
    QVERIFY(!r.err.trimmed().isEmpty());
    QVERIFY2(r.err.contains(message), qPrintable(r.err));

    // A missing file is an error, never a new empty database.
    const QString missing = m_dir.filePath(QStringLiteral("missing.sqlite"));
    QCOMPARE(run(on(missing, {QStringLiteral("upgrade")})).code, 1);
    QVERIFY(!QFile::exists(missing));
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
