#pragma once

#include "data/connection_settings.h"

#include <QStringList>

class DbConnection;
class TDM;
class UpgradeObserver;

// Start-up steps that need no window: where the database is, opening it and
// bringing it to the program's schema version.
class Startup
{
public:
    struct Choice
    {
        ConnectionSettings settings;
        bool sqlLogin = false; // exactly three arguments: the third is a SQL login
    };

    // args without the program name. Fewer than two: the ini file's "DB_Info"
    // (defaults: the embedded server and "Velmora"); exactly three: server,
    // database, SQL login; otherwise the first two, integrated login.
    static Choice ResolveConnection(const QStringList &args, const QString &iniPath);

    // Opens the connection and prepares the database: the embedded default is
    // created and installed on first start (with the operating-system login
    // registered), then the version upgrade runs. Returns true when it installed.
    static bool OpenAndPrepare(DbConnection &connection, TDM &dm, UpgradeObserver *observer);

    // On the embedded database a login named on the command line whose user has a
    // password set must give it: three wrong answers end the start with an error,
    // a cancelled prompt ends it silently. Users without a password start as before.
    static void CheckEmbeddedPassword(DbConnection &connection, TDM &dm);
    static constexpr int PasswordAttempts = 3;

    static QString Caption(const ConnectionSettings &s);
};
