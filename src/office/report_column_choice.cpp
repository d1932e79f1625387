/*
 * Builds the ordered, ticked list of print columns from the grid and a remembered numbered array,
 * writes that list back, and turns it into "caption=field" pairs. Load and Save share the array
 * under Section. An entry's gridColumn indexes the grid given to Load, so ColumnList needs that
 * same grid.
 */
#include "office/report_column_choice.h"

#include <QSettings>

namespace {
// The section holds an ordered list: QSettings sorts plain keys, so each entry is
// one numbered item holding the caption and "yes" or "no".
const QString kCaption = QStringLiteral("caption");
const QString kPrint = QStringLiteral("print");
} // namespace

QList<ReportColumnChoice::Entry> ReportColumnChoice::Load(QSettings &settings, const QList<GridColumn> &grid)
{
    QList<Entry> entries;
    // Marks grid columns already matched. Two remembered entries with one caption therefore go to
    // two grid columns with that caption, in grid order, and no column is listed twice.
    QList<bool> taken(grid.size(), false);
    const int n = settings.beginReadArray(QLatin1String(Section));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        const QString caption = settings.value(kCaption).toString();
        int found = -1;
        for (int g = 0; g < grid.size() && found < 0; ++g)
            if (!taken[g] && grid[g].caption.compare(caption, Qt::CaseInsensitive) == 0)
                found = g;
        if (found < 0)
            continue;
        taken[found] = true;
        // Trimming and lowering first means " YES " counts as "yes".
        const QString value = settings.value(kPrint).toString().trimmed().toLower();
        const bool ticked = value == QLatin1String("yes") ? true : value == QLatin1String("no") ? false : grid[found].visible;
        // The caption is taken from the grid, not from the settings, so a stored "name" shows as
        // the grid's own spelling.
        entries.append(Entry{grid[found].caption, found, ticked});
    }
    settings.endArray();
    for (int g = 0; g < grid.size(); ++g)
        if (!taken[g])
            entries.append(Entry{grid[g].caption, g, grid[g].visible});
    return entries;
}

void ReportColumnChoice::Save(QSettings &settings, const QList<Entry> &entries)
{
    // Removing first means a list shorter than the last one saved leaves no old numbered items
    // behind.
    settings.remove(QLatin1String(Section));
    settings.beginWriteArray(QLatin1String(Section), int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(kCaption, entries[i].caption);
        settings.setValue(kPrint, entries[i].ticked ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    settings.endArray();
    settings.sync();
}

QStringList ReportColumnChoice::ColumnList(const QList<Entry> &entries, const QList<GridColumn> &grid)
{
    QStringList list;
    for (const Entry &e : entries)
        if (e.ticked && e.gridColumn >= 0 && e.gridColumn < grid.size())
            list << e.caption + QLatin1Char('=') + grid[e.gridColumn].field;
    return list;
}

int ReportColumnChoice::MoveUp(QList<Entry> &entries, int index)
{
    if (index <= 0 || index >= entries.size())
        return index;
    entries.swapItemsAt(index, index - 1);
    return index - 1;
}

int ReportColumnChoice::MoveDown(QList<Entry> &entries, int index)
{
    if (index < 0 || index >= entries.size() - 1)
        return index;
    entries.swapItemsAt(index, index + 1);
    return index + 1;
}
