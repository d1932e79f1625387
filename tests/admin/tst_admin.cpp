/*
 * Runs the admin command-line tool as a child process against SQLite files in a temporary
 * directory, and checks its exit code, standard output and standard error. In these tests usage
 * errors exit 2, refused commands exit 1 and successes exit 0. run() launches one invocation with
 * HOME and XDG_DATA_HOME pointed into the temporary directory and collects a Result. readyDatabase
 * copies the fixture's template once per name, and on() adds the server and database options in
 * front of a command. The tests cover usage, install and upgrade, output format, transactions,
 * foreign and read-only files, integrity checks and databases newer than the tool.
 */
#include "test_database.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The command-line tool, run as an administrator runs it: a separate process with
// arguments, standard input and output, and an exit code.
class TestAdmin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Outcome of one run. code stays -1 when the process did not start or crashed, so such a run
    // fails every exit-code comparison in these tests.
    struct Result
    {
        int code = -1;
        QString out;
        QString err;
    };

    // All input is written before the write channel is closed, so a tool reading standard input
    // reaches end of file. With no input the channel is closed at once, and the tool sees an empty
    // stream.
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
        // After a crash, code is -1 rather than any exit code the process may have reported.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // A database at the newest version made by the test fixture.
    QString readyDatabase(const QString &name)
    {
        // Copies only when the file is absent, so tests that use the same name share one file and
        // its changes. Tests that need a fresh copy remove the file and copy the template
        // themselves.
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            QFile::copy(TestDatabase::templateFile(0), path);
        return path;
    }

    // For example, on(p, {info}) gives the arguments --server sqlite --database p info.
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
    void foreignFilesStayUnchanged_data();
    void foreignFilesStayUnchanged();
    void readOnlyFile();
    void scriptTransactionMustEnd_data();
    void scriptTransactionMustEnd();
    void scriptTransactionWaitsForWriter();
    void checkFindsDamage();
    void infoOnNewerDatabase_data();
    void infoOnNewerDatabase();
};

namespace {

// The bytes of a file and of what SQLite may put beside it.
QByteArray fileState(const QString &path)
{
    // Gives one entry per file: the empty suffix, then -wal, then -journal, each followed by a
    // hash or none. Comparing two states therefore catches a change to the database and also a log
    // or journal file appearing or vanishing.
    QByteArray state;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile f(path + suffix);
        state += suffix.toUtf8() + ':';
        if (f.open(QIODevice::ReadOnly))
            state += QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        else
            state += "none";
        state += ' ';
    }
    return state;
}

} // namespace

void TestAdmin::usageErrors_data()
{
    // Each row is an invocation the tool must reject as a usage error, before any database is
    // involved.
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
    // Usage errors print nothing on standard output, only the usage line on standard error.
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(QStringLiteral("velmora-admin [--server S --database D [--login L]]")), qPrintable(r.err));
}

void TestAdmin::installThenUpgradeAndInfo()
{
    const QString path = m_dir.filePath(QStringLiteral("installed.sqlite"));
    // Install on a file that does not exist yet creates it and runs every upgrade step. The output
    // shows a progress line per step and ends with the final version and step count.
    Result r = run(on(path, {QStringLiteral("install")}));
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Идет обновление до версии 2\n")), qPrintable(r.out));
    QVERIFY2(r.out.trimmed().endsWith(QStringLiteral("Версия БД: 44 (выполнено шагов: 40)")), qPrintable(r.out));

    // Upgrading the installed file again finds nothing to do: zero steps, same version.
    r = run(on(path, {QStringLiteral("upgrade")}));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QStringLiteral("Версия БД: 44 (выполнено шагов: 0)"));

    // info prints tab-separated name and value lines: backend and file come first, then the
    // version and row counts, such as two rows in sys_params after install.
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
    // Refused with exit 1 and a message on standard error.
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
    // info now reports the file that install created under the data location redirected by run().
    QVERIFY2(r.out.contains(QStringLiteral("/velmora/Velmora.sqlite\n")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("version\t44\n")));
}

void TestAdmin::sqlPrintsRows_data()
{
    // Each row pairs a statement with the exact standard output: a header line of column names,
    // then tab-separated rows, with a blank line between result sets.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("T-SQL select") << QStringLiteral("select top 2 action_name, sort_ord from bug_actions order by sort_ord")
                                  << QStringLiteral("action_name\tsort_ord\nСнят\t1\nПередан\t2\n");
    QTest::newRow("isnull and concatenation")
        << QStringLiteral("select isnull(null, 'x') + 'y' as v, role_name from user_roles where role_id = 2")
        << QStringLiteral("v\trole_name\nxy\tРазработчик ПО\n");
    QTest::newRow("empty result keeps its header")
        << QStringLiteral("select login from users where 1 = 0") << QStringLiteral("login\n");
    // NULL prints as the word NULL. Tab, carriage return and line feed inside values are escaped
    // as \t, \r and \n, so each row stays on one line.
    QTest::newRow("null, tab and line break")
        << QStringLiteral("select null as a, 'p' + char(9) + 'q' + char(13) + char(10) + 'r' as b")
        << QStringLiteral("a\tb\nNULL\tp\\tq\\r\\nr\n");
    // Two statements in one text with no separator each give their own result set.
    QTest::newRow("two result sets")
        << QStringLiteral("select count(*) as n from bug_actions select count(*) as m from bug_actions_old_stat")
        << QStringLiteral("n\n11\n\nm\n16\n");
    // A statement that returns no rows prints nothing, not even a header.
    QTest::newRow("statement without rows") << QStringLiteral("update users set name = name where 1 = 0")
                                            << QString();
}

void TestAdmin::sqlPrintsRows()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    // All rows share one file. None of these statements changes data, so the order of the rows
    // does not matter.
    const Result r = run(on(readyDatabase(QStringLiteral("ready.sqlite")), {QStringLiteral("sql"), sql}));
    // Standard error is compared first, so a failure shows the tool's own message.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, expected);
}

void TestAdmin::sqlFromStandardInput()
{
    const QString path = readyDatabase(QStringLiteral("stdin.sqlite"));
    // The argument - makes the tool read the script from standard input. The insert and the select
    // run in the same invocation, so the select already sees the new row with id 1.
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
    // Each failing statement must exit 1 with a non-empty error that contains the given text. The
    // broken statement's row gives an empty text, which every message contains.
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
    // The missing file lies in the same directory as the others.
    QCOMPARE(run(on(missing, {QStringLiteral("upgrade")})).code, 1);
    QVERIFY(!QFile::exists(missing));
}

void TestAdmin::foreignFilesStayUnchanged_data()
{
    // The kinds are a zero-byte file, a SQLite database made by another program, and a plain text
    // file. SQLite accepts the first two, so they get the message for a file without the program's
    // tables; the text file gets the not-SQLite message.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file") << QStringLiteral("empty") << QStringLiteral("не является базой данных Velmora");
    QTest::newRow("another program's database") << QStringLiteral("foreign")
                                                << QStringLiteral("не является базой данных Velmora");
    QTest::newRow("plain text") << QStringLiteral("text") << QStringLiteral("не является базой данных SQLite");
}

void TestAdmin::foreignFilesStayUnchanged()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("foreign-%1.db").arg(kind));
    QFile::remove(path);
    if (kind == QLatin1String("foreign")) {
        // A database of some other program, in SQLite's default journal mode.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table sys_params (system_id text, var_name text, var_value text)")));
            QVERIFY(q.exec(QStringLiteral("insert into sys_params values ('APP', 'THEME', 'dark')")));
            db.close();
        }
        // The connection's scope ends before removeDatabase, so no QSqlDatabase copy is still
        // alive when the connection is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            f.write("version=44\nnot a database\n");
    }
    // The state is taken once, before any command runs. Every command below must leave it
    // identical, so none of them may create a -wal or -journal file either.
    const QByteArray before = fileState(path);
    // Every read or write command must refuse the file with exit 1 and the message for its kind.
    for (const QStringList &command : {QStringList{QStringLiteral("info")}, QStringList{QStringLiteral("upgrade")},
                                       QStringList{QStringLiteral("check")},
                                       QStringList{QStringLiteral("sql"), QStringLiteral("select 1 as x")}}) {
        const Result r = run(on(path, command));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(command.first() + QLatin1String(": ") + r.err));
        QCOMPARE(fileState(path), before);
    }
    // Only install makes an empty file a database.
    const Result r = run(on(path, {QStringLiteral("install")}));
    // The empty file is the one exception: install turns it into a database and exits 0. The other
    // kinds are refused and must stay byte-identical.
    QCOMPARE(r.code, kind == QLatin1String("empty") ? 0 : 1);
    if (kind != QLatin1String("empty"))
        QCOMPARE(fileState(path), before);
}

void TestAdmin::readOnlyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.sqlite"));
    QVERIFY(QFile::copy(TestDatabase::templateFile(0), path));
    // root writes to any file unless it is marked immutable.
    const bool root = geteuid() == 0;
    if (root) {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
            QSKIP("chattr cannot make the file immutable here");
    } else {
        // Owner-read only, so a process that is not root cannot write to the file.
        QFile::setPermissions(path, QFileDevice::ReadOwner);
    }
    // Reading a WAL database may leave an empty log beside it; the file itself stays.
    const QByteArray before = fileState(path).split(' ').first();
    const Result info = run(on(path, {QStringLiteral("info")}));
    const Result select = run(on(path, {QStringLiteral("sql"), QStringLiteral("select count(*) as n from bug_actions")}));
    const Result insert = run(on(path, {QStringLiteral("sql"),
                                        QStringLiteral("insert into users (login, name) values ('x', 'x')")}));
    const Result upgrade = run(on(path, {QStringLiteral("upgrade")}));
    const QByteArray after = fileState(path).split(' ').first();
    // The immutable flag is cleared before any comparison can end the test early, so the temporary
    // directory can still delete the file.
    if (root)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QCOMPARE(info.code, 0);
    QVERIFY2(info.out.contains(QStringLiteral("version\t44\n")), qPrintable(info.out + info.err));
    QCOMPARE(select.code, 0);
    QCOMPARE(select.out, QStringLiteral("n\n11\n"));
    // Reads succeed on the protected file. The insert fails with SQLite's read-only error, and
    // upgrade refuses with the tool's own message.
    QCOMPARE(insert.code, 1);
    QVERIFY2(insert.err.contains(QStringLiteral("readonly")), qPrintable(insert.err));
    QCOMPARE(upgrade.code, 1);
    QVERIFY2(upgrade.err.contains(QStringLiteral("только для чтения")), qPrintable(upgrade.err));
    QCOMPARE(after, before);
}

void TestAdmin::scriptTransactionMustEnd_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("folders");
    const QString insert =
        QStringLiteral(" insert into bug_folders (parent_folder_id, caption, status) values (0, 'Проект', 'A') ");
    // Only scripts that close every transaction they open exit 0. A script that leaves one open
    // exits 1 and its insert is discarded, which info shows as bug_folders 0.
    QTest::newRow("committed") << QStringLiteral("begin transaction") + insert + QStringLiteral("commit transaction")
                               << 0 << QStringLiteral("bug_folders\t1\n");
    QTest::newRow("left open") << QStringLiteral("begin transaction") + insert << 1 << QStringLiteral("bug_folders\t0\n");
    // Nested begins count: one commit closes only the inner level, so the outer one stays open.
    QTest::newRow("nested, outer left open")
        << QStringLiteral("begin transaction begin transaction") + insert + QStringLiteral("commit transaction")
        << 1 << QStringLiteral("bug_folders\t0\n");
    QTest::newRow("nested, both committed")
        << QStringLiteral("begin transaction begin transaction") + insert
               + QStringLiteral("commit transaction commit transaction")
        << 0 << QStringLiteral("bug_folders\t1\n");
    QTest::newRow("rolled back") << QStringLiteral("begin transaction") + insert + QStringLiteral("rollback transaction")
                                 << 0 << QStringLiteral("bug_folders\t0\n");
}

void TestAdmin::scriptTransactionMustEnd()
{
    QFETCH(QString, script);
    QFETCH(int, code);
    QFETCH(QString, folders);
    // Each row gets its own fresh copy named after its data tag, so one row's insert never shows
    // up in another row.
    const QString path = m_dir.filePath(QStringLiteral("tx-%1.sqlite").arg(QTest::currentDataTag()));
    QFile::remove(path);
    QVERIFY(QFile::copy(TestDatabase::templateFile(0), path));
    // Owner read and write are set explicitly, so the tool can write to the copy whatever
    // permissions it came with.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const Result r = run(on(path, {QStringLiteral("sql"), script}));
    QCOMPARE(r.code, code);
    if (code != 0)
        QVERIFY2(r.err.contains(QStringLiteral("оставил транзакцию открытой")), qPrintable(r.err));
    else
        QCOMPARE(r.err, QString());
    // A second run of info shows whether the insert survived.
    QVERIFY(run(on(path, {QStringLiteral("info")})).out.contains(folders));
}

void TestAdmin::scriptTransactionWaitsForWriter()
{
    const QString path = m_dir.filePath(QStringLiteral("busy.sqlite"));
    QFile::remove(path);
    QVERIFY(QFile::copy(TestDatabase::templateFile(0), path));
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Another program is writing when the script begins its transaction.
    DbConnection writer(QStringLiteral("writer"));
    writer.setSettings(ConnectionSettings{QStringLiteral("sqlite"), path, {}});
    writer.open();
    writer.beginTransaction();
    writer.execute(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (0, 'A', 'A')"));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // run() is not used here because it blocks until the tool exits, and this test must commit
    // while the tool is still running.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_ADMIN_EXE),
            on(path, {QStringLiteral("sql"),
                      QStringLiteral("begin transaction "
                                     "select count(*) as n from bug_folders "
                                     "insert into bug_folders (parent_folder_id, caption, status) values (0, 'B', 'A') "
                                     "commit transaction")}));
    QVERIFY(p.waitForStarted(10000));
    // Two seconds give the tool time to start and reach the busy database before the writer
    // commits. The tool must still be running after that wait rather than fail.
    QTest::qWait(2000);
    writer.commitTransaction();
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    // The script waited, so it saw the other program's row.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("n\n1\n"));
    ClientDataSet ds;
    writer.query(QStringLiteral("select caption from bug_folders order by folder_id"), ds);
    // Both rows are present: the writer's A and the script's B.
    QCOMPARE(ds.rowCount(), 2);
}

void TestAdmin::checkFindsDamage()
{
    const QString path = m_dir.filePath(QStringLiteral("check.sqlite"));
    QFile::remove(path);
    QVERIFY(QFile::copy(TestDatabase::templateFile(0), path));
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Adds a folder and a bug in it, so the tables hold text values for the check to read.
    QVERIFY(run(on(path, {QStringLiteral("sql"),
                          QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (0, 'П', 'A') "
                                         "insert into bugs (caption, folder_id) values ('Ошибка', 1)")}))
                .code
            == 0);
    // The tables' texts use the program's case-insensitive collation: the check
    // must have it to read them.
    Result r = run(on(path, {QStringLiteral("check")}));
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("ok\nПовреждений не найдено\n"));

    // An index that no longer matches its table, as a damaged file has.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // writable_schema allows sqlite_master to be edited directly. Redefining bugs_folder over
        // another column leaves the stored index entries out of step with the table.
        QVERIFY(q.exec(QStringLiteral("pragma writable_schema = on")));
        QVERIFY2(q.exec(QStringLiteral("update sqlite_master set sql = 'create index bugs_folder on bugs (category_id)' "
                                       "where name = 'bugs_folder'")),
                 qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    r = run(on(path, {QStringLiteral("check")}));
    // Damage gives exit 1, with the check's findings naming the index on standard output and a
    // summary on standard error.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("bugs_folder")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("повреждена")), qPrintable(r.err));
}

void TestAdmin::infoOnNewerDatabase_data()
{
    // The stored version is set to the tool's own 44, to one above it, or to far above it.
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("warned");
    QTest::newRow("newest") << QStringLiteral("44") << false;
    QTest::newRow("one newer") << QStringLiteral("45") << true;
    QTest::newRow("much newer") << QStringLiteral("107") << true;
}

void TestAdmin::infoOnNewerDatabase()
{
    QFETCH(QString, version);
    QFETCH(bool, warned);
    const QString path = m_dir.filePath(QStringLiteral("newer-%1.sqlite").arg(version));
    QFile::remove(path);
    QVERIFY(QFile::copy(TestDatabase::templateFile(0), path));
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The version is changed through the tool itself, by writing the DBVERSION row of sys_params.
    QCOMPARE(run(on(path, {QStringLiteral("sql"),
                           QStringLiteral("update sys_params set var_value = '%1' where var_name = 'DBVERSION'")
                               .arg(version)}))
                 .code,
             0);
    const Result r = run(on(path, {QStringLiteral("info")}));
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("version\t%1\n").arg(version)));
    // Only lines that start with warning and a tab are counted. The single warning must name both
    // the file's version and 44, each in parentheses.
    const QStringList warnings = r.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^warning\t")));
    if (!warned) {
        QCOMPARE(warnings, QStringList());
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("(%1)").arg(version))
                 && warnings.first().contains(QStringLiteral("(44)")),
             qPrintable(warnings.first()));
    // The upgrade leaves such a database as it is.
    const Result u = run(on(path, {QStringLiteral("upgrade")}));
    QCOMPARE(u.code, 0);
    // The version stays as it was written.
    QVERIFY(run(on(path, {QStringLiteral("info")})).out.contains(QStringLiteral("version\t%1\n").arg(version)));
}

// Runs with a core application object and no GUI; the tests only launch processes and open
// databases.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
