/*
 * Writes a model to an .xlsx file through libxlsxwriter. It checks the row limit and the column
 * list, opens a streaming workbook, adds one sheet and three formats, writes bold captions in row
 * 0 with the data below, then freezes the header and sets an autofilter. kindOf picks how each
 * cell is written from its raw value, and cellText cuts texts to the sheet's limit. The first
 * library error is kept and ends the row loop; once an error is seen, the partial file is closed
 * and removed.
 */
#include "widgets/xlsx_export.h"

#include "widgets/data_set_model.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFile>

#include <xlsxwriter.h>

#include <cmath>
#include <memory>

namespace {
// Deleter for the unique_ptr, so an early return after the workbook exists still closes it.
struct WorkbookCloser
{
    void operator()(lxw_workbook *wb) const
    {
        if (wb)
            workbook_close(wb);
    }
};

// Whole numbers beyond this lose digits as a sheet's doubles, so they go out as text.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

// The seconds field carries the milliseconds as a fraction: 12:30:05.250 gives second 5.25.
lxw_datetime toLxw(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

QByteArray cellText(QString text)
{
    // The text is cut at the limit in UTF-16 units. If the cut splits a surrogate pair, the lone
    // high half is dropped as well: a character straddling unit 32767 leaves 32766 units.
    if (text.size() > XlsxExport::MaxTextLength) {
        text.truncate(XlsxExport::MaxTextLength);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text.toUtf8();
}

enum class CellKind { Blank, Number, DateTime, Date, Text };

// For numbers, stores the double in *number; for every other kind *number is left untouched.
// Invalid or null values give blank cells.
CellKind kindOf(const QVariant &raw, double *number)
{
    if (!raw.isValid() || raw.isNull())
        return CellKind::Blank;
    switch (raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        *number = raw.toDouble();
        // NaN and infinities have no number form in the sheet, so they fall back to the shown
        // text.
        return std::isfinite(*number) ? CellKind::Number : CellKind::Text;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *number = raw.toDouble();
        // For example, 2^54 is above the limit and goes out as text, while 2^53 itself still goes
        // out as a number.
        return std::fabs(*number) <= kExactIntegerLimit ? CellKind::Number : CellKind::Text;
    case QMetaType::QDateTime:
        // The sheet's calendar starts in 1900; earlier moments stay as text.
        return raw.toDateTime().isValid() && raw.toDateTime().date().year() >= 1900 ? CellKind::DateTime
                                                                                   : CellKind::Text;
    case QMetaType::QDate:
        return raw.toDate().isValid() && raw.toDate().year() >= 1900 ? CellKind::Date : CellKind::Text;
    // Strings, booleans, times and every unlisted type take the Text path, which writes the
    // model's display text rather than the raw value.
    default:
        return CellKind::Text;
    }
}
} // namespace

bool XlsxExport::write(const QString &path, const QAbstractItemModel &model, const QList<Column> &columns,
                       QString *error)
{
    // Stores the reason only when the caller asked for one, and returns false so that each failure
    // is a single return.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const int rows = model.rowCount();
    // The header uses one row, so the model may hold at most MaxRows - 1 rows: 1048575 passes,
    // 1048576 is refused.
    if (rows + 1 > MaxRows)
        return fail(QStringLiteral("Слишком много строк для листа Excel: %1").arg(rows));
    if (columns.isEmpty())
        return fail(QStringLiteral("Нет видимых колонок"));

    const QByteArray fileName = QFile::encodeName(path);
    // Rows go out one after the other, so the workbook can stream them to disk instead
    // of holding every cell (and a table of every text) until it is closed.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> holder(workbook_new_opt(fileName.constData(), &options));
    lxw_workbook *wb = holder.get();
    if (!wb)
        return fail(QStringLiteral("Не удалось создать файл %1").arg(path));
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_bg_color(header, 0xE8E8E8);
    format_set_border(header, LXW_BORDER_THIN);
    lxw_format *dateTimeFormat = workbook_add_format(wb);
    format_set_num_format(dateTimeFormat, "dd.mm.yyyy hh:mm");
    lxw_format *dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "dd.mm.yyyy");
    // All four objects are checked at once. An early return here still closes the workbook through
    // the holder.
    if (!ws || !header || !dateTimeFormat || !dateFormat)
        return fail(QStringLiteral("Не удалось создать лист в файле %1").arg(path));

    lxw_error err = LXW_NO_ERROR;
    // Keeps only the first error, so the message reports the root cause. Writing goes on to the
    // end of the current row and stops before the next one.
    auto check = [&err](lxw_error e) {
        if (e != LXW_NO_ERROR && err == LXW_NO_ERROR)
            err = e;
    };
    for (int c = 0; c < columns.size(); ++c) {
        const Column &col = columns[c];
        // A width of zero or less keeps the default width. For example, 140 pixels become width
        // 20, and anything under 7 pixels is held at 1.
        if (col.widthPixels > 0)
            // A sheet's width unit is about one digit of its default font, some 7 pixels.
            check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMax(1.0, col.widthPixels / 7.0), nullptr));
        // The caption comes from the model column, but the sheet column is the position in
        // columns, so model columns can be reordered or skipped.
        const QString caption = model.headerData(col.modelColumn, Qt::Horizontal, Qt::DisplayRole).toString();
        check(worksheet_write_string(ws, 0, lxw_col_t(c), cellText(caption).constData(), header));
    }
    for (int r = 0; r < rows && err == LXW_NO_ERROR; ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            const QModelIndex index = model.index(r, columns[c].modelColumn);
            // The model's raw value is preferred so that numbers and dates keep their type. When
            // that role gives nothing, the edit value is used instead.
            QVariant raw = model.data(index, DataSetModel::RawValueRole);
            if (!raw.isValid())
                raw = model.data(index, Qt::EditRole);
            double number = 0;
            // Data rows start at sheet row 1, below the header.
            const lxw_row_t row = lxw_row_t(r + 1);
            const lxw_col_t column = lxw_col_t(c);
            switch (kindOf(raw, &number)) {
            case CellKind::Blank:
                break;
            case CellKind::Number:
                check(worksheet_write_number(ws, row, column, number, nullptr));
                break;
            case CellKind::DateTime: {
                lxw_datetime dt = toLxw(raw.toDateTime());
                check(worksheet_write_datetime(ws, row, column, &dt, dateTimeFormat));
                break;
            }
            case CellKind::Date: {
                lxw_datetime dt = toLxw(raw.toDate().startOfDay());
                check(worksheet_write_datetime(ws, row, column, &dt, dateFormat));
                break;
            }
            case CellKind::Text: {
                // Uses DisplayRole, the formatted value the user sees. An empty display leaves the
                // cell blank instead of writing an empty string.
                const QString shown = model.data(index, Qt::DisplayRole).toString();
                if (!shown.isEmpty())
                    check(worksheet_write_string(ws, row, column, cellText(shown).constData(), nullptr));
                break;
            }
            }
        }
    }
    if (err == LXW_NO_ERROR) {
        worksheet_freeze_panes(ws, 1, 0);
        // The filter spans the header plus every data row. Because of the header offset, rows is
        // also the last row index: with 3 rows the filter covers rows 0 to 3.
        check(worksheet_autofilter(ws, 0, 0, lxw_row_t(rows), lxw_col_t(columns.size() - 1)));
    }
    if (err != LXW_NO_ERROR) {
        // A workbook that lost cells must not be mistaken for the export.
        workbook_close(holder.release());
        QFile::remove(path);
        return fail(QStringLiteral("Ошибка записи файла %1: %2").arg(path, QString::fromUtf8(lxw_strerror(err))));
    }
    // Closing finishes the streamed file, so its error is checked separately. On this path the
    // file is left in place.
    const lxw_error closed = workbook_close(holder.release());
    if (closed != LXW_NO_ERROR)
        return fail(QStringLiteral("Ошибка записи файла %1: %2").arg(path, QString::fromUtf8(lxw_strerror(closed))));
    return true;
}
