#pragma once

#include <QStringList>

class TDM;

// The storage check of the database: SQLite's integrity check, run on the
// program's own connection so that the case-insensitive collation and the
// functions the schema uses are there, or DBCC CHECKDB on SQL Server.
class DatabaseCheck
{
public:
    struct Result
    {
        bool ok = false;
        // What the check reported: "ok", or one line per problem found.
        QStringList lines;
    };

    // Throws when the check cannot run (on SQL Server: the login is neither a
    // database owner nor a system administrator).
    static Result Run(TDM &dm);

    static QString NoRightMessage();
};
