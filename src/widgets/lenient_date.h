#pragma once

#include <QDate>
#include <QString>

// Reads a date typed in a hurry: "5" is the 5th of this (or last) month, "5.3"
// the 5th of March of this (or last) year, two-digit years up to 30 are 20xx.
// order names the positions of day, month and year, e.g. "DMY".
struct LenientDate
{
    static QDate parse(const QString &text, const QDate &today, const QString &order);
    static QString format(const QDate &date, const QString &order);
    // The day/month/year order of the system's short date format.
    static QString systemOrder();
};
