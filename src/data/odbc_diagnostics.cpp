/*
 * Reads the diagnostic records an ODBC call left on a statement or connection handle, and decides
 * from them whether the link to the server is lost. ofStatement and ofConnection differ only in
 * the handle type they pass to the shared reader. The list form of IsLinkLost asks the
 * single-record form about each record in turn.
 */
#include "data/odbc_diagnostics.h"

#include <sql.h>
#include <sqlext.h>

namespace {

QList<OdbcDiagnostic> readRecords(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<OdbcDiagnostic> records;
    if (!handle)
        return records;
    // Records are numbered from 1. The loop ends at the first call that does not succeed, which is
    // how running out of records shows, and it reads at most 49 records.
    for (SQLSMALLINT i = 1; i < 50; ++i) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT length = 0;
        // A message longer than the buffer comes back cut short with SQL_SUCCESS_WITH_INFO and is
        // still kept.
        const SQLRETURN r = SQLGetDiagRecW(handleType, handle, i, state, &native, text,
                                           SQLSMALLINT(sizeof text / sizeof text[0]), &length);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            break;
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");
        OdbcDiagnostic d;
        d.state = QString::fromUtf16(reinterpret_cast<const char16_t *>(state));
        d.native = int(native);
        d.text = QString::fromUtf16(reinterpret_cast<const char16_t *>(text));
        records << d;
    }
    return records;
}

// FreeTDS's own texts for a broken link (its client messages TDSEREAD, TDSEWRIT
// and TDSESEOF, and the text of state 08S01). The end of file is reported with a
// state outside class 08, so the texts are checked as well.
const char *const kFreeTdsLinkTexts[] = {
    "Read from the server failed",
    "Write to the server failed",
    "Unexpected EOF from the server",
    "Communication link failure",
};

} // namespace

QList<OdbcDiagnostic> OdbcDiagnostics::ofStatement(void *hstmt)
{
    return readRecords(SQL_HANDLE_STMT, hstmt);
}

QList<OdbcDiagnostic> OdbcDiagnostics::ofConnection(void *hdbc)
{
    return readRecords(SQL_HANDLE_DBC, hdbc);
}

bool OdbcDiagnostics::IsLinkLost(const OdbcDiagnostic &record)
{
    // Any SQLSTATE of class 08, such as 08S01 or 08001, counts as a lost link before the texts are
    // tried.
    if (record.state.startsWith(QLatin1String("08")))
        return true;
    for (const char *t : kFreeTdsLinkTexts)
        if (record.text.contains(QLatin1String(t), Qt::CaseInsensitive))
            return true;
    return false;
}

bool OdbcDiagnostics::IsLinkLost(const QList<OdbcDiagnostic> &records)
{
    for (const OdbcDiagnostic &r : records)
        if (IsLinkLost(r))
            return true;
    return false;
}
