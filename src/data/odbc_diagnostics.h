#pragma once

#include <QList>
#include <QString>

// One diagnostic record an ODBC call left on its handle.
struct OdbcDiagnostic
{
    QString state;  // SQLSTATE, e.g. "08S01"
    int native = 0; // the driver's or server's own error number
    QString text;
};

// The diagnostics of a failed ODBC call, and whether they say that the link to
// the server is gone (Qt's ODBC driver keeps such a connection "open").
class OdbcDiagnostics
{
public:
    // The records on a statement handle (SQLHSTMT) or a connection handle (SQLHDBC).
    static QList<OdbcDiagnostic> ofStatement(void *hstmt);
    static QList<OdbcDiagnostic> ofConnection(void *hdbc);

    // SQLSTATE class 08 (connection exception), or FreeTDS's own report of a
    // failed read or write or of the server closing the socket (which it does not
    // always give a class 08 state).
    static bool IsLinkLost(const QList<OdbcDiagnostic> &records);
    static bool IsLinkLost(const OdbcDiagnostic &record);
};
