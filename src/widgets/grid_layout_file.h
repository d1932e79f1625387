#pragma once

#include <QList>
#include <QString>
#include <optional>

// The column layout of a grid: columns in their shown order with width and visibility.
struct GridColumnState
{
    QString name;
    int width = -1; // -1: the grid's default width
    bool visible = true;

    bool operator==(const GridColumnState &) const = default;
};

using GridLayout = QList<GridColumnState>;

// Reads and writes a grid's column layout as a small UTF-8 text file:
//   velmora-grid-layout 1
//   column=<name>;<width>;<1|0>
// A file that does not read in full is ignored as a whole, so a damaged file never
// leaves a grid half-arranged.
class GridLayoutFile
{
public:
    static QString toText(const GridLayout &layout);
    static std::optional<GridLayout> fromText(const QString &text);

    static bool save(const QString &path, const GridLayout &layout, QString *error = nullptr);
    // nullopt when the file is missing, unreadable or not a layout.
    static std::optional<GridLayout> load(const QString &path);

    // The layout file in the user's configuration folder: the program's base name,
    // the suffix and ".grd".
    static QString defaultFileName(const QString &suffix = {});
};
