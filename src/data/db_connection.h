#pragma once

#include "data/client_data_set.h"
#include "data/connection_settings.h"
#include "data/tsql_translator.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// What the data layer knows of one table when it writes rows back.
struct TableInfo
{
    QString name;
    QStringList columns;     // in table order
    QStringList primaryKey;  // may be empty
    QString identityColumn;  // empty when the table has none
    bool contains(const QString &column) const { return columns.contains(column, Qt::CaseInsensitive); }
};

// The program's one database connection. It speaks T-SQL to its callers: on
// SQL Server texts go out unchanged, on SQLite they pass through TsqlTranslator.
// Results are always read completely before the next statement is sent.
class DbConnection
{
public:
    enum class Backend { None, Sqlite, MsSql };

    explicit DbConnection(QString connectionName = QStringLiteral("Lumdax"));
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    void setSettings(const ConnectionSettings &settings);
    const ConnectionSettings &settings() const { return m_settings; }
    // Asked for the password of a SQL login when the connection opens (kept in
    // memory only, so a reopen after a connection error does not ask again).
    void setLoginPrompt(bool on) { m_loginPrompt = on; }
    bool loginPrompt() const { return m_loginPrompt; }
    void setPassword(const QString &password) { m_password = password; }
    // What an embedded file must be before the connection changes anything in it
    // (switching it to WAL is a change): any file, only a database of this program
    // (its version row in sys_params), or that or an empty file (installation).
    enum class FileCheck { Any, OwnDatabase, OwnOrEmpty };
    void setFileCheck(FileCheck check) { m_fileCheck = check; }
    // An embedded file the process may not write is opened for reading instead of
    // being refused.
    void setReadOnlyAllowed(bool on) { m_readOnlyAllowed = on; }
    // How long an embedded database waits for another writer before giving up.
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }
    // A complete ODBC string used instead of the one built from the settings
    // (installations with their own DSN, the integration tests).
    void setOdbcString(const QString &odbc) { m_odbcOverride = odbc; }

    // A second, not yet opened connection to the same database with the same login
    // (the password this one opened with, never a prompt), for another thread: a
    // connection belongs to the thread that opened it.
    std::unique_ptr<DbConnection> sibling(const QString &connectionName) const;

    void open();
    void close();
    bool isOpen() const;
    Backend backend() const { return m_backend; }
    bool isSqlite() const { return m_backend == Backend::Sqlite; }
    QSqlDatabase database() const;
    // The SQLite handle (nullptr on SQL Server).
    sqlite3 *sqliteHandle() const { return m_sqlite; }
    // The operating-system login this process runs under.
    static QString osLogin();
    // The embedded database file a settings' database names.
    static QString embeddedFilePath(const QString &database);

    // The backend statements a T-SQL text becomes.
    QStringList nativeStatements(const QString &tsql);
    // Runs a T-SQL text; no result set is read. Returns the rows affected by the
    // last statement (-1 when unknown).
    int execute(const QString &tsql);
    // Runs a T-SQL text and loads its first result that has columns into the set
    // (replacing structure and rows). Every other result is read and dropped.
    void query(const QString &tsql, ClientDataSet &into);
    // Runs a T-SQL text and hands every result that has columns, in order, to
    // onRows (which reads it, e.g. with readResult); returning false skips the rest.
    void forEachResult(const QString &tsql, const std::function<bool(QSqlQuery &)> &onRows);
    // A statement in the backend's own dialect with bound values (prepared once and
    // kept). Returns the rows affected.
    int executeBound(const QString &nativeSql, const QList<QVariant> &values);
    QVariant lastIdentity();

    // Nested transactions: the outermost begin starts the transaction, inner ones
    // set a savepoint, so an inner rollback undoes only its own work.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    int transactionLevel() const { return m_level; }
    bool inTransaction() const { return m_level > 0; }

    TableInfo tableInfo(const QString &table);
    // Forgets what was learnt of tables and the prepared statements (after the
    // structure changed).
    void clearCaches()
    {
        m_prepared.clear();
        m_tables.clear();
    }
    QString quoteIdentifier(const QString &name) const;

    TsqlTranslator &translator() { return m_translator; }

    // Reads every row of an executed query into the set by the program's rules.
    void readResult(QSqlQuery &q, ClientDataSet &into);

private:
    void openSqlite();
    void openMsSql();
    // Runs one backend statement (on SQLite, tables made by a select keep its column types).
    bool execNative(QSqlQuery &q, const QString &statement);
    bool execScriptTransaction(QSqlQuery &q, const QString &statement, bool *handled);
    [[noreturn]] void throwError(const QSqlQuery &q, const QString &statement) const;
    // A failed transaction call of the connection itself.
    [[noreturn]] void throwConnectionError(const QString &what) const;
    QSqlQuery &prepared(const QString &sql);

    QString m_name;
    ConnectionSettings m_settings;
    QString m_password;
    bool m_loginPrompt = false;
    int m_busyTimeoutMs = 10000;
    FileCheck m_fileCheck = FileCheck::Any;
    bool m_readOnlyAllowed = false;
    // Savepoints of a script's own transaction that began with the write lock.
    int m_scriptSavepoints = 0;
    QString m_odbcOverride;
    Backend m_backend = Backend::None;
    sqlite3 *m_sqlite = nullptr;
    int m_level = 0;
    TsqlTranslator m_translator;
    QHash<QString, QSqlQuery> m_prepared;
    QHash<QString, TableInfo> m_tables;
};
