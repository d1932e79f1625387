#pragma once

#include <QDateTime>

// The one source of "now" for the program and for GetDate() on the embedded
// database, so tests can fix the time.
class Clock
{
public:
    static QDateTime now();
    // Fixes the time returned by now(); an invalid value restores the system clock.
    static void setFixed(const QDateTime &fixed);
};
