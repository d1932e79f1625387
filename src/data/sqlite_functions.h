#pragma once

#include <QString>

struct sqlite3;

// What an SQLite connection needs so that translated T-SQL behaves as on SQL Server:
// the case-insensitive Unicode collation "VNOCASE" (declare text columns with it),
// a Unicode-aware case-insensitive like(), getdate() from Clock, velmora_spid(), velmora_row_number(),
// the temp table sysprocesses(spid, nt_username) holding this connection's row,
// and the helper functions the translator emits.
namespace SqliteFunctions {
void install(sqlite3 *db, const QString &osLogin, int spid);
// Called before each statement runs: velmora_row_number() starts again at 1.
void startStatement(sqlite3 *db);
}
