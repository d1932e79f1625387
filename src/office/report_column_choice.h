#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSettings;

// The columns offered by the report options: which grid columns are printed and in
// what order, remembered between runs in the settings section "PrintColumns".
class ReportColumnChoice
{
public:
    struct GridColumn
    {
        QString caption;
        QString field;
        bool visible = true;
        int widthPixels = 64;
    };

    struct Entry
    {
        QString caption;
        int gridColumn = -1; // index into the grid columns given to Load
        bool ticked = false;
    };

    static constexpr const char *Section = "PrintColumns";

    // The remembered order first (entries whose caption no grid column has any more
    // are dropped), then every other grid column in the grid's order. A remembered
    // "yes" or "no" decides the tick; anything else leaves it to the grid column's
    // visibility, as does a column not remembered.
    static QList<Entry> Load(QSettings &settings, const QList<GridColumn> &grid);
    // Rewrites the section with every entry in order.
    static void Save(QSettings &settings, const QList<Entry> &entries);

    // "caption=field" for each ticked entry, in order.
    static QStringList ColumnList(const QList<Entry> &entries, const QList<GridColumn> &grid);

    // Swap the entry with its neighbour; the moved entry's new index, or the same
    // index when it cannot move.
    static int MoveUp(QList<Entry> &entries, int index);
    static int MoveDown(QList<Entry> &entries, int index);
};
