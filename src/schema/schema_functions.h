#pragma once

class DbConnection;

// Database functions the schema provides. On SQL Server they are created by the
// installation; an SQLite connection needs them registered each time it opens,
// so start-up calls this right after DbConnection::open(). Does nothing on
// SQL Server.
namespace SchemaFunctions {
void registerOn(DbConnection &connection);
}
