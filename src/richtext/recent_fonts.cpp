/*
 * Keeps one process-wide list of recent font names, at most MaxCount of them, compared without
 * regard to case, and emits changed only when the list actually changes.
 */
#include "recent_fonts.h"

RecentFonts &RecentFonts::instance()
{
    static RecentFonts fonts;
    return fonts;
}

void RecentFonts::load(const QString &commaSeparated)
{
    QStringList names;
    // Empty parts, repeated names and anything past MaxCount are dropped, so "Arial,
    // arial,,Tahoma" loads as Arial, Tahoma.
    for (const QString &part : commaSeparated.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            continue;
        names.append(name);
        if (names.size() == MaxCount)
            break;
    }
    if (names != m_names) {
        m_names = names;
        emit changed();
    }
}

QString RecentFonts::save() const
{
    return m_names.join(QLatin1Char(','));
}

void RecentFonts::use(const QString &family)
{
    const QString name = family.trimmed();
    // A comma would split the name when the list is read back.
    if (name.isEmpty() || name.contains(QLatin1Char(',')))
        return;
    // A font already at the front changes nothing; an earlier entry for the same name is moved to
    // the front.
    if (!m_names.isEmpty() && m_names.first().compare(name, Qt::CaseInsensitive) == 0)
        return;
    for (qsizetype i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0) {
            m_names.removeAt(i);
            break;
        }
    m_names.prepend(name);
    while (m_names.size() > MaxCount)
        m_names.removeLast();
    emit changed();
}

void RecentFonts::clear()
{
    if (m_names.isEmpty())
        return;
    m_names.clear();
    emit changed();
}
