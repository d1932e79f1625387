/*
 * Converts a grid's column layout to a line-based text and back. save writes toText through
 * QSaveFile. load reads at most 1 MiB and passes it to fromText, which rejects the whole text on
 * any malformed line. defaultFileName builds the per-user path of the file.
 */
#include "widgets/grid_layout_file.h"

#include "data/general_routines.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

namespace {
const QString kMagic = QStringLiteral("velmora-grid-layout 1");
const QString kColumn = QStringLiteral("column=");
constexpr int kMaxWidth = 100000;
constexpr qint64 kMaxFileSize = 1 << 20; // a layout is a few hundred bytes; anything huge is not one
} // namespace

QString GridLayoutFile::toText(const GridLayout &layout)
{
    QString out = kMagic + QLatin1Char('\n');
    for (const GridColumnState &c : layout)
        out += kColumn + c.name + QLatin1Char(';') + QString::number(c.width) + QLatin1Char(';')
               + (c.visible ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
    return out;
}

std::optional<GridLayout> GridLayoutFile::fromText(const QString &text)
{
    // Splitting on '\n' and then dropping a trailing '\r' accepts both Unix and Windows line ends.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // The first line must equal the magic header exactly, with no surrounding blanks.
    if (lines.isEmpty() || lines.first() != kMagic)
        return std::nullopt;
    GridLayout layout;
    QSet<QString> seen;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Blank lines, including the empty piece after a final newline, are skipped.
        if (line.trimmed().isEmpty())
            continue;
        if (!line.startsWith(kColumn))
            return std::nullopt;
        // The name is everything before the last two fields, so it may hold ';' itself.
        const QString rest = line.mid(kColumn.size());
        // Example: rest "A;B;120;1" gives second 7 and first 3, so the name is "A;B", the width
        // "120" and visible "1".
        const qsizetype second = rest.lastIndexOf(QLatin1Char(';'));
        const qsizetype first = second > 0 ? rest.lastIndexOf(QLatin1Char(';'), second - 1) : -1;
        // A first of 0 or less rejects an empty name and any line with fewer than two ';'.
        if (first <= 0)
            return std::nullopt;
        GridColumnState c;
        c.name = rest.left(first);
        bool ok = false;
        c.width = rest.mid(first + 1, second - first - 1).toInt(&ok);
        // Widths from -1 (the grid default) up to 100000 are accepted. A non-number fails toInt
        // and rejects the file.
        if (!ok || c.width < -1 || c.width > kMaxWidth)
            return std::nullopt;
        const QString visible = rest.mid(second + 1);
        if (visible != QLatin1String("1") && visible != QLatin1String("0"))
            return std::nullopt;
        c.visible = visible == QLatin1String("1");
        // Names are compared in upper case, so "Qty" and "QTY" count as duplicates and reject the
        // whole file.
        if (seen.contains(c.name.toUpper()))
            return std::nullopt;
        seen.insert(c.name.toUpper());
        layout << c;
    }
    return layout;
}

bool GridLayoutFile::save(const QString &path, const GridLayout &layout, QString *error)
{
    // Written whole or not at all: a crash never leaves half a layout behind.
    QSaveFile f(path);
    // If commit is not reached the existing file stays as it was. The error text comes from the
    // QSaveFile in each failing case.
    if (!f.open(QIODevice::WriteOnly) || f.write(toText(layout).toUtf8()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

std::optional<GridLayout> GridLayoutFile::load(const QString &path)
{
    QFile f(path);
    // A missing file fails to open. An oversized file is rejected before anything is read.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileSize)
        return std::nullopt;
    return fromText(QString::fromUtf8(f.readAll()));
}

QString GridLayoutFile::defaultFileName(const QString &suffix)
{
    // The suffix is appended straight after the base name, with no separator.
    return UserConfigDir() + QLatin1Char('/') + ProgramBaseName() + suffix + QStringLiteral(".grd");
}
