#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class ClientDataSet;
class TDM;

// Writes the listed bugs into an .xlsx sheet for printing: a title block with the
// project and category, one row per bug with the chosen columns (optionally each
// bug's whole history inside its description cells) and a tally by status.
// Nothing is written to the database.
class BugReport
{
public:
    struct Column
    {
        QString caption;
        QString field;
        int widthPixels = 64; // the grid column's width
        bool gridVisible = true;
    };

    struct Options
    {
        QList<Column> columns;
        bool printHistory = true;
        bool newestFirst = false;
        QString project;  // empty: no project line
        QString category; // empty: no category line
        // The conditions of the applied filter, one per line under the title.
        QStringList filterLines;
        double screenDpi = 96;
    };

    explicit BugReport(TDM &dm);

    // Rows of the set in the order to print them. False with a message when the file
    // could not be written or the user cancelled (then no file is left).
    bool Build(const ClientDataSet &bugs, const QList<int> &rows, const Options &options, const QString &path,
               QString *error);

    // Told the share done (0..100); returning false cancels the report.
    std::function<bool(int percent)> progress;

    // ---- the sheet's arithmetic, public for the tests
    static QString Title() { return QStringLiteral("Перечень ошибок, выявленных в ходе тестирования"); }
    // 1-based sheet row of the column captions.
    static int HeaderRow(const Options &options);
    // A, ..., Z, AA, AB, ...
    static QString ColumnName(int index);
    // A grid column's pixels in the sheet's character units.
    static double ColumnWidth(int pixels, double screenDpi);
    // The lines a text takes when wrapped into a column of that width.
    static int WrappedLines(const QString &text, double widthChars);
    // Points per line of a font size, as a sheet program fits a row.
    static double LineHeight(double fontSize);
    static constexpr double MaxRowHeight = 409;
    static constexpr double DataFontSize = 11;

    struct HistoryCell
    {
        QString text;
        int boldStart = 0;
        int boldLength = 0;
    };
    // The history of one bug as its cell shows it (events as OpenBugHistory gives
    // them, in the order wanted).
    static HistoryCell HistoryText(const ClientDataSet &events, bool english, bool newestFirst);
    // The same for the event rows [from, to) of a set holding several bugs.
    static HistoryCell HistoryText(const ClientDataSet &events, int from, int to, bool english, bool newestFirst);
    // The events of several bugs, each bug's in the order wanted, as OpenBugHistory
    // gives them one bug at a time.
    static QString HistoriesSQL(const QList<int> &bugIds, bool newestFirst);
    // A field's value as its cell shows it.
    static QString FieldText(const QVariant &value);

    // Statuses in the order first met, with their counts.
    static QList<QPair<QString, int>> Tally(const ClientDataSet &bugs, const QList<int> &rows);

private:
    TDM &m_dm;
};
