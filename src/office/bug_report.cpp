/*
 * Writes a list of bugs to an xlsx worksheet through libxlsxwriter: a title block, a header row,
 * one row per selected bug, and a per-status tally. Column widths are fixed first, because each
 * row height is then computed from how its texts wrap at those widths. Bug histories are read from
 * the database in batches and rendered into one cell, with the newest event's heading in bold.
 * Write errors are collected instead of acted on at once. Any error, or a cancel through progress,
 * closes the workbook and deletes the partial file.
 */
#include "office/bug_report.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "richtext/rich_text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <cmath>
#include <memory>

namespace {

// The xlsx limit on characters in one cell. cutToCell shortens longer texts to it.
constexpr int MaxCellText = 32767;
const char *const kTitleFont = "Arial Cyr";
constexpr lxw_color_t kHeaderGrey = 0xC0C0C0; // the sheet palette's colour 15
// A column whose width follows its texts is kept readable on paper.
constexpr double kMaxFittedWidth = 60;

// Deleter for the unique_ptr, so every early return still closes the workbook. Paths that need the
// close result release it first.
struct WorkbookCloser
{
    void operator()(lxw_workbook *wb) const
    {
        if (wb)
            workbook_close(wb);
    }
};

// The width of a character in units of the digit "0" of the sheet's default font;
// generous, so that a fitted row is rather too high than clipped.
double charUnits(QChar c)
{
    // Narrow glyphs, spaces, capitals and ASCII lowercase get their own widths. Digits and
    // everything else, including Cyrillic lowercase, count as one.
    static const QString narrow = QStringLiteral("ijlftrI.,:;!'|()[]");
    if (c == QLatin1Char(' '))
        return 0.45;
    if (narrow.contains(c))
        return 0.55;
    if (c.isUpper())
        return 1.2;
    if (c.unicode() < 0x80 && c.isLower())
        return 0.9;
    return 1.0;
}

double textUnits(QStringView text)
{
    // For example, "Ab." sums to 1.2 + 0.9 + 0.55 = 2.65.
    double w = 0;
    for (QChar c : text)
        w += charUnits(c);
    return w;
}

QString cutToCell(QString text)
{
    // Cuts to the cell limit and drops a high surrogate left alone at the end, so no half
    // character is written.
    if (text.size() > MaxCellText) {
        text.truncate(MaxCellText);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The widest line of a text, in character units.
double widestLine(const QString &text)
{
    double widest = 0;
    // Splits on '\n' only. "ab\nABC" gives max(1.8, 3.6) = 3.6.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = qMax(widest, textUnits(line));
    return widest;
}

bool isHistoryField(const QString &field)
{
    // The comparison ignores case, so DESCRIPTION and Description_Eng also count as history
    // fields.
    return field.compare(QLatin1String("description"), Qt::CaseInsensitive) == 0
        || field.compare(QLatin1String("description_eng"), Qt::CaseInsensitive) == 0;
}

// Formats made once per workbook and found again by what they hold.
class Formats
{
public:
    explicit Formats(lxw_workbook *wb, bool innerVerticalLines) : m_wb(wb), m_innerVertical(innerVerticalLines) {}

    // A cell of the table: the header or a data cell, with the borders its place gives.
    lxw_format *cell(bool header, bool top, bool bottom, bool left, bool right)
    {
        // One bit per flag, so each of the 32 header and border combinations is created once. A
        // header cell in the top-left corner gets key 1|2|8 = 11.
        const int key = (header ? 1 : 0) | (top ? 2 : 0) | (bottom ? 4 : 0) | (left ? 8 : 0) | (right ? 16 : 0);
        if (lxw_format *f = m_cells.value(key))
            return f;
        lxw_format *f = workbook_add_format(m_wb);
        format_set_text_wrap(f);
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        if (header) {
            format_set_bg_color(f, kHeaderGrey);
        } else {
            // Data cells use the text number format "@", so input typed into them later in the
            // sheet stays text.
            format_set_num_format(f, "@");
        }
        // Outer table edges get medium borders and inner edges thin ones. Inner vertical lines are
        // left out when m_innerVertical is off, which Build sets when histories are printed.
        format_set_top(f, top ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
        format_set_bottom(f, bottom ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
        const uint8_t inner = m_innerVertical ? LXW_BORDER_THIN : LXW_BORDER_NONE;
        format_set_left(f, left ? LXW_BORDER_MEDIUM : inner);
        format_set_right(f, right ? LXW_BORDER_MEDIUM : inner);
        m_cells.insert(key, f);
        return f;
    }

    lxw_format *font(double size, bool bold)
    {
        // Sizes are keyed in tenths, so 12 and 12.05 share one format. 14 bold gets key 140*2+1 =
        // 281.
        const int key = int(size * 10) * 2 + (bold ? 1 : 0);
        if (lxw_format *f = m_fonts.value(key))
            return f;
        lxw_format *f = workbook_add_format(m_wb);
        format_set_font_name(f, kTitleFont);
        format_set_font_size(f, size);
        if (bold)
            format_set_bold(f);
        m_fonts.insert(key, f);
        return f;
    }

    // Run formats style parts of a text inside a cell; the cell's own format still supplies the
    // borders.
    lxw_format *boldRun()
    {
        if (!m_boldRun) {
            m_boldRun = workbook_add_format(m_wb);
            format_set_bold(m_boldRun);
        }
        return m_boldRun;
    }

    lxw_format *plainRun()
    {
        if (!m_plainRun)
            m_plainRun = workbook_add_format(m_wb);
        return m_plainRun;
    }

private:
    lxw_workbook *m_wb;
    bool m_innerVertical;
    QHash<int, lxw_format *> m_cells;
    QHash<int, lxw_format *> m_fonts;
    lxw_format *m_boldRun = nullptr;
    lxw_format *m_plainRun = nullptr;
};

// Writes a text whose characters [start, start + length) are drawn in the second
// format and the rest in the first; a plain string when nothing stands out.
lxw_error writeRuns(lxw_worksheet *ws, lxw_row_t row, lxw_col_t col, const QString &text, int start, int length,
                    lxw_format *plain, lxw_format *marked, lxw_format *cellFormat)
{
    // Start and length are clamped into the text. Start 8 and length 50 on a 10-character text
    // become 8 and 2.
    start = qBound(0, start, int(text.size()));
    length = qBound(0, length, int(text.size()) - start);
    if (length == 0 || text.isEmpty()) {
        if (text.isEmpty())
            return worksheet_write_blank(ws, row, col, cellFormat);
        return worksheet_write_string(ws, row, col, text.toUtf8().constData(), cellFormat);
    }
    // Splits the text into before, marked and after parts. Empty parts are left out, since a rich
    // string may not hold empty runs.
    const QByteArray parts[3] = {text.left(start).toUtf8(), text.mid(start, length).toUtf8(),
                                 text.mid(start + length).toUtf8()};
    lxw_rich_string_tuple tuples[3];
    // The entry after the last used tuple stays null and ends the list that libxlsxwriter walks.
    lxw_rich_string_tuple *list[4] = {nullptr, nullptr, nullptr, nullptr};
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        if (parts[i].isEmpty())
            continue;
        tuples[n].format = i == 1 ? marked : plain;
        tuples[n].string = const_cast<char *>(parts[i].constData());
        list[n] = &tuples[n];
        ++n;
    }
    // A rich string needs two runs at least; one run is a plain string in its font.
    if (n == 1)
        return worksheet_write_string(ws, row, col, parts[1].constData(), cellFormat);
    return worksheet_write_rich_string(ws, row, col, list, cellFormat);
}

} // namespace

BugReport::BugReport(TDM &dm) : m_dm(dm) {}

// Orders by bug first, so each bug's events are contiguous, which the eventRange scan in Build
// relies on. newestFirst reverses date and event id within a bug.
QString BugReport::HistoriesSQL(const QList<int> &bugIds, bool newestFirst)
{
    QStringList ids;
    for (int id : bugIds)
        ids << QString::number(id);
    // The rows OpenBugHistory gives for one bug, for many bugs at once.
    return QStringLiteral("SELECT q.*, u3.name AS user_n FROM q_bugs_list_all AS q LEFT JOIN users AS u3 ON u3.user_id = "
                          "q.user_id WHERE q.bug_id in (")
        + ids.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY q.bug_id, q.date_event")
        + (newestFirst ? QStringLiteral(" desc") : QString()) + QStringLiteral(", q.bug_events_id")
        + (newestFirst ? QStringLiteral(" desc") : QString());
}

int BugReport::HeaderRow(const Options &options)
{
    // Returns the 1-based row of the header: 3 with neither project nor category, 4 with a
    // project, 5 with a category, plus one per filter line. A project and two filter lines give 6,
    // so the header is at sheet index 5.
    int row = 3;
    if (!options.category.isEmpty())
        row = 5;
    else if (!options.project.isEmpty())
        row = 4;
    return row + int(options.filterLines.size());
}

QString BugReport::ColumnName(int index)
{
    QString name;
    // Spreadsheet letters in bijective base 26: 0 is A, 25 is Z, 26 is AA. For index 27, n=28
    // gives B, then n=1 gives A, so the result is AB.
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

double BugReport::ColumnWidth(int pixels, double screenDpi)
{
    // 130 pixels at 96 dpi give 130*96/72/13 ≈ 13.3 character units.
    return pixels * (screenDpi / 72.0) / 13.0;
}

int BugReport::WrappedLines(const QString &text, double widthChars)
{
    // The cell's inner margins take about a third of a character.
    const double room = qMax(1.0, widthChars - 0.3);
    int lines = 0;
    for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
        // Each paragraph takes at least one line, so empty lines between paragraphs also count.
        int used = 1;
        double x = 0;
        // Words are packed greedily. With room 5, "ab cd" fits in 1.8 + 0.45 + 1.8 = 4.05 units on
        // one line, while "ABCD ABCD" needs 4.8 + 0.45 + 4.8 units and takes two lines.
        for (const QStringView word : paragraph.split(QLatin1Char(' '))) {
            double w = textUnits(word);
            const double gap = x > 0 ? charUnits(QLatin1Char(' ')) : 0;
            if (x > 0 && x + gap + w > room) {
                ++used;
                x = 0;
            } else {
                x += gap;
            }
            // A word longer than the column is broken where it reaches the edge.
            while (x + w > room && w > 0) {
                // A 12-unit word at x=0 in a room of 5 fills 5, then 5, and leaves 2 on a third
                // line.
                const double first = room - x;
                w -= first;
                ++used;
                x = 0;
            }
            x += w;
        }
        lines += used;
    }
    return qMax(1, lines);
}

// Returns the height of one line in points. 10 pt gives 13.33 / 0.75 = 17.78 steps, rounded to 18
// steps, which is 13.5 pt.
double BugReport::LineHeight(double fontSize)
{
    // A sheet program fits rows in steps of 0.75 pt (one pixel at 96 dpi).
    return std::round(fontSize * 4.0 / 3.0 / 0.75) * 0.75;
}

QString BugReport::FieldText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return value.toString();
}

BugReport::HistoryCell BugReport::HistoryText(const ClientDataSet &events, bool english, bool newestFirst)
{
    return HistoryText(events, 0, events.rowCount(), english, newestFirst);
}

BugReport::HistoryCell BugReport::HistoryText(const ClientDataSet &events, int from, int to, bool english,
                                              bool newestFirst)
{
    HistoryCell cell;
    const int cStatus = events.indexOf(QStringLiteral("status"));
    const int cDate = events.indexOf(QStringLiteral("date_event"));
    const int cUser = events.indexOf(QStringLiteral("user_n"));
    const int cText = events.indexOf(english ? QStringLiteral("description_eng") : QStringLiteral("description"));
    // The newest event is the first row of the range when newestFirst is set, matching
    // HistoriesSQL's descending order, and the last row otherwise. Its heading is the one made
    // bold.
    const int newest = newestFirst ? from : to - 1;
    for (int r = from; r < to; ++r) {
        QString date = cDate >= 0 ? events.value(r, cDate).toString() : QString();
        // A date_event held as a QDateTime is formatted like the other fields; other types keep
        // their toString text.
        if (cDate >= 0 && events.value(r, cDate).typeId() == QMetaType::QDateTime)
            date = FieldText(events.value(r, cDate));
        const QString head = QLatin1Char(' ') + (cStatus >= 0 ? events.value(r, cStatus).toString() : QString())
            + QLatin1Char(' ') + date + QLatin1Char(' ') + (cUser >= 0 ? events.value(r, cUser).toString() : QString());
        // boldStart and boldLength are offsets into the text built so far. If cutToCell later
        // shortens the text, writeRuns clamps them.
        if (r == newest) {
            cell.boldStart = int(cell.text.size());
            cell.boldLength = int(head.size());
        }
        // Each event becomes a heading line, then its description indented by a space when it has
        // one, then an empty line.
        cell.text += head + QLatin1Char('\n');
        QString text = cText >= 0 ? RichText::plainText(events.value(r, cText)) : QString();
        // Trailing line breaks are dropped, so only the one empty line separates events.
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (!text.isEmpty())
            cell.text += QLatin1Char(' ') + QuoteSQL(text) + QLatin1Char('\n');
        cell.text += QLatin1Char('\n');
    }
    return cell;
}

QList<QPair<QString, int>> BugReport::Tally(const ClientDataSet &bugs, const QList<int> &rows)
{
    // Statuses appear in order of first appearance, each with its count; `at` maps a status to its
    // position in tally. Open, Closed, Open gives [(Open,2),(Closed,1)]. Without a status column,
    // every row counts under the empty status.
    QList<QPair<QString, int>> tally;
    QHash<QString, int> at;
    const int cStatus = bugs.indexOf(QStringLiteral("status"));
    for (int row : rows) {
        const QString status = cStatus >= 0 ? bugs.value(row, cStatus).toString() : QString();
        const auto it = at.constFind(status);
        if (it != at.constEnd()) {
            ++tally[*it].second;
        } else {
            at.insert(status, int(tally.size()));
            tally.append({status, 1});
        }
    }
    return tally;
}

bool BugReport::Build(const ClientDataSet &bugs, const QList<int> &rows, const Options &options, const QString &path,
                      QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QList<Column> columns = options.columns;
    // These checks fail before any file is created. 16384 columns and 1048576 rows are the limits
    // of an xlsx sheet.
    if (columns.isEmpty())
        return fail(QStringLiteral("Не выбрано ни одного поля для отчёта"));
    if (columns.size() > 16384)
        return fail(QStringLiteral("Слишком много полей для листа Excel"));
    if (rows.size() + HeaderRow(options) + 2 > 1048576)
        return fail(QStringLiteral("Слишком много строк для листа Excel: %1").arg(rows.size()));

    const int bugIdColumn = bugs.indexOf(QStringLiteral("bug_id"));
    QList<int> fieldIndex;
    QList<bool> history;
    // columns is a local copy, so renaming the description caption leaves options unchanged.
    for (Column &c : columns) {
        const bool hist = options.printHistory && isHistoryField(c.field);
        if (hist && c.field.compare(QLatin1String("description"), Qt::CaseInsensitive) == 0)
            c.caption = QStringLiteral("Полное описание");
        history << hist;
        fieldIndex << bugs.indexOf(c.field);
    }
    const bool anyHistory = history.contains(true);
    if (anyHistory && bugIdColumn < 0)
        return fail(QStringLiteral("В списке ошибок нет поля bug_id"));

    // Widths first: each row's height follows from them.
    QList<double> widths;
    for (int j = 0; j < columns.size(); ++j) {
        const Column &c = columns[j];
        double w;
        // A grid-visible column keeps its on-screen width, doubled for a history description. A
        // hidden history column gets kMaxFittedWidth outright. Other hidden columns fit the
        // caption and values, and every width is held to 1..255.
        if (c.gridVisible) {
            w = ColumnWidth(c.widthPixels, options.screenDpi);
            if (history[j] && c.field.compare(QLatin1String("description"), Qt::CaseInsensitive) == 0)
                w *= 2;
        } else if (history[j]) {
            w = kMaxFittedWidth;
        } else {
            w = widestLine(c.caption);
            if (fieldIndex[j] >= 0)
                for (int row : rows)
                    w = qMax(w, widestLine(QuoteSQL(FieldText(bugs.value(row, fieldIndex[j])))));
            // A column holding only the caption "Status" measures 5.0 and gets 5.0 + 1 = 6.
            w = qMin(kMaxFittedWidth, w + 1);
        }
        widths << qBound(1.0, w, 255.0);
    }

    const QByteArray fileName = QFile::encodeName(path);
    // The writer builds every text with runs in a temporary file of its own; a
    // folder in memory keeps thousands of them off the disk.
    lxw_workbook_options workbookOptions{};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = QFile::encodeName(runtime);
    // The folder is used only when the variable is set and the folder is writable. Otherwise the
    // writer's default temporary folder is kept.
    if (!runtime.isEmpty() && QFileInfo(runtime).isWritable())
        workbookOptions.tmpdir = const_cast<char *>(tmpdir.constData());
    std::unique_ptr<lxw_workbook, WorkbookCloser> holder(workbook_new_opt(fileName.constData(), &workbookOptions));
    lxw_workbook *wb = holder.get();
    if (!wb)
        return fail(QStringLiteral("Не удалось создать файл %1").arg(path));
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    if (!ws)
        return fail(QStringLiteral("Не удалось создать лист в файле %1").arg(path));
    Formats formats(wb, !options.printHistory);
    lxw_error err = LXW_NO_ERROR;
    // Keeps only the first error. Writing still goes on, but the bug-row loop stops once an error
    // is set.
    auto check = [&err](lxw_error e) {
        if (e != LXW_NO_ERROR && err == LXW_NO_ERROR)
            err = e;
    };
    // Closes the workbook before removing the file, so the deleter cannot write it again
    // afterwards.
    auto abandon = [&](const QString &text) {
        workbook_close(holder.release());
        QFile::remove(path);
        return fail(text);
    };
    const double dataLine = LineHeight(DataFontSize);

    // ---- title block
    check(worksheet_write_string(ws, 0, 1, Title().toUtf8().constData(), formats.font(14, true)));
    // The title row is four 14 pt lines high. Each title line below it is two 12 pt lines high.
    check(worksheet_set_row(ws, 0, LineHeight(14) * 4, nullptr));
    lxw_row_t next = 1;
    auto titleLine = [&](const QString &label, const QString &caption) {
        const QString text = cutToCell(label + caption);
        // The label is bold and the caption after it plain. "Проект: " has 8 characters, so the
        // plain run starts at 8. An empty caption is written as a plain string in the bold cell
        // format.
        check(writeRuns(ws, next, 1, text, int(label.size()), int(text.size()) - int(label.size()),
                        formats.font(12, true), formats.font(12, false), formats.font(12, true)));
        check(worksheet_set_row(ws, next, LineHeight(12) * 2, nullptr));
        ++next;
    };
    if (!options.project.isEmpty() || !options.category.isEmpty())
        titleLine(QStringLiteral("Проект: "), options.project);
    if (!options.category.isEmpty())
        titleLine(QStringLiteral("Категория: "), options.category);
    // Filter lines sit just above the header, whatever rows the title lines took. A project and
    // two filter lines put them at rows 3 and 4.
    next = lxw_row_t(HeaderRow(options) - 1 - options.filterLines.size());
    for (const QString &line : options.filterLines) {
        check(worksheet_write_string(ws, next, 1, cutToCell(line).toUtf8().constData(), formats.font(10, false)));
        ++next;
    }

    // ---- header
    const lxw_row_t header = lxw_row_t(HeaderRow(options) - 1);
    const lxw_row_t lastRow = header + lxw_row_t(rows.size());
    const int lastCol = int(columns.size()) - 1;
    int headerLines = 1;
    for (int j = 0; j < columns.size(); ++j) {
        check(worksheet_set_column(ws, lxw_col_t(j), lxw_col_t(j), widths[j], nullptr));
        const QString caption = cutToCell(QuoteSQL(columns[j].caption));
        // With no bug rows, the header cells carry the table's bottom medium border themselves.
        check(worksheet_write_string(ws, header, lxw_col_t(j), caption.toUtf8().constData(),
                                     formats.cell(true, true, rows.isEmpty(), j == 0, j == lastCol)));
        headerLines = qMax(headerLines, WrappedLines(caption, widths[j]));
    }
    check(worksheet_set_row(ws, header, qMin(MaxRowHeight, headerLines * dataLine), nullptr));

    // ---- one row per bug
    // Histories are read for a batch of bugs at a time: one statement per bug would
    // cost more than writing the whole sheet.
    constexpr int kHistoryBatch = 500;
    ClientDataSet events;
    QHash<int, QPair<int, int>> eventRange; // bug -> [first, end) rows of events
    int lastPercent = -1;
    for (int k = 0; k < rows.size() && err == LXW_NO_ERROR; ++k) {
        const int row = rows[k];
        const lxw_row_t r = header + 1 + lxw_row_t(k);
        // A new batch starts every 500 bugs. events and eventRange are replaced, so only the
        // current batch's histories are held.
        if (anyHistory && k % kHistoryBatch == 0) {
            QList<int> ids;
            for (int i = k; i < qMin(int(rows.size()), k + kHistoryBatch); ++i)
                ids << bugs.value(rows[i], bugIdColumn).toInt();
            m_dm.LoadDataSet(events, HistoriesSQL(ids, options.newestFirst));
            eventRange.clear();
            const int cBug = events.indexOf(QStringLiteral("bug_id"));
            // events is sorted by bug_id, so each bug's events form one range. Bug ids 7, 7, 9
            // give 7→[0,2) and 9→[2,3).
            for (int e = 0; e < events.rowCount(); ++e) {
                const int id = events.value(e, cBug).toInt();
                auto it = eventRange.find(id);
                if (it == eventRange.end())
                    eventRange.insert(id, {e, e + 1});
                else
                    it->second = e + 1;
            }
        }
        int lines = 1;
        for (int j = 0; j < columns.size(); ++j) {
            // lastRow is the last bug row, so its cells carry the table's bottom border.
            lxw_format *cellFormat = formats.cell(false, false, r == lastRow, j == 0, j == lastCol);
            if (history[j]) {
                // A bug with no events gets the empty range [0,0). That yields an empty text,
                // which writeRuns writes as a blank cell.
                const QPair<int, int> range = eventRange.value(bugs.value(row, bugIdColumn).toInt(), {0, 0});
                const bool english = columns[j].field.compare(QLatin1String("description_eng"), Qt::CaseInsensitive) == 0;
                HistoryCell cell = HistoryText(events, range.first, range.second, english, options.newestFirst);
                cell.text = cutToCell(cell.text);
                check(writeRuns(ws, r, lxw_col_t(j), cell.text, cell.boldStart, cell.boldLength, formats.plainRun(),
                                formats.boldRun(), cellFormat));
                // Rows are sized from the cut text, the same text that was written.
                lines = qMax(lines, WrappedLines(cell.text, widths[j]));
                continue;
            }
            const QString text =
                cutToCell(QuoteSQL(fieldIndex[j] >= 0 ? FieldText(bugs.value(row, fieldIndex[j])) : QString()));
            if (text.isEmpty())
                check(worksheet_write_blank(ws, r, lxw_col_t(j), cellFormat));
            else
                check(worksheet_write_string(ws, r, lxw_col_t(j), text.toUtf8().constData(), cellFormat));
            lines = qMax(lines, WrappedLines(text, widths[j]));
        }
        check(worksheet_set_row(ws, r, qMin(MaxRowHeight, lines * dataLine), nullptr));
        // The qint64 keeps k*100 from overflowing. progress is called only when the whole-number
        // percent changes, and a false return cancels and deletes the file.
        const int percent = int(qint64(k) * 100 / rows.size());
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            if (!progress(percent))
                return abandon(QStringLiteral("Формирование отчёта прервано"));
        }
    }

    // ---- tally
    const lxw_row_t total = lastRow + 1;
    // The tally starts right below the last bug row, and its first status shares the row of the
    // "Итого" label.
    check(worksheet_write_string(ws, total, 1, "Итого: ", formats.font(14, true)));
    check(worksheet_set_row(ws, total, LineHeight(14), nullptr));
    const QList<QPair<QString, int>> tally = Tally(bugs, rows);
    for (int i = 0; i < tally.size(); ++i) {
        const lxw_row_t t = total + lxw_row_t(i);
        check(worksheet_write_string(ws, t, 3, cutToCell(tally[i].first).toUtf8().constData(), formats.font(12, false)));
        check(worksheet_write_number(ws, t, 4, tally[i].second, formats.font(12, false)));
        if (i > 0)
            check(worksheet_set_row(ws, t, LineHeight(12), nullptr));
    }

    // ---- what a reader of the list expects, and the page
    worksheet_freeze_panes(ws, header + 1, 0);
    // The autofilter spans the header through the last bug row. Freezing keeps the header visible
    // while scrolling, and repeat_rows prints it on every page.
    check(worksheet_autofilter(ws, header, 0, lastRow, lxw_col_t(lastCol)));
    worksheet_set_landscape(ws);
    worksheet_center_horizontally(ws);
    // Every column on the page's width; the rows run on over as many pages as needed.
    worksheet_fit_to_pages(ws, 1, 0);
    check(worksheet_repeat_rows(ws, header, header));
    if (progress)
        progress(100);

    if (err != LXW_NO_ERROR)
        return abandon(QStringLiteral("Ошибка записи файла %1: %2").arg(path, QString::fromUtf8(lxw_strerror(err))));
    // workbook_close is when the file is actually written, so its error counts too. A failed close
    // still removes the file.
    const lxw_error closed = workbook_close(holder.release());
    if (closed != LXW_NO_ERROR) {
        QFile::remove(path);
        return fail(QStringLiteral("Ошибка записи файла %1: %2").arg(path, QString::fromUtf8(lxw_strerror(closed))));
    }
    return true;
}
