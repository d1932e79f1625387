/*
 * Runs the command-line administration tool. run() reads options up to the first bare word, which
 * becomes the command, and passes every later argument to that command. It checks how the options
 * combine, gets a password when a SQL login is used, and on the embedded backend decides whether
 * the file may be created or opened read-only. It then puts its own TDM into the global DM for the
 * length of the command and hands off to install, upgrade, info, sql or check. Query output is
 * tab-separated, one line per row, and each path returns one of the Ok, UsageFailure or
 * DatabaseFailure codes.
 */
#include "admin/admin_tool.h"

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/velmora_exception.h"
#include "schema/database_check.h"
#include "schema/schema_installer.h"
#include "schema/server_collation.h"
#include "schema/upgrade_schema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>
#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reports each step on standard output.
class PrintingObserver : public UpgradeObserver
{
public:
    explicit PrintingObserver(QTextStream &out) : m_out(out) {}
    void showInfo(const QString &text) override { m_out << text << Qt::endl; }
    // Nothing to hide, as each line is already printed for good.
    void hideInfo() override {}

private:
    QTextStream &m_out;
};

// Thrown only while run() reads its arguments, and caught there, which turns it into UsageFailure
// with the usage text.
struct UsageError
{
    QString message;
};

// The main tables, in the order info lists them.
const char *const kMainTables[] = {"users",       "bug_folders",  "bugs",       "bug_events",   "bug_notes",
                                   "attachments", "test_case_tree", "test_cases", "test_steps", "test_labs",
                                   "runs",        "run_cases",    "run_steps",  "log_events",   "sys_params"};

// On SQLite the name is bound and compared without case in sqlite_master. On SQL Server it is put
// into the text and looked up among user tables in sysobjects. Either way a failed query counts as
// the table not existing.
bool tableExists(DbConnection &c, const QString &table)
{
    if (c.isSqlite()) {
        QSqlQuery q(c.database());
        q.prepare(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ? collate nocase"));
        q.addBindValue(table);
        return q.exec() && q.next() && q.value(0).toInt() > 0;
    }
    ClientDataSet ds;
    c.query(QStringLiteral("select count(*) from sysobjects where xtype = 'U' and name = '%1'").arg(table), ds);
    return ds.rowCount() == 1 && ds.value(0, 0).toInt() > 0;
}

} // namespace

AdminTool::AdminTool(QTextStream &out, QTextStream &err, QTextStream &in) : m_out(out), m_err(err), m_in(in) {}

QString AdminTool::usage()
{
    return QStringLiteral(
        "Использование: velmora-admin [--server S --database D [--login L]] КОМАНДА\n"
        "Команды:\n"
        "  install     создать базовую схему в пустой базе данных и обновить её до последней версии\n"
        "  upgrade     обновить схему базы данных до последней версии\n"
        "  info        сервер или файл, версия схемы, число строк основных таблиц\n"
        "  sql ТЕКСТ   выполнить текст T-SQL (\"-\" - читать со стандартного ввода)\n"
        "  check       проверить целостность базы данных (SQLite: integrity_check, SQL Server: DBCC CHECKDB)\n"
        "Без --server используется встроенная база данных \"Velmora\" (сервер \"sqlite\").\n"
        "С --login пароль берётся из VELMORA_PASSWORD или спрашивается на терминале.\n");
}

// Escapes so that one value stays one cell on one line: a text with a tab becomes a backslash
// followed by t. Backslashes are doubled first. Done the other way round, the backslash in every
// escape just written would be doubled as well. Byte arrays return early as uppercase hex, which
// needs no escaping.
QString AdminTool::formatValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    QString s;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        s = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        break;
    case QMetaType::QDate:
        s = value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case QMetaType::QByteArray:
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
    default:
        s = value.toString();
    }
    s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    s.replace(QLatin1String("\t"), QLatin1String("\\t"));
    s.replace(QLatin1String("\r"), QLatin1String("\\r"));
    s.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return s;
}

// A header of column names, then one tab-joined line per row, flushed so the output keeps pace
// with error text.
void AdminTool::printResult(const ClientDataSet &ds, QTextStream &out)
{
    QStringList header;
    for (const DataColumn &c : ds.columns())
        header << c.name;
    out << header.join(QLatin1Char('\t')) << '\n';
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.columnCount(); ++c)
            cells << formatValue(ds.value(r, c));
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
}

// A set VELMORA_PASSWORD wins even when it is empty. Otherwise the prompt goes to /dev/tty with
// echo off, if it is a terminal, and echo is restored after one line of at most 1,023 bytes is
// read. Returns false when there is no terminal or nothing can be read; trailing CR and LF are
// removed.
bool AdminTool::askPassword(const QString &login, QString *password)
{
    if (qEnvironmentVariableIsSet("VELMORA_PASSWORD")) {
        *password = qEnvironmentVariable("VELMORA_PASSWORD");
        return true;
    }
    // The terminal itself, so a script piping T-SQL on standard input still works.
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return false;
    std::fprintf(tty, "Пароль пользователя %s: ", login.toLocal8Bit().constData());
    std::fflush(tty);
    termios saved{};
    const bool isTerminal = tcgetattr(fileno(tty), &saved) == 0;
    if (isTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also throws away input typed before the prompt.
        tcsetattr(fileno(tty), TCSAFLUSH, &silent);
    }
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (isTerminal)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fprintf(tty, "\n");
    std::fclose(tty);
    if (!got)
        return false;
    QString text = QString::fromLocal8Bit(buffer);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    *password = text;
    return true;
}

// Options count only before the command. After it, everything, even text starting with --, goes to
// commandArgs. For example, "--server S sql x" fails because --database is missing, and "sql a b"
// fails because sql takes exactly one argument.
int AdminTool::run(const QStringList &arguments)
{
    ConnectionSettings settings;
    settings.server = ConnectionSettings::defaultServer();
    settings.database = ConnectionSettings::defaultDatabase();
    QString command;
    QStringList commandArgs;
    bool serverGiven = false, databaseGiven = false;
    try {
        for (int i = 0; i < arguments.size(); ++i) {
            const QString &a = arguments[i];
            // i is captured by reference, so taking a value also moves the loop past it. A missing
            // or empty value is a usage error.
            auto value = [&]() -> QString {
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                    throw UsageError{QStringLiteral("Не задано значение ") + a};
                return arguments[++i];
            };
            if (command.isEmpty() && a == QLatin1String("--server")) {
                settings.server = value();
                serverGiven = true;
            } else if (command.isEmpty() && a == QLatin1String("--database")) {
                settings.database = value();
                databaseGiven = true;
            } else if (command.isEmpty() && a == QLatin1String("--login")) {
                settings.login = value();
            } else if (command.isEmpty() && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
                m_out << usage();
                return Ok;
            } else if (command.isEmpty() && a.startsWith(QLatin1String("--"))) {
                throw UsageError{QStringLiteral("Неизвестный параметр ") + a};
            } else if (command.isEmpty()) {
                command = a;
            } else {
                commandArgs << a;
            }
        }
        if (serverGiven != databaseGiven)
            throw UsageError{QStringLiteral("--server и --database задаются вместе")};
        if (!settings.login.isEmpty() && !serverGiven)
            throw UsageError{QStringLiteral("--login задаётся вместе с --server и --database")};
        if (command.isEmpty())
            throw UsageError{QStringLiteral("Не задана команда")};
        static const QStringList known = {QStringLiteral("install"), QStringLiteral("upgrade"), QStringLiteral("info"),
                                          QStringLiteral("sql"), QStringLiteral("check")};
        if (!known.contains(command))
            throw UsageError{QStringLiteral("Неизвестная команда ") + command};
        // sql needs exactly one argument; every other command takes none.
        if (command == QLatin1String("sql") ? commandArgs.size() != 1 : !commandArgs.isEmpty())
            throw UsageError{QStringLiteral("Неверное число аргументов команды ") + command};
    } catch (const UsageError &e) {
        m_err << e.message << '\n' << usage();
        m_err.flush();
        return UsageFailure;
    }

    DbConnection connection(QStringLiteral("Lumdax"));
    connection.setSettings(settings);
    // The password is asked for only with a SQL login on a server; the embedded file needs none.
    if (settings.usesSqlLogin() && !settings.isEmbedded()) {
        QString password;
        if (!askPassword(settings.login, &password)) {
            m_err << "Пароль не задан: нет терминала и переменной VELMORA_PASSWORD\n";
            m_err.flush();
            return UsageFailure;
        }
        connection.setPassword(password);
    }
    // Only install may create the embedded file; elsewhere a missing file is an error,
    // not a new empty database.
    if (settings.isEmbedded() && command != QLatin1String("install")) {
        const QString path = DbConnection::embeddedFilePath(settings.database);
        // An in-memory database has no file to look for.
        if (path != QLatin1String(":memory:") && !QFile::exists(path)) {
            m_err << "Нет файла базы данных " << path << '\n';
            m_err.flush();
            return DatabaseFailure;
        }
    }

    if (settings.isEmbedded()) {
        // Nothing in a file is changed before it is known to be one of ours, and only
        // install may make an empty file a database. Reading commands also work on a
        // file this user may not write.
        connection.setFileCheck(command == QLatin1String("install") ? DbConnection::FileCheck::OwnOrEmpty
                                                                     : DbConnection::FileCheck::OwnDatabase);
        // Read-only opening is allowed only for info, sql and check, the commands that must not
        // change the schema.
        connection.setReadOnlyAllowed(command != QLatin1String("install") && command != QLatin1String("upgrade"));
    }

    TDM dm(&connection);
    // The global DM points at this run's TDM until the command ends, and the previous value is put
    // back on every path that reaches the end below.
    TDM *previous = DM;
    DM = &dm;
    int code = Ok;
    try {
        connection.open();
        if (command == QLatin1String("install"))
            code = install(connection);
        else if (command == QLatin1String("upgrade"))
            code = upgrade(connection);
        else if (command == QLatin1String("info"))
            code = info(connection);
        else if (command == QLatin1String("check"))
            code = check(connection);
        else
            code = sql(connection, commandArgs.first());
    } catch (const std::exception &e) {
        // Output is flushed before the error text, so the two keep their order when both go to one
        // terminal.
        m_out.flush();
        m_err << QString::fromUtf8(e.what()) << '\n';
        code = DatabaseFailure;
    }
    m_out.flush();
    m_err.flush();
    DM = previous;
    return code;
}

// The install result is never returned separately: the exit code is upgrade's, after the base
// schema is version 1.
int AdminTool::install(DbConnection &connection)
{
    SchemaInstaller::Install(*DM);
    m_out << "Базовая схема установлена (версия 1)" << Qt::endl;
    return upgrade(connection);
}

int AdminTool::upgrade(DbConnection &)
{
    PrintingObserver observer(m_out);
    // The number of upgrade steps applied is printed after the version read back from sys_params.
    const int applied = UpgradeSchema(*DM, &observer);
    m_out << "Версия БД: " << DM->ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"))
          << " (выполнено шагов: " << applied << ")" << Qt::endl;
    return Ok;
}

// Prints key and value pairs. The version comes from sys_params only when that table exists, and
// "-" is shown when there is none. Collation and warnings are shown for SQL Server only, and row
// counts only for main tables that exist.
int AdminTool::info(DbConnection &connection)
{
    if (connection.isSqlite()) {
        m_out << "backend\tsqlite\n";
        m_out << "file\t" << DbConnection::embeddedFilePath(connection.settings().database) << '\n';
    } else {
        m_out << "backend\tmssql\n";
        m_out << "server\t" << connection.settings().server << '\n';
        m_out << "database\t" << connection.settings().database << '\n';
    }
    const QString version = tableExists(connection, QStringLiteral("sys_params"))
        ? DM->ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"))
        : QString();
    m_out << "version\t" << (version.isEmpty() ? QStringLiteral("-") : version) << '\n';
    m_out << "latest\t" << LatestSchemaVersion() << '\n';
    QStringList warnings;
    bool numeric = false;
    // A version that is not a whole number skips the newer-database notice.
    const int versionNumber = version.trimmed().toInt(&numeric);
    if (numeric && !NewerDatabaseNotice(versionNumber).isEmpty())
        warnings << NewerDatabaseNotice(versionNumber);
    if (!connection.isSqlite()) {
        const ServerCollation collation = ServerCollation::Read(*DM);
        m_out << "collation\t" << (collation.name().isEmpty() ? QStringLiteral("-") : collation.name()) << '\t'
              << collation.codePage() << '\n';
        if (!collation.suitable())
            warnings << collation.warning();
    }
    for (const QString &w : warnings)
        m_out << "warning\t" << w << '\n';
    for (const char *t : kMainTables) {
        const QString table = QString::fromLatin1(t);
        if (!tableExists(connection, table))
            continue;
        m_out << table << '\t' << DM->GetOneValue(QStringLiteral("select count(*) from ") + table).toLongLong() << '\n';
    }
    return Ok;
}

// "-" reads the whole script from standard input. Each result set is printed in turn, with a blank
// line between sets.
int AdminTool::sql(DbConnection &connection, QString text)
{
    if (text == QLatin1String("-"))
        text = m_in.readAll();
    if (text.trimmed().isEmpty()) {
        m_err << "Пустой текст SQL\n";
        return UsageFailure;
    }
    // Every result set with columns is printed, in order, as the server returns them.
    bool first = true;
    connection.forEachResult(text, [&](QSqlQuery &q) {
        ClientDataSet ds;
        connection.readResult(q, ds);
        if (!first)
            m_out << '\n';
        printResult(ds, m_out);
        first = false;
        return true;
    });
    // A transaction the script began and did not end would be undone silently when
    // the tool closes the connection.
    const bool open = connection.isSqlite()
        ? sqlite3_get_autocommit(connection.sqliteHandle()) == 0
        : DM->GetOneValue(QStringLiteral("select @@TRANCOUNT")).toInt() > 0;
    if (open) {
        try {
            connection.execute(connection.isSqlite() ? QStringLiteral("rollback")
                                                     : QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
        } catch (const std::exception &) {
            // Closing the connection undoes it all the same.
        }
        m_out.flush();
        m_err << "Текст SQL оставил транзакцию открытой (нет COMMIT): её изменения отменены\n";
        // An open transaction makes the command fail even though its results were printed, as its
        // changes are rolled back.
        return DatabaseFailure;
    }
    return Ok;
}

int AdminTool::check(DbConnection &connection)
{
    // Every line of the check is printed, whether or not problems were found. On failure, the
    // summary on the error stream counts those lines as problems.
    const DatabaseCheck::Result result = DatabaseCheck::Run(*DM);
    for (const QString &line : result.lines)
        m_out << line << '\n';
    if (result.ok) {
        m_out << "Повреждений не найдено" << Qt::endl;
        return Ok;
    }
    m_out.flush();
    m_err << "База данных " << (connection.isSqlite() ? DbConnection::embeddedFilePath(connection.settings().database)
                                                       : connection.settings().database)
          << " повреждена: найдено проблем " << result.lines.size() << '\n';
    return DatabaseFailure;
}
