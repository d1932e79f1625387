#include "app/startup.h"

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"
#include "schema/schema_installer.h"
#include "schema/upgrade_schema.h"

#include <QSettings>

Startup::Choice Startup::ResolveConnection(const QStringList &args, const QString &iniPath)
{
    Choice c;
    if (args.size() < 2) {
        const QSettings ini(iniPath, QSettings::IniFormat);
        c.settings.server = ini.value(QStringLiteral("DB_Info/Server"), ConnectionSettings::defaultServer()).toString();
        c.settings.database = ini.value(QStringLiteral("DB_Info/DB"), ConnectionSettings::defaultDatabase()).toString();
        return c;
    }
    c.settings.server = args[0];
    c.settings.database = args[1];
    if (args.size() == 3) {
        c.settings.login = args[2];
        c.sqlLogin = true;
    }
    return c;
}

QString Startup::Caption(const ConnectionSettings &s)
{
    return TDM::AppTitle() + QStringLiteral(" [") + s.server + QLatin1Char(':') + s.database + QLatin1Char(']');
}

bool Startup::OpenAndPrepare(DbConnection &connection, TDM &dm, UpgradeObserver *observer)
{
    connection.open();
    bool installed = false;
    // Only the embedded database is created by the program; a server database is
    // installed by its administrator (velmora-admin install).
    if (connection.isSqlite() && SchemaInstaller::IsEmpty(connection)) {
        SchemaInstaller::Install(dm);
        dm.FindOrAddUser(DbConnection::osLogin());
        installed = true;
    }
    UpgradeSchema(dm, observer);
    // A newer program upgraded the database beyond this one's steps: nothing is
    // changed, but the user is told.
    const QString newer = NewerDatabaseNotice(StoredSchemaVersion(dm));
    if (!newer.isEmpty())
        UserInteraction::instance()->messageBox(TDM::AppTitle(), newer, UserInteraction::Warning, UserInteraction::Ok);
    // Upgrade steps may rebuild tables.
    connection.clearCaches();
    dm.LoadTestStates();
    return installed;
}
