#pragma once

#include <QSettings>

// The program's one settings place, in the user's configuration folder: window
// placements and other per-user values that live outside the database. Every
// use constructs this instead of a bare QSettings.
class AppSettings : public QSettings
{
public:
    static constexpr const char *OrganizationName = "velmora";
    static constexpr const char *ApplicationName = "velmora";

    AppSettings();

    // Sets the organisation and application names once at start-up, so that
    // Qt's own per-user stores land in the same folder.
    static void SetApplicationNames();
    static QString FilePath();
};
