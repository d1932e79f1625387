#pragma once

#include <QString>

class DbConnection;

// Runs a script in SQLite's own dialect on the embedded connection, statement by
// statement, bypassing the T-SQL translation. Used for the schema's structure
// changes that T-SQL expresses in a way SQLite has no words for. A failure throws
// DbError with SQLite's message.
namespace SqliteNative {
void run(DbConnection &connection, const QString &script);
}
