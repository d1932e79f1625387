#pragma once

#include <QColor>
#include <QVariant>

// Colours are kept in the database as Windows colour numbers, 0x00BBGGRR (red in
// the low byte), so rows shared with existing installations keep their meaning.
// Numbers with a non-zero high byte name a system colour (the low byte is the
// Windows system-colour index) or "none"; they have no fixed RGB value.
class WindowsColor
{
public:
    // The colour of a plain number; an invalid QColor for a system colour this
    // program does not know.
    static QColor toQColor(qint64 number);
    // The number of an RGB colour (alpha is dropped).
    static int fromQColor(const QColor &color);
    static bool isSystemColor(qint64 number) { return (quint32(number) & 0xFF000000u) != 0; }
    // A stored column value: Null and 0 stand for "the default look" in the plan tree.
    static bool isDefault(const QVariant &stored);
};
