#include "app/startup.h"

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/ini_file.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "schema/schema_installer.h"
#include "schema/upgrade_schema.h"
#include "security/password_hash.h"

Startup::Choice Startup::ResolveConnection(const QStringList &args, const QString &iniPath)
{
    Choice c;
    if (args.size() < 2) {
        // Written by hand: read as plain text, never through an escaping reader.
        const IniFile ini = IniFile::load(iniPath);
        const auto read = [&ini](const char *key, const QString &fallback) {
            const QString v = ini.value(QStringLiteral("DB_Info"), QLatin1String(key));
            return v.isEmpty() ? fallback : v;
        };
        c.settings.server = read("Server", ConnectionSettings::defaultServer());
        c.settings.database = read("DB", ConnectionSettings::defaultDatabase());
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
    // A file that is not one of ours is refused before anything is written to
    // it: an empty (new) file is ours to install, anything else must carry our
    // version row. (The check concerns only the embedded backend.)
    connection.setFileCheck(DbConnection::FileCheck::OwnOrEmpty);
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
    CheckEmbeddedPassword(connection, dm);
    dm.LoadTestStates();
    return installed;
}

void Startup::CheckEmbeddedPassword(DbConnection &connection, TDM &dm)
{
    const ConnectionSettings &s = connection.settings();
    // SQL Server checks its own logins; integrated starts name nobody.
    if (!connection.isSqlite() || !s.usesSqlLogin())
        return;
    if (!connection.tableInfo(QStringLiteral("users")).contains(QStringLiteral("password")))
        return;
    QVariant stored;
    if (!dm.TryGetOneValueFmt(stored, QStringLiteral("select password from users where login = '%s' "), QuoteSQL(s.login))
        || stored.isNull() || stored.toString().trimmed().isEmpty())
        return;
    for (int attempt = 1; attempt <= PasswordAttempts; ++attempt) {
        const QString label = attempt == 1
            ? QStringLiteral("Пароль пользователя %1:").arg(s.login)
            : QStringLiteral("Неверный пароль. Пароль пользователя %1 (попытка %2 из %3):")
                  .arg(s.login)
                  .arg(attempt)
                  .arg(PasswordAttempts);
        const std::optional<QString> answer =
            UserInteraction::instance()->prompt(TDM::AppTitle(), label, QString(), true);
        if (!answer)
            throw SilentAbort();
        if (PasswordHash::verify(*answer, stored.toString()))
            return;
    }
    throw TVelmoraException(QStringLiteral("Неверный пароль пользователя %1. Работа программы завершается.").arg(s.login));
}
