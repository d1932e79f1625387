/*
 * Sends a script straight to the open connection's SQLite handle through sqlite3_exec, which runs
 * its statements in turn and stops at the first failure, then throws DbError with SQLite's message
 * and the script.
 */
#include "schema/sqlite_native.h"

#include "data/db_connection.h"
#include "data/velmora_exception.h"

#include <sqlite3.h>

void SqliteNative::run(DbConnection &connection, const QString &script)
{
    sqlite3 *db = connection.sqliteHandle();
    if (!db || !connection.isOpen())
        throw DbError(QStringLiteral("Ошибка подключения"));
    const QByteArray utf8 = script.toUtf8();
    char *error = nullptr;
    if (sqlite3_exec(db, utf8.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_free(error);
        throw DbError(text, script);
    }
}
