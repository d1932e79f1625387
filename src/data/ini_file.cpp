/*
 * Parses hand-written ini text into an ordered list of section, key and value entries. find scans
 * this list from the start, so the first entry for a section and key wins. load reads the file and
 * hands its bytes to fromBytes, which decodes the text and walks its lines while tracking the
 * current section.
 */
#include "data/ini_file.h"

#include <QFile>
#include <QStringDecoder>

IniFile IniFile::load(const QString &path)
{
    QFile f(path);
    // A connection file is a few lines; anything huge is not one.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
        return {};
    return fromBytes(f.readAll());
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(data);
    // Files saved by older Windows editors are in the ANSI code page.
    if (utf8.hasError())
        text = QString::fromLocal8Bit(data);

    IniFile ini;
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed(); // also the CR of CR LF
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A section line without a closing bracket takes the rest of the line as its name.
            section = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or nothing before it are skipped. Entries before any header get an
        // empty section name.
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // One pair of surrounding double quotes is stripped.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        ini.m_entries.append({section, line.left(eq).trimmed(), value});
    }
    return ini;
}

const IniFile::Entry *IniFile::find(const QString &section, const QString &key) const
{
    for (const Entry &e : m_entries)
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return find(section, key) != nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Entry *e = find(section, key);
    return e ? e->value : defaultValue;
}
