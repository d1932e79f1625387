/*
 * Supplies SQLite with sp_has_unread_notes, which the server gets from its install script.
 * registerOn attaches hasUnreadNotes to an open SQLite connection, and each call runs the query on
 * that same connection with its two arguments bound, returning 0 or 1.
 */
#include "schema/schema_functions.h"

#include "data/db_connection.h"
#include "data/velmora_exception.h"

#include <sqlite3.h>

namespace {

// The same question as the server's function: does the bug have a note that is
// not deleted and that the user has not read?
const char *const kUnreadNotesSql =
    "select exists (select 1 from bug_notes n"
    " where n.bug_id = ?1 and coalesce(n.status, 'A') <> 'D'"
    " and not exists (select 1 from bug_read_notes rn"
    " where rn.bug_note_id = n.bug_note_id and rn.user_id = ?2))";

void hasUnreadNotes(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 2) {
        sqlite3_result_error(ctx, "sp_has_unread_notes takes two arguments", -1);
        return;
    }
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt *stmt = nullptr;
    // The query is prepared anew on every call and finalized on every path, so no statement
    // outlives the call.
    if (sqlite3_prepare_v2(db, kUnreadNotesSql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        sqlite3_finalize(stmt);
        return;
    }
    // bind_value passes each argument with its own type; a NULL bug id matches no note, so the
    // result is 0.
    sqlite3_bind_value(stmt, 1, argv[0]);
    sqlite3_bind_value(stmt, 2, argv[1]);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        sqlite3_result_int(ctx, sqlite3_column_int(stmt, 0));
    else
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    sqlite3_finalize(stmt);
}

} // namespace

void SchemaFunctions::registerOn(DbConnection &connection)
{
    sqlite3 *db = connection.sqliteHandle();
    // Returns quietly for a server connection or one without an SQLite handle, so start-up can
    // call it on either backend.
    if (!connection.isSqlite() || !db)
        return;
    if (sqlite3_create_function_v2(db, "sp_has_unread_notes", 2, SQLITE_UTF8, nullptr, hasUnreadNotes, nullptr,
                                   nullptr, nullptr)
        != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
}
