/*
 * Checks that the target database holds no tables and, on the server, that its collation fits. It
 * then runs the backend's base script, the seed rows, an extra user for the installing login and
 * the version row, all in one transaction, rolling back and rethrowing on any failure.
 */
#include "schema/schema_installer.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "schema/install_scripts.h"
#include "schema/server_collation.h"
#include "schema/sqlite_native.h"

#include <QSqlError>
#include <QSqlQuery>

bool SchemaInstaller::IsEmpty(DbConnection &connection)
{
    if (connection.isSqlite()) {
        QSqlQuery q(connection.database());
        if (!q.exec(QStringLiteral("select count(*) from sqlite_master where type in ('table', 'view') "
                                   "and name not like 'sqlite%'"))
            || !q.next())
            throw DbError(q.lastError().databaseText());
        return q.value(0).toInt() == 0;
    }
    ClientDataSet ds;
    connection.query(QStringLiteral("select count(*) from sysobjects where xtype = 'U'"), ds);
    // Only a single row with a zero count counts as empty; any other result makes Install refuse
    // the database.
    return ds.rowCount() == 1 && ds.value(0, 0).toInt() == 0;
}

QString SchemaInstaller::InstallingLogin(TDM &dm)
{
    DbConnection &c = *dm.Lumdax;
    if (c.isSqlite())
        return DbConnection::osLogin();
    if (c.settings().usesSqlLogin())
        return c.settings().login;
    // Under Windows authentication the login is the nt_username of the current session, the row
    // whose spid is @@SPID.
    return dm.GetOneValue(QStringLiteral("select rtrim(nt_username) from master.dbo.sysprocesses where spid = @@SPID"))
        .toString()
        .trimmed();
}

void SchemaInstaller::Install(TDM &dm)
{
    DbConnection &c = *dm.Lumdax;
    if (!IsEmpty(c))
        throw TVelmoraException(QStringLiteral("База данных не пуста: установка возможна только в пустую базу данных"));
    if (!c.isSqlite()) {
        const ServerCollation collation = ServerCollation::Read(dm);
        if (!collation.suitable())
            throw TVelmoraException(collation.installRefusal());
    }
    // The login, like the collation check above, is read before the transaction opens, so neither
    // step leaves an open transaction when it throws.
    const QString login = InstallingLogin(dm);
    dm.BeginTransaction();
    try {
        if (c.isSqlite()) {
            SqliteNative::run(c, InstallScripts::sqliteScript());
        } else {
            for (const QString &batch : InstallScripts::msSqlBatches())
                dm.RunSQL(batch);
        }
        for (const QString &statement : InstallScripts::seedStatements())
            dm.RunSQL(statement);
        // The seed statements already insert dbo, so the installing login is added only when it
        // differs from dbo, compared without regard to case; an empty login adds nothing.
        if (!login.isEmpty() && login.compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0)
            dm.RunSQLFmt(QStringLiteral("insert into users (login, name) values ('%s', '%s') "), QuoteSQL(login),
                         QuoteSQL(login));
        dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), QStringLiteral("1"),
                         QStringLiteral("Версия БД"));
        dm.CommitTransaction();
    } catch (...) {
        dm.RollbackTransaction();
        throw;
    }
}
