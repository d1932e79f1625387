#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;

// Writes a table model into an .xlsx workbook: one header row of captions, then the
// model's rows in its order. Numbers and dates stay numbers and dates in the sheet;
// everything else is written as the text the cell shows.
class XlsxExport
{
public:
    struct Column
    {
        int modelColumn = 0;
        int widthPixels = -1; // -1: the sheet's default width
    };

    // The columns in the order given; false with a reason when the file is not written.
    static bool write(const QString &path, const QAbstractItemModel &model, const QList<Column> &columns,
                      QString *error = nullptr);

    // The sheet's limits: longer texts are cut, more rows are refused.
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxTextLength = 32767;
};
