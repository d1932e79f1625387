/*
 * Opens one named Qt SQL connection, either to an embedded SQLite file or to SQL Server through
 * ODBC, and loads results into ClientDataSet. open() picks the backend from the settings and
 * resets the caches of prepared queries and table descriptions and the transaction depth. Each
 * T-SQL text goes through nativeStatements, which translates it into native statements on SQLite,
 * and then through execNative. On SQLite, execNative also handles transactions that scripts begin
 * and "create table as". Transactions nest through m_level: the outermost level is a real
 * transaction and inner levels are savepoints. Failures leave as DbError.
 */
#include "data/db_connection.h"

#include "data/general_routines.h"
#include "data/odbc_diagnostics.h"
#include "data/sqlite_functions.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStandardPaths>
#include <sqlite3.h>

#include <atomic>
#include <pwd.h>
#include <unistd.h>

namespace {

// Connections may be opened on the exchange's worker thread too.
std::atomic<int> g_nextSpid = 51;

// SQL types reported by ODBC (sqlext.h), so this file needs no ODBC headers.
enum OdbcType {
    SqlChar = 1, SqlNumeric = 2, SqlDecimal = 3, SqlInteger = 4, SqlSmallInt = 5, SqlFloat = 6,
    SqlReal = 7, SqlDouble = 8, SqlDateTime = 9, SqlVarChar = 12, SqlTypeDate = 91, SqlTypeTime = 92,
    SqlTypeTimestamp = 93, SqlLongVarChar = -1, SqlBinary = -2, SqlVarBinary = -3, SqlLongVarBinary = -4,
    SqlBigInt = -5, SqlTinyInt = -6, SqlBit = -7, SqlWChar = -8, SqlWVarChar = -9, SqlWLongVarChar = -10,
    SqlGuid = -11, SqlSsTime2 = -154, SqlSsTimestampOffset = -155
};

// Maps the ODBC SQL type to a column kind. Fixed and varying character columns become Text with
// trailing blanks cut, and long character columns become Memo and keep theirs. Bit counts as
// Integer, a GUID reads as untrimmed Text, and any unlisted type becomes Other.
void classifyOdbc(int sqlType, DataColumn &c)
{
    switch (sqlType) {
    case SqlChar: case SqlVarChar: case SqlWChar: case SqlWVarChar:
        c.kind = DataColumn::Text;
        c.trimTrailing = true;
        break;
    case SqlLongVarChar: case SqlWLongVarChar:
        c.kind = DataColumn::Memo;
        break;
    case SqlInteger: case SqlSmallInt: case SqlTinyInt: case SqlBigInt: case SqlBit:
        c.kind = DataColumn::Integer;
        break;
    case SqlFloat: case SqlReal: case SqlDouble:
        c.kind = DataColumn::Float;
        break;
    case SqlNumeric: case SqlDecimal:
        c.kind = DataColumn::Decimal;
        break;
    case SqlDateTime: case SqlTypeDate: case SqlTypeTime: case SqlTypeTimestamp: case SqlSsTime2:
    case SqlSsTimestampOffset:
        c.kind = DataColumn::DateTime;
        break;
    case SqlBinary: case SqlVarBinary: case SqlLongVarBinary:
        c.kind = DataColumn::Blob;
        break;
    case SqlGuid:
        c.kind = DataColumn::Text;
        break;
    default:
        c.kind = DataColumn::Other;
    }
}

// SQLite keeps the declared type of a column; the program's schema declares the
// same types as on SQL Server, so the declared type decides how values read.
void classifySqlite(const char *declType, QMetaType valueType, DataColumn &c)
{
    if (!declType) {
        // An expression: judge by the value type the driver reports.
        switch (valueType.id()) {
        case QMetaType::LongLong: case QMetaType::Int:
            c.kind = DataColumn::Integer;
            break;
        case QMetaType::Double:
            c.kind = DataColumn::Float;
            break;
        case QMetaType::QByteArray:
            c.kind = DataColumn::Blob;
            break;
        // Anything that is not an integer, real or blob, Nulls included, is taken as Text and
        // loses trailing blanks like a char column.
        default:
            c.kind = DataColumn::Text;
            c.trimTrailing = true;
        }
        return;
    }
    // The tests run in this order and the first match wins. So "nvarchar" is Text, "ntext" Memo,
    // "bigint" and "bit" Integer, "datetime" DateTime and "varbinary" Blob. A declared type
    // matching none of the words is Other.
    const QByteArray t = QByteArray(declType).toLower();
    if (t.contains("char") || t.contains("uniqueidentifier")) {
        c.kind = DataColumn::Text;
        c.trimTrailing = true;
    } else if (t.contains("text") || t.contains("clob")) {
        c.kind = DataColumn::Memo;
    } else if (t.contains("int") || t == "bit") {
        c.kind = DataColumn::Integer;
    } else if (t.contains("real") || t.contains("float") || t.contains("double")) {
        c.kind = DataColumn::Float;
    } else if (t.contains("dec") || t.contains("numeric") || t.contains("money")) {
        c.kind = DataColumn::Decimal;
    } else if (t.contains("date") || t.contains("time")) {
        c.kind = DataColumn::DateTime;
    } else if (t.contains("blob") || t.contains("image") || t.contains("binary")) {
        c.kind = DataColumn::Blob;
    } else {
        c.kind = DataColumn::Other;
    }
}

// A name SQLite made up from the expression text stands for an unnamed column.
bool looksLikeExpression(const QString &name)
{
    if (name.isEmpty())
        return true;
    // A leading digit, quote or minus sign marks a literal such as 1, 'x' or -1 named after
    // itself. A parenthesis, quote, |, + or * anywhere marks a call or an operator expression.
    if (name.at(0).isDigit() || name.at(0) == QLatin1Char('\'') || name.at(0) == QLatin1Char('-'))
        return true;
    for (QChar ch : name)
        if (ch == QLatin1Char('(') || ch == QLatin1Char('\'') || ch == QLatin1Char('|') || ch == QLatin1Char('+')
            || ch == QLatin1Char('*'))
            return true;
    return false;
}

void trimTrailingBlanks(QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return;
    const QString &s = *static_cast<const QString *>(v.constData());
    qsizetype n = s.size();
    // Only U+0020 blanks are cut, not tabs. A text that does not end in a blank is left as it is,
    // without copying.
    if (n == 0 || s.at(n - 1) != QLatin1Char(' '))
        return;
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    v = QVariant(s.left(n));
}

// Reads n ASCII digits as one number, so "0907" gives 907. A non-digit clears *ok and gives 0.
// Nothing sets *ok back to true, so one flag collects the outcome of several calls.
int digits(const QChar *p, int n, bool *ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9') {
            *ok = false;
            return 0;
        }
        v = v * 10 + (c - u'0');
    }
    return v;
}

// Building a local QDateTime asks the time-zone rules each time, which costs more
// than reading the row; the offset of local time is looked up once per hour.
QDateTime localDateTime(const QDate &d, const QTime &t)
{
    // Per thread: rows are read on the interface thread and on the exchange's worker.
    static thread_local QHash<qint64, int> offsets;
    // There is one key per local hour: the Julian day times 24 plus the hour. Two hours of the
    // same day, or the same hour of two days, never share a key.
    const qint64 key = d.toJulianDay() * 24 + t.hour();
    auto it = offsets.constFind(key);
    if (it == offsets.constEnd()) {
        // The cache is emptied as a whole rather than trimmed, which bounds the memory one
        // long-running thread can use.
        if (offsets.size() > 100000)
            offsets.clear();
        // The offset is taken at half past the hour, and every time within that hour then gets it.
        it = offsets.insert(key, QDateTime(d, QTime(t.hour(), 30)).offsetFromUtc());
    }
    // The result carries the looked-up offset as a fixed offset from UTC instead of consulting
    // local-time rules.
    return QDateTime(d, t, Qt::OffsetFromUTC, *it);
}

QDateTime parseSqliteDateTime(const QString &s)
{
    // "YYYY-MM-DD HH:NN:SS[.zzz]" as the program writes it, or "YYYY-MM-DD".
    const qsizetype n = s.size();
    // Only texts of 10, 19 or 23 characters take the fast path. Any other length, or separators in
    // the wrong places, goes to Qt's ISO parser.
    if (n == 10 || n == 19 || n == 23) {
        const QChar *p = s.constData();
        bool ok = true;
        if (p[4] == u'-' && p[7] == u'-') {
            const QDate d(digits(p, 4, &ok), digits(p + 5, 2, &ok), digits(p + 8, 2, &ok));
            QTime t(0, 0);
            // A 'T' between date and time is accepted as well as a blank. At 23 characters the
            // milliseconds are read only when a '.' follows the seconds; otherwise they are 0.
            if (n >= 19 && (p[10] == u' ' || p[10] == u'T') && p[13] == u':' && p[16] == u':')
                t = QTime(digits(p + 11, 2, &ok), digits(p + 14, 2, &ok), digits(p + 17, 2, &ok),
                          n == 23 && p[19] == u'.' ? digits(p + 20, 3, &ok) : 0);
            else if (n != 10)
                ok = false;
            // Invalid parts, such as a non-digit or month 13, fall through to the ISO parser.
            if (ok && d.isValid() && t.isValid())
                return localDateTime(d, t);
        }
    }
    // A text neither path can read gives an invalid QDateTime, and both callers then keep the
    // text.
    return QDateTime::fromString(s, Qt::ISODateWithMs);
}

// Converts values into the form the SQLite schema stores. Date-times and dates become texts that
// parseSqliteDateTime reads back, booleans become 1 or 0, and texts go through
// ReplaceLoneSurrogates. Nulls and all other values pass unchanged.
QVariant toSqliteBindValue(const QVariant &v)
{
    if (v.isNull())
        return v;
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Milliseconds are written only when non-zero, so a whole-second value gives the
        // 19-character form.
        return dt.time().msec() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        // A date alone is stored as midnight, so it reads back as a date-time.
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString:
        return ReplaceLoneSurrogates(v.toString());
    default:
        return v;
    }
}

} // namespace

DbConnection::DbConnection(QString connectionName) : m_name(std::move(connectionName)) {}

DbConnection::~DbConnection()
{
    // The connection is closed first, then its name is unregistered from Qt.
    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

// Makes a new, unopened connection under another name with the same settings, password, ODBC
// override, busy timeout and read-only permission; nothing else is copied.
std::unique_ptr<DbConnection> DbConnection::sibling(const QString &connectionName) const
{
    auto c = std::make_unique<DbConnection>(connectionName);
    c->m_settings = m_settings;
    c->m_password = m_password;
    c->m_odbcOverride = m_odbcOverride;
    c->m_busyTimeoutMs = m_busyTimeoutMs;
    c->m_readOnlyAllowed = m_readOnlyAllowed;
    return c;
}

void DbConnection::setSettings(const ConnectionSettings &settings)
{
    // The new settings take effect at the next open().
    m_settings = settings;
}

QSqlDatabase DbConnection::database() const
{
    // With false the registered connection is only looked up, never opened.
    return QSqlDatabase::database(m_name, false);
}

bool DbConnection::isOpen() const
{
    // All three must hold: a backend set by a successful open, the name still registered, and the
    // Qt connection open.
    return m_backend != Backend::None && QSqlDatabase::contains(m_name) && database().isOpen();
}

QString DbConnection::osLogin()
{
    // The account name comes from the password database, then from the USER variable, and "dbo" is
    // the last resort. It is handed to SqliteFunctions::install with each install.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("dbo") : user;
}

QString DbConnection::embeddedFilePath(const QString &database)
{
    // A path with a slash, or ":memory:", is used as given. A name ending in .sqlite or .db, such
    // as "t.db", is made absolute in the current folder. A bare name such as "Test" becomes
    // Test.sqlite in a folder of its own under the user's data location, created when missing.
    if (database.contains(QLatin1Char('/')) || database == QLatin1String(":memory:"))
        return database;
    if (database.endsWith(QLatin1String(".sqlite"), Qt::CaseInsensitive)
        || database.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        return QDir::current().absoluteFilePath(database);
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    dir += QStringLiteral("/velmora");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + database + QStringLiteral(".sqlite");
}

void DbConnection::open()
{
    // Every call starts from scratch. Cached queries and table descriptions belong to the previous
    // connection, and a leftover depth would make beginTransaction issue savepoints with no outer
    // transaction.
    close();
    m_prepared.clear();
    m_tables.clear();
    m_level = 0;
    if (m_settings.isEmbedded())
        openSqlite();
    else
        openMsSql();
}

void DbConnection::close()
{
    // The cached queries are dropped before the close so that none is used after it. The name
    // stays registered, so a later open reuses it.
    m_prepared.clear();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    m_sqlite = nullptr;
    m_backend = Backend::None;
    m_level = 0;
}

void DbConnection::openSqlite()
{
    const QString path = embeddedFilePath(m_settings.database);
    // A name registered earlier for another driver is removed so it can be registered again for
    // SQLite.
    if (QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).driverName() != QLatin1String("QSQLITE"))
        QSqlDatabase::removeDatabase(m_name);
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    // How long SQLite waits for a lock held by another connection before reporting busy, in
    // milliseconds.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
    if (!db.open())
        throw DbError(QStringLiteral("Не удалось открыть базу данных \"%1\": %2").arg(path, db.lastError().text()));

    const QVariant h = db.driver()->handle();
    // The raw sqlite3 handle is needed for error codes, the read-only test and the installed
    // functions, so a driver that does not expose it cannot be used.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) {
        db.close();
        throw DbError(QStringLiteral("Драйвер SQLite не дал доступа к соединению"));
    }
    m_sqlite = *static_cast<sqlite3 *const *>(h.data());
    m_backend = Backend::Sqlite;

    // The message is built before close() so it keeps the path. close() resets the backend, so
    // isOpen() is false after any failure.
    auto fail = [&](const QString &what, const QString &driverText) {
        const QString msg = QStringLiteral("%1 \"%2\": %3").arg(what, path, driverText);
        close();
        throw DbError(msg);
    };

    QSqlQuery q(db);
    // Reading the schema is the first access to the file: it tells a foreign or
    // damaged file apart from a database.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master"))) {
        // SQLite's error code picks the message: not a database or damaged, busy or locked by
        // another process, or any other failure.
        const int code = sqlite3_errcode(m_sqlite);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            fail(QStringLiteral("Файл не является базой данных SQLite или повреждён"), q.lastError().databaseText());
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            fail(QStringLiteral("База данных занята другим процессом"), q.lastError().databaseText());
        fail(QStringLiteral("Не удалось прочитать базу данных"), q.lastError().databaseText());
    }
    // True only when the schema holds no objects at all, as in a new or emptied file.
    const bool empty = q.next() && q.value(0).toInt() == 0;
    q.finish();
    // Any skips the ownership check. OwnDatabase refuses an empty file, and any other check lets
    // an empty file through. A non-empty file must have the version row; the check also fails when
    // sys_params does not exist, because the query then fails.
    if (m_fileCheck != FileCheck::Any) {
        // Only reads until the file is known to be ours (the collation of its
        // text columns must be there to read them).
        SqliteFunctions::install(m_sqlite, osLogin(), g_nextSpid.load());
        const QString notOurs = QStringLiteral("Файл не является базой данных Velmora");
        if (empty && m_fileCheck == FileCheck::OwnDatabase)
            fail(notOurs, QStringLiteral("в нём нет ни одной таблицы"));
        if (!empty) {
            const bool versioned =
                q.exec(QStringLiteral("select count(*) from sys_params where system_id = 'SYS' and var_name = 'DBVERSION'"))
                && q.next() && q.value(0).toInt() > 0;
            q.finish();
            if (!versioned)
                fail(notOurs, QStringLiteral("нет записи версии в таблице sys_params"));
        }
    }
    // SQLite decides this after the file is opened, so it also covers a file or folder without
    // write permission.
    const bool readOnly = sqlite3_db_readonly(m_sqlite, "main") == 1;
    if (readOnly && !m_readOnlyAllowed)
        fail(QStringLiteral("База данных доступна только для чтения"),
             QStringLiteral("нет права записи в файл или его папку"));
    // WAL mode is set only on a writable file. Its failure is reported as busy, as read-only, or
    // as a general open error, depending on SQLite's code.
    if (!readOnly && !q.exec(QStringLiteral("pragma journal_mode = wal"))) {
        const int code = sqlite3_errcode(m_sqlite);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            fail(QStringLiteral("База данных занята другим процессом"), q.lastError().databaseText());
        if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN)
            fail(QStringLiteral("База данных доступна только для чтения"), q.lastError().databaseText());
        fail(QStringLiteral("Не удалось открыть базу данных"), q.lastError().databaseText());
    }
    q.finish();
    // SQLite keeps foreign keys off unless each connection switches them on.
    q.exec(QStringLiteral("pragma foreign_keys = on"));
    q.finish();
    // Temporary tables (the lists' #tables) live in memory, not in a temp file.
    q.exec(QStringLiteral("pragma temp_store = memory"));
    q.finish();
    // This install takes the next number from g_nextSpid and moves it on, so each connection that
    // passes the checks gets its own. The early install above only reads the number, so a failed
    // open uses none.
    SqliteFunctions::install(m_sqlite, osLogin(), g_nextSpid++);
}

void DbConnection::openMsSql()
{
    // A name registered earlier for another driver is removed so it can be registered again for
    // ODBC.
    if (QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).driverName() != QLatin1String("QODBC"))
        QSqlDatabase::removeDatabase(m_name);
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    if (!db.isValid())
        throw DbError(QStringLiteral("Драйвер ODBC для Qt не установлен"));
    // The password is asked only when there is no ready ODBC string, a SQL login is used,
    // prompting is on and no password is held. A null password means none was asked yet; an empty,
    // non-null one is used as it is.
    if (m_odbcOverride.isEmpty() && m_settings.usesSqlLogin() && m_loginPrompt && m_password.isNull()) {
        const auto answer = UserInteraction::instance()->prompt(
            QStringLiteral("Вход в базу данных"),
            QStringLiteral("Пароль пользователя %1 на сервере %2:").arg(m_settings.login, m_settings.server), {}, true);
        if (!answer)
            throw DbError(QStringLiteral("Вход отменён пользователем"));
        m_password = *answer;
    }
    db.setDatabaseName(m_odbcOverride.isEmpty() ? m_settings.odbcConnectionString(m_password) : m_odbcOverride);
    if (!db.open()) {
        // The server's own message is preferred to Qt's summary.
        const QString text = db.lastError().databaseText().isEmpty() ? db.lastError().text()
                                                                     : db.lastError().databaseText();
        // A wrong password must be asked again next time.
        if (m_settings.usesSqlLogin() && m_loginPrompt)
            m_password = QString();
        throw DbError(text);
    }
    // The backend is set before the two SET statements because execute() refuses to run while
    // isOpen() is false.
    m_backend = Backend::MsSql;
    // Date texts are then read year-month-day whatever the login's language, and long text values
    // arrive whole instead of cut at the default size.
    execute(QStringLiteral("SET DATEFORMAT ymd"));
    execute(QStringLiteral("SET TEXTSIZE 2147483647"));
}

namespace {
void *odbcHandle(const QVariant &h)
{
    // Qt 6 reports the handle as a plain pointer, older versions under the ODBC name.
    if (h.isValid() && (qstrcmp(h.typeName(), "void*") == 0 || qstrcmp(h.typeName(), "SQLHANDLE") == 0))
        return *static_cast<void *const *>(h.data());
    return nullptr;
}

// The driver's own diagnostics when it left them, else what Qt kept of them.
bool linkLost(void *handle, bool isStatement, const QSqlError &e)
{
    const QList<OdbcDiagnostic> records =
        isStatement ? OdbcDiagnostics::ofStatement(handle) : OdbcDiagnostics::ofConnection(handle);
    if (!records.isEmpty())
        return OdbcDiagnostics::IsLinkLost(records);
    // When the driver left no records, a single record built from Qt's native code and text stands
    // in for them.
    return OdbcDiagnostics::IsLinkLost(OdbcDiagnostic{QString(), e.nativeErrorCode().toInt(), e.text()});
}

const QString kConnectionError = QStringLiteral("Ошибка подключения");
} // namespace

void DbConnection::throwError(const QSqlQuery &q, const QString &statement) const
{
    // The most specific text wins: the database's, then the driver's, then Qt's combined text.
    const QSqlError e = q.lastError();
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    if (text.isEmpty())
        text = e.text();
    // Developers can watch failing statements while a test or the program runs.
    static const bool trace = qEnvironmentVariableIsSet("VELMORA_SQL_TRACE");
    if (trace)
        qWarning("SQL error: %s\n  in: %s", qPrintable(text), qPrintable(statement));
    // A lost link to SQL Server is the program's connection error, which makes the
    // application reopen the connection.
    if (m_backend == Backend::MsSql && q.result() && linkLost(odbcHandle(q.result()->handle()), true, e))
        throw DbError(kConnectionError, statement);
    throw DbError(text, statement);
}

// A transaction a script begins itself (BEGIN TRAN arrives as a savepoint) takes
// the write lock at its start, like the program's own: begun deferred, it would
// fail at its first write while another program writes instead of waiting.
bool DbConnection::execScriptTransaction(QSqlQuery &q, const QString &statement, bool *handled)
{
    // "savepoint" and "release" match only at the start of a statement. "rollback" matches only a
    // whole-transaction rollback, with optional "transaction" and ";", so "rollback to x" is not
    // matched.
    static const QRegularExpression savepoint(QStringLiteral("^\\s*savepoint\\s"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression release(QStringLiteral("^\\s*release\\s"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rollback(QStringLiteral("^\\s*rollback\\s*(transaction\\s*)?;?\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    *handled = false;
    // Inside a transaction the program began, a script's savepoints nest in it and need nothing
    // extra.
    if (m_level > 0)
        return true;
    // Back in autocommit means any earlier script transaction has ended, so its count is
    // forgotten.
    if (sqlite3_get_autocommit(m_sqlite))
        m_scriptSavepoints = 0;
    if (savepoint.match(statement).hasMatch()) {
        if (sqlite3_get_autocommit(m_sqlite)) {
            // The first savepoint outside any transaction: an immediate transaction is begun, the
            // savepoint runs inside it, and it counts as the outermost.
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                return false;
            m_scriptSavepoints = 0;
            if (!q.exec(statement)) {
                // A separate query ends the transaction, so q keeps the savepoint's error for the
                // caller to report.
                QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
                *handled = true;
                return false;
            }
            m_scriptSavepoints = 1;
            *handled = true;
            return true;
        }
        // A savepoint inside a transaction the script did not begin (count 0) stays uncounted, so
        // its release is passed through.
        if (m_scriptSavepoints > 0)
            ++m_scriptSavepoints;
        return true;
    }
    // Example: "savepoint a", "savepoint b", "release b", "release a" take the count to 1, 2, 1
    // and 0, and the last release commits.
    if (m_scriptSavepoints > 0 && release.match(statement).hasMatch()) {
        *handled = true;
        if (!q.exec(statement))
            return false;
        // The outermost savepoint released: the transaction begun for it ends too.
        if (--m_scriptSavepoints == 0 && !sqlite3_get_autocommit(m_sqlite))
            return q.exec(QStringLiteral("COMMIT"));
        return true;
    }
    if (rollback.match(statement).hasMatch())
        m_scriptSavepoints = 0;
    return true;
}

void DbConnection::throwConnectionError(const QString &what) const
{
    // For failures of the connection itself, such as begin or commit, where no statement exists;
    // the diagnostics come from the connection handle.
    const QSqlError e = database().lastError();
    if (m_backend == Backend::MsSql && database().driver()
        && linkLost(odbcHandle(database().driver()->handle()), false, e))
        throw DbError(kConnectionError, what);
    throw DbError(e.text(), what);
}

bool DbConnection::execNative(QSqlQuery &q, const QString &statement)
{
    if (m_backend != Backend::Sqlite)
        return q.exec(statement);
    SqliteFunctions::startStatement(m_sqlite);
    bool handled = false;
    // A false return leaves the error in q for throwError.
    if (!execScriptTransaction(q, statement, &handled))
        return false;
    if (handled)
        return true;
    // "create ... table x as select" would give the new table bare affinity names
    // as column types, so its dates would read back as texts and its texts would
    // lose the case-insensitive collation. The table is declared with the
    // select's own column types first, then filled.
    static const QRegularExpression createAs(
        QStringLiteral("^create (temp )?table (\"(?:[^\"]|\"\")*\"|[A-Za-z_][A-Za-z0-9_.]*) as (select\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Example: "create temp table t as select a, b from x" becomes "create temp table t" with a
    // and b declared by their types, followed by "insert into temp.t select a, b from x".
    const QRegularExpressionMatch m = createAs.match(statement);
    if (!m.hasMatch())
        return q.exec(statement);
    const QString table = m.captured(2);
    const QString select = m.captured(3);
    sqlite3_stmt *probe = nullptr;
    const QByteArray selectUtf8 = select.toUtf8();
    // The probe is only prepared, never stepped, to read the result's column names and declared
    // types.
    if (sqlite3_prepare_v2(m_sqlite, selectUtf8.constData(), int(selectUtf8.size()), &probe, nullptr) != SQLITE_OK) {
        sqlite3_finalize(probe);
        return q.exec(statement); // let the driver report the error in its own words
    }
    QStringList columns;
    QSet<QString> used;
    const int n = sqlite3_column_count(probe);
    for (int i = 0; i < n; ++i) {
        QString name = QString::fromUtf8(sqlite3_column_name(probe, i));
        // Repeated names are numbered the way SQLite numbers them itself.
        for (int k = 1; used.contains(name.toLower()); ++k)
            name = QString::fromUtf8(sqlite3_column_name(probe, i)) + QLatin1Char(':') + QString::number(k);
        used.insert(name.toLower());
        const char *decl = sqlite3_column_decltype(probe, i);
        QString def = quoteIdentifier(name);
        // A column without a declared type, such as an expression, gets no type in the new table.
        if (decl && *decl) {
            const QString type = QString::fromUtf8(decl);
            def += QLatin1Char(' ') + type;
            const QString lower = type.toLower();
            // Text columns get the VNOCASE collation that SqliteFunctions installs, so they
            // compare as in the tables they came from.
            if (lower.contains(QLatin1String("char")) || lower.contains(QLatin1String("text")))
                def += QStringLiteral(" collate VNOCASE");
        }
        columns << def;
    }
    sqlite3_finalize(probe);
    const QString create = QStringLiteral("create %1table %2 (%3)")
                               .arg(m.captured(1), table, columns.join(QStringLiteral(", ")));
    if (!q.exec(create))
        return false;
    // A temp table is filled through the temp schema name, so a main table of the same name is not
    // written.
    return q.exec(QStringLiteral("insert into ") + (m.captured(1).isEmpty() ? table : QStringLiteral("temp.") + table)
                  + QLatin1Char(' ') + select);
}

QStringList DbConnection::nativeStatements(const QString &tsql)
{
    // On SQLite the translator turns one T-SQL text into one or more native statements; SQL Server
    // gets the text unchanged.
    if (m_backend == Backend::Sqlite)
        return m_translator.translate(tsql);
    return {tsql};
}

int DbConnection::execute(const QString &tsql)
{
    if (!isOpen())
        throw DbError(QStringLiteral("Ошибка подключения"));
    // Stays -1 when the text yields no statement.
    int affected = -1;
    const QStringList statements = nativeStatements(tsql);
    QSqlDatabase db = database();
    for (const QString &s : statements) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!execNative(q, s))
            throwError(q, s);
        // The count of the last statement that ran is the one returned.
        affected = q.numRowsAffected();
        // Over TDS every result must be drained before the next statement.
        while (m_backend == Backend::MsSql && q.nextResult()) {
            if (!q.isSelect())
                affected = q.numRowsAffected();
            while (q.next()) {
            }
        }
    }
    return affected;
}

void DbConnection::forEachResult(const QString &tsql, const std::function<bool(QSqlQuery &)> &onRows)
{
    if (!isOpen())
        throw DbError(QStringLiteral("Ошибка подключения"));
    const QStringList statements = nativeStatements(tsql);
    QSqlDatabase db = database();
    // After onRows returns false, later result sets are still drained but no longer handed over.
    bool wanted = true;
    for (const QString &s : statements) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!execNative(q, s))
            throwError(q, s);
        // Over TDS row counts of earlier statements come before a result set, and
        // every result must be drained before the next statement.
        do {
            // On SQLite the loop runs once per statement, since nextResult is asked only on SQL
            // Server.
            if (q.isSelect() && wanted)
                wanted = onRows(q);
            while (q.next()) {
            }
        } while (m_backend == Backend::MsSql && q.nextResult());
    }
}

void DbConnection::query(const QString &tsql, ClientDataSet &into)
{
    // Only the first result set that has columns is loaded; later ones are drained unread.
    bool loaded = false;
    forEachResult(tsql, [&](QSqlQuery &q) {
        readResult(q, into);
        loaded = true;
        return false; // the first result that has columns is the rows
    });
    // A text that gives no result set leaves an active set with no columns and no rows.
    if (!loaded)
        into.setColumns({});
    into.first();
}

namespace {

void readSqliteRows(sqlite3 *db, QSqlQuery &q, sqlite3_stmt *stmt, const QSqlRecord &rec, ClientDataSet &into,
                    const bool *trim, const bool *sqliteDate)
{
    // The driver copies every cell into a cache of its own and hands out copies of
    // that; on a large list that costs more than SQLite's work. The cells are read
    // from the statement instead, giving the values the driver would give (Nulls
    // typed by the column, integers as qint64, texts from their stored UTF-8).
    // The driver has stepped to the first row already; next() hands that row over
    // without stepping, so the statement still stands on it.
    if (!q.next())
        return;
    const int n = rec.count();
    // Null cells take the type the record gives their column.
    QVarLengthArray<QMetaType, 32> nullType(n);
    for (int i = 0; i < n; ++i)
        nullType[i] = rec.field(i).metaType();
    // Most text columns of a long list hold a few values over and over (statuses,
    // names, versions, dates of a day's work): those cells share one converted value
    // per distinct text, found by the stored bytes, which saves the conversion and
    // most of the allocations. A column found to hold many different texts stops
    // being looked up.
    constexpr qsizetype kMaxShared = 256;
    // One table of known texts, and one flag, per column.
    std::vector<QHash<QByteArray, QVariant>> shared(static_cast<size_t>(n));
    std::vector<bool> sharing(static_cast<size_t>(n), true);
    const auto convertText = [&](const char *utf8, int bytes, int i) {
        // The key is the stored bytes before trimming, so "ab" and "ab  " are two entries holding
        // the same value.
        if (trim[i])
            while (bytes > 0 && utf8[bytes - 1] == ' ')
                --bytes;
        // An empty text is built from an empty literal rather than QString(), so it stays apart
        // from a Null cell.
        QString s = bytes == 0 ? QString(QLatin1String("")) : QString::fromUtf8(utf8, bytes);
        // Date-time columns are parsed from their text; a text that is not a date-time stays a
        // string.
        if (sqliteDate[i] && !trim[i]) {
            const QDateTime dt = parseSqliteDateTime(s);
            if (dt.isValid())
                return QVariant(dt);
        }
        return QVariant(std::move(s));
    };
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        QList<QVariant> row(n);
        QVariant *out = row.data();
        for (int i = 0; i < n; ++i) {
            // Each sqlite3_column_* call takes the connection's mutex; the cell's value
            // is taken once and read without it (this connection lives on one thread).
            sqlite3_value *cell = sqlite3_column_value(stmt, i);
            QVariant &v = out[i];
            switch (sqlite3_value_type(cell)) {
            case SQLITE_INTEGER:
                v = QVariant(qint64(sqlite3_value_int64(cell)));
                break;
            case SQLITE_FLOAT:
                v = QVariant(sqlite3_value_double(cell));
                break;
            case SQLITE_NULL:
                v = QVariant(nullType[i]);
                break;
            case SQLITE_BLOB:
                v = QVariant(QByteArray(static_cast<const char *>(sqlite3_value_blob(cell)), sqlite3_value_bytes(cell)));
                break;
            default: {
                const char *utf8 = reinterpret_cast<const char *>(sqlite3_value_text(cell));
                const int bytes = sqlite3_value_bytes(cell);
                if (sharing[size_t(i)]) {
                    QHash<QByteArray, QVariant> &known = shared[size_t(i)];
                    // fromRawData wraps the stored bytes for the lookup without copying; only a
                    // new entry copies them into its key.
                    const auto found = known.constFind(QByteArray::fromRawData(utf8, bytes));
                    if (found != known.constEnd()) {
                        v = *found;
                        break;
                    }
                    v = convertText(utf8, bytes, i);
                    // Once a column reaches 256 known texts, the next new text turns sharing off
                    // and frees the table. Cells already read keep their values.
                    if (known.size() < kMaxShared) {
                        known.insert(QByteArray(utf8, bytes), v);
                    } else {
                        sharing[size_t(i)] = false;
                        known = QHash<QByteArray, QVariant>();
                    }
                } else {
                    v = convertText(utf8, bytes, i);
                }
                break;
            }
            }
        }
        into.appendLoadedRow(std::move(row));
        rc = sqlite3_step(stmt);
    }
    // Any end other than SQLITE_DONE is a failed step, and its message is taken before the
    // statement is finished.
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    // The statement is done with: without this the drain after reading would step
    // it again, and a finished SQLite statement starts over when stepped.
    q.finish();
    if (!error.isEmpty())
        throw DbError(error, q.lastQuery());
}

} // namespace

void DbConnection::readResult(QSqlQuery &q, ClientDataSet &into)
{
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QList<DataColumn> cols(n);
    QStringList given;
    given.reserve(n);
    sqlite3_stmt *stmt = nullptr;
    if (m_backend == Backend::Sqlite) {
        // The raw statement handle gives the declared types and the direct row reading.
        const QVariant h = q.result()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt *const *>(h.data());
    }
    for (int i = 0; i < n; ++i) {
        const QSqlField f = rec.field(i);
        DataColumn &c = cols[i];
        c.sourceName = f.name();
        if (m_backend == Backend::Sqlite) {
            const char *decl = stmt ? sqlite3_column_decltype(stmt, i) : nullptr;
            classifySqlite(decl, f.metaType(), c);
            // A computed column named after its own text is passed on unnamed, so
            // uniqueColumnNames makes it COLUMNn. A computed column with an alias keeps the alias.
            given << ((!decl && looksLikeExpression(f.name())) ? QString() : f.name());
        } else {
            classifyOdbc(f.typeID(), c);
            given << f.name();
        }
    }
    const QStringList names = ClientDataSet::uniqueColumnNames(given);
    for (int i = 0; i < n; ++i)
        cols[i].name = names[i];

    QVarLengthArray<bool, 32> trim(n), sqliteDate(n);
    for (int i = 0; i < n; ++i) {
        trim[i] = cols[i].trimTrailing;
        sqliteDate[i] = m_backend == Backend::Sqlite && cols[i].kind == DataColumn::DateTime;
    }
    into.setColumns(std::move(cols));
    // The direct path needs the statement, a forward-only query and no row taken yet, which is the
    // state readSqliteRows expects.
    if (stmt && q.isForwardOnly() && q.at() == QSql::BeforeFirstRow) {
        readSqliteRows(m_sqlite, q, stmt, rec, into, trim.constData(), sqliteDate.constData());
        return;
    }
    // Otherwise, and always on SQL Server, each cell comes through the driver with the same
    // trimming and date parsing.
    while (q.next()) {
        QList<QVariant> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            QVariant v = q.value(i);
            if (trim[i])
                trimTrailingBlanks(v);
            else if (sqliteDate[i] && v.typeId() == QMetaType::QString) {
                const QDateTime dt = parseSqliteDateTime(v.toString());
                if (dt.isValid())
                    v = dt;
            }
            row.append(std::move(v));
        }
        into.appendLoadedRow(std::move(row));
    }
}

QSqlQuery &DbConnection::prepared(const QString &sql)
{
    // The cache is keyed by the exact SQL text.
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end())
        return *it;
    // Past 128 entries the cache is emptied as a whole rather than one query at a time.
    if (m_prepared.size() > 128)
        m_prepared.clear();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throwError(q, sql);
    return *m_prepared.insert(sql, q);
}

int DbConnection::executeBound(const QString &nativeSql, const QList<QVariant> &values)
{
    if (!isOpen())
        throw DbError(QStringLiteral("Ошибка подключения"));
    QSqlQuery &q = prepared(nativeSql);
    // Values bind by position to the ? marks.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, m_backend == Backend::Sqlite ? toSqliteBindValue(values[i]) : values[i]);
    if (!q.exec())
        throwError(q, nativeSql);
    const int affected = q.numRowsAffected();
    // finish() ends the run, so the cached query holds no read state and can be executed again.
    q.finish();
    return affected;
}

QVariant DbConnection::lastIdentity()
{
    // On SQLite this is the rowid of the last insert on this connection.
    if (m_backend == Backend::Sqlite)
        return QVariant(qlonglong(sqlite3_last_insert_rowid(m_sqlite)));
    ClientDataSet ds;
    query(QStringLiteral("SELECT @@IDENTITY"), ds);
    // @@IDENTITY is the last identity value made in the session in any scope. The result is Null
    // unless exactly one row comes back.
    return ds.rowCount() == 1 ? ds.value(0, 0) : QVariant();
}

void DbConnection::beginTransaction()
{
    if (!isOpen())
        throw DbError(QStringLiteral("Ошибка подключения"));
    if (m_level == 0) {
        if (m_backend == Backend::Sqlite) {
            // Take the write lock at once: a deferred transaction that must upgrade
            // later can fail without waiting for the other writer.
            QSqlQuery q(database());
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                throwError(q, QStringLiteral("BEGIN IMMEDIATE"));
        } else if (!database().transaction()) {
            throwConnectionError(QStringLiteral("BEGIN TRANSACTION"));
        }
    } else if (m_backend == Backend::Sqlite) {
        QSqlQuery q(database());
        // Savepoints are named by the depth before this call: the second nested begin makes _1 and
        // the third _2. Commit and rollback decrement first, so they name the same savepoint.
        if (!q.exec(QStringLiteral("SAVEPOINT velmora_%1").arg(m_level)))
            throwError(q, q.lastQuery());
    } else {
        QSqlQuery q(database());
        // SQL Server nests with save points inside the one outer transaction.
        if (!q.exec(QStringLiteral("SAVE TRANSACTION velmora_%1").arg(m_level)))
            throwError(q, q.lastQuery());
    }
    ++m_level;
}

void DbConnection::commitTransaction()
{
    if (m_level == 0)
        return;
    --m_level;
    if (m_level == 0) {
        if (m_backend == Backend::Sqlite) {
            QSqlQuery q(database());
            if (!q.exec(QStringLiteral("COMMIT"))) {
                // A failed COMMIT puts the depth back, so the transaction still counts as open and
                // rollbackTransaction can end it.
                ++m_level;
                throwError(q, QStringLiteral("COMMIT"));
            }
        } else if (!database().commit()) {
            throwConnectionError(QStringLiteral("COMMIT"));
        }
    } else if (m_backend == Backend::Sqlite) {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("RELEASE SAVEPOINT velmora_%1").arg(m_level)))
            throwError(q, q.lastQuery());
    }
}

void DbConnection::rollbackTransaction()
{
    if (m_level == 0)
        return;
    --m_level;
    // With the connection gone the depth is still counted down, so the caller's matching rollbacks
    // bring it back to zero.
    if (!isOpen())
        return;
    // The cached queries are cleared before the rollback.
    m_prepared.clear(); // statements may hold read state of the undone work
    if (m_level == 0) {
        if (m_backend == Backend::Sqlite) {
            QSqlQuery q(database());
            q.exec(QStringLiteral("ROLLBACK"));
        } else {
            database().rollback();
        }
    } else if (m_backend == Backend::Sqlite) {
        QSqlQuery q(database());
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT velmora_%1").arg(m_level));
        // ROLLBACK TO keeps the savepoint on SQLite's stack, so it is released afterwards to match
        // the depth.
        q.exec(QStringLiteral("RELEASE SAVEPOINT velmora_%1").arg(m_level));
    } else {
        QSqlQuery q(database());
        q.exec(QStringLiteral("ROLLBACK TRANSACTION velmora_%1").arg(m_level));
    }
}

QString DbConnection::quoteIdentifier(const QString &name) const
{
    // Examples: a]b becomes [a]]b] on SQL Server, and a"b becomes "a""b" on SQLite.
    if (m_backend == Backend::MsSql) {
        QString n = name;
        n.replace(QLatin1String("]"), QLatin1String("]]"));
        return QLatin1Char('[') + n + QLatin1Char(']');
    }
    QString n = name;
    n.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

TableInfo DbConnection::tableInfo(const QString &table)
{
    // Descriptions are cached by lower-cased name and kept until the next open().
    const QString key = table.toLower();
    if (auto it = m_tables.constFind(key); it != m_tables.constEnd())
        return *it;
    TableInfo info;
    info.name = table;
    ClientDataSet ds;
    if (m_backend == Backend::Sqlite) {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("pragma table_info(%1)").arg(quoteIdentifier(table))))
            throwError(q, q.lastQuery());
        QStringList intPk;
        while (q.next()) {
            const QString col = q.value(1).toString();
            info.columns << col;
            if (q.value(5).toInt() > 0) {
                info.primaryKey << col;
                if (q.value(2).toString().compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0)
                    intPk << col;
            }
        }
        // Only a single-column key declared exactly "integer" is taken as the identity, since that
        // column holds the rowid.
        if (info.primaryKey.size() == 1 && intPk.size() == 1)
            info.identityColumn = intPk.first();
    } else {
        QSqlQuery q(database());
        // columnproperty gives 1 for an identity column, and the CASE gives 1 when the column is
        // in the primary key index.
        q.prepare(QStringLiteral(
            "select c.name, columnproperty(c.object_id, c.name, 'IsIdentity'), "
            "case when exists (select * from sys.indexes i join sys.index_columns ic on ic.object_id = i.object_id "
            "and ic.index_id = i.index_id where i.object_id = c.object_id and i.is_primary_key = 1 "
            "and ic.column_id = c.column_id) then 1 else 0 end "
            "from sys.columns c where c.object_id = object_id(?) order by c.column_id"));
        q.addBindValue(table);
        if (!q.exec())
            throwError(q, q.lastQuery());
        while (q.next()) {
            const QString col = q.value(0).toString();
            info.columns << col;
            if (q.value(1).toInt() == 1)
                info.identityColumn = col;
            if (q.value(2).toInt() == 1)
                info.primaryKey << col;
        }
    }
    // A missing table throws and is not cached, so it is looked up again next time.
    if (info.columns.isEmpty())
        throw DbError(QStringLiteral("Таблица не найдена: ") + table);
    m_tables.insert(key, info);
    return info;
}
