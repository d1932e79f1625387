/*
 * Stores per-user settings in an INI file at the path FilePath builds, and gives Qt the
 * organisation and application names used for its own per-user stores.
 */
#include "data/app_settings.h"

#include "data/general_routines.h"

#include <QCoreApplication>

AppSettings::AppSettings() : QSettings(FilePath(), QSettings::IniFormat) {}

void AppSettings::SetApplicationNames()
{
    QCoreApplication::setOrganizationName(QLatin1String(OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(ApplicationName));
}

QString AppSettings::FilePath()
{
    return UserConfigDir() + QLatin1Char('/') + QLatin1String(ApplicationName) + QStringLiteral(".conf");
}
