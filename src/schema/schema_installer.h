#pragma once

#include <QString>

class DbConnection;
class TDM;

// Brings an empty database to the base schema (version 1) with the reference rows
// a working plan and bug register need; the version upgrade takes it from there.
class SchemaInstaller
{
public:
    // True when the database holds no table of its own yet.
    static bool IsEmpty(DbConnection &connection);
    // The login the installation registers beside "dbo".
    static QString InstallingLogin(TDM &dm);
    // Creates the base tables, the server's routines, the reference rows, the users
    // "dbo" and the installing login, and writes version "1", all in one transaction.
    // Refuses a database that already has tables.
    static void Install(TDM &dm);
};
