#pragma once

#include <QObject>
#include <QStringList>

// The fonts the user picked lately, most recent first, shared by every rich-text editor of the
// process. The launcher loads it from and saves it to the user setting "MRU_FONTS".
class RecentFonts : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxCount = 10;

    static RecentFonts &instance();

    // Comma-separated names, as the setting keeps them.
    void load(const QString &commaSeparated);
    QString save() const;

    QStringList names() const { return m_names; }
    // Moves (or adds) the font to the front, dropping the oldest beyond MaxCount.
    void use(const QString &family);
    void clear();

signals:
    void changed();

private:
    QStringList m_names;
};
