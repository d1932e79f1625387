/*
 * Converts between Windows colour numbers and QColor. Plain numbers carry red in the low byte.
 * Numbers with a high byte set map, when they are known system-colour indexes, to entries of the
 * current application palette.
 */
#include "security/windows_color.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// Windows system-colour indexes and the palette entries that play their part here.
QColor systemColor(int index)
{
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 5: return pal.color(QPalette::Base);             // window background
    case 8: return pal.color(QPalette::Text);             // window text
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);          // button face
    case 17: return pal.color(QPalette::PlaceholderText); // grey text
    case 18: return pal.color(QPalette::ButtonText);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return QColor();
    }
}

} // namespace

QColor WindowsColor::toQColor(qint64 number)
{
    const quint32 v = quint32(number);
    // A number with a non-zero high byte maps to a palette entry only when bit 31 is set, and its
    // low byte picks the entry: 0x80000005 gives the palette's Base colour. Any other high byte
    // gives an invalid QColor.
    if (isSystemColor(number))
        return (v & 0x80000000u) ? systemColor(int(v & 0xFFu)) : QColor();
    // Red sits in the low byte, so 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(int(v & 0xFFu), int((v >> 8) & 0xFFu), int((v >> 16) & 0xFFu));
}

int WindowsColor::fromQColor(const QColor &color)
{
    // toRgb turns colours given in HSV or other specs into RGB components before they are packed;
    // alpha is not stored.
    const QColor rgb = color.toRgb();
    return rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16);
}

bool WindowsColor::isDefault(const QVariant &stored)
{
    // QVariant::toLongLong gives 0 for text that is not a number, so such a value also counts as
    // default.
    return stored.isNull() || stored.toLongLong() == 0;
}
