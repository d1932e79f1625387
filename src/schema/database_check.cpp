#include "schema/database_check.h"

#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QSqlError>
#include <QSqlQuery>

QString DatabaseCheck::NoRightMessage()
{
    return QStringLiteral("Проверка DBCC CHECKDB доступна только владельцу базы данных (db_owner) или системному "
                          "администратору (sysadmin)");
}

DatabaseCheck::Result DatabaseCheck::Run(TDM &dm)
{
    DbConnection &c = *dm.Lumdax;
    Result result;
    if (c.isSqlite()) {
        // The pragma is SQLite's own statement: it goes to the file unchanged.
        QSqlQuery q(c.database());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("pragma integrity_check")))
            throw DbError(q.lastError().databaseText(), q.lastQuery());
        while (q.next())
            result.lines << q.value(0).toString();
        // The check passes only when the single row is exactly "ok"; any other row is a problem
        // report.
        result.ok = result.lines == QStringList{QStringLiteral("ok")};
        return result;
    }
    const bool allowed = dm.GetOneValue(QStringLiteral("select case when is_srvrolemember('sysadmin') = 1 "
                                                       "or is_member('db_owner') = 1 then 1 else 0 end as id"))
                             .toInt()
        == 1;
    if (!allowed)
        throw TVelmoraException(NoRightMessage());
    // With table results every problem is one row; without them nothing is returned
    // when the database is sound.
    ClientDataSet ds;
    // A DBCC failure becomes the only result line, and ok is not set on this path.
    try {
        dm.LoadDataSet(ds, QStringLiteral("DBCC CHECKDB WITH NO_INFOMSGS, ALL_ERRORMSGS, TABLERESULTS"));
    } catch (const DbError &e) {
        result.lines << e.message();
        return result;
    }
    // If there is no MessageText column, the last column is read instead.
    const int text = ds.indexOf(QStringLiteral("MessageText"));
    for (int r = 0; r < ds.rowCount(); ++r)
        result.lines << ds.value(r, text >= 0 ? text : ds.columnCount() - 1).toString();
    result.ok = result.lines.isEmpty();
    if (result.ok)
        result.lines << QStringLiteral("ok");
    return result;
}
