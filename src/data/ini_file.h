#pragma once

#include <QList>
#include <QString>

// An ini file as administrators write it by hand: plain text, backslashes taken
// literally ("MYHOST\SQLEXPRESS"), section and key names matched without regard
// to case, ";" and "#" lines are comments. UTF-8 with or without a byte-order
// mark; CR LF or LF line ends.
class IniFile
{
public:
    // An empty file when it is missing or unreadable.
    static IniFile load(const QString &path);
    static IniFile fromBytes(const QByteArray &bytes);

    bool contains(const QString &section, const QString &key) const;
    // The first value the section gives the key (as the system's own reader does).
    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;

private:
    struct Entry
    {
        QString section;
        QString key;
        QString value;
    };
    const Entry *find(const QString &section, const QString &key) const;

    QList<Entry> m_entries;
};
