// The bug report sheet, read back with liborcus: title block and header row, cell
// values as text, history cells with their bold line, the tally, widths, heights,
// borders and the page setup.

#include "bugs/bug_fixture.h"
#include "test_database.h"
#include "xlsx_read_back.h"

#include "bugs/bug_workflow.h"
#include "data/client_data_set.h"
#include "office/bug_report.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Holds the ids that makeBugs gets back from the fixture. Each field stays 0 until its bug is
// inserted.
struct Bugs
{
    int oneEvent = 0;   // "Кнопка O'Neil", Создан, one event with a text
    int installed = 0;  // "=1+2", Установлен, two events
    int blankEvent = 0; // two lines in its caption, one event without a text
    // Its caption is long enough to wrap in a narrow column, and its status is Установлен.
    // widthsAndHeights measures its row height against the wrapped caption.
    int longCaption = 0;
    int another = 0;
};

// Inserts five bugs into the same folder in the order of the Bugs fields. Every test calls this on
// a fresh TestDatabase, so the ids are only good for that test's database.
Bugs makeBugs(BugFixture &f)
{
    Bugs b;
    b.oneEvent = f.addBug(f.windows, QStringLiteral("Кнопка O'Neil"));
    // The CRLF in this text becomes two spaces in the sheet: "Исправлено  в сборке 5" in both the
    // history and the plain value cell.
    b.installed = f.addBug(f.windows, QStringLiteral("=1+2"), QStringLiteral("Установлен"), 0, {},
                           QStringLiteral("Исправлено\r\nв сборке 5"));
    // Inserted with raw SQL instead of addBug, so that its only event can be added by hand with an
    // empty text and a fixed time. That time, 2026-03-05 09:15:00, comes back in the history as
    // "05.03.2026 09:15:00".
    b.blankEvent = f.insert(Fmt(QStringLiteral("insert into bugs (caption, folder_id, tester_id) values ('%s', %d, %d)"),
                                SqlText(QStringLiteral("Строка1\r\nСтрока2")), f.windows, f.tester));
    f.addEvent(b.blankEvent, f.tester, QStringLiteral("Создан"), QStringLiteral("2026-03-05 09:15:00"), true, QString());
    b.longCaption = f.addBug(f.windows,
                             QStringLiteral("Очень длинное название ошибки, которое не помещается в одну строку узкой "
                                            "колонки и переносится на несколько строк при печати"),
                             QStringLiteral("Установлен"));
    b.another = f.addBug(f.windows, QStringLiteral("Меню"));
    return b;
}

// Packs a grid column as BugReport expects it: caption, data field, on-screen width in pixels and
// visibility, which defaults to shown.
BugReport::Column column(const QString &caption, const QString &field, int px, bool visible = true)
{
    return BugReport::Column{caption, field, px, visible};
}

// These five columns make a report with data in columns A to E. The fourth caption, "Описание", is
// written as "Полное описание" while the history is printed.
QList<BugReport::Column> standardColumns()
{
    return {column(QStringLiteral("bug_id"), QStringLiteral("bug_id"), 60),
            column(QStringLiteral("Название"), QStringLiteral("caption"), 260),
            column(QStringLiteral("Статус"), QStringLiteral("status"), 100),
            column(QStringLiteral("Описание"), QStringLiteral("description"), 200),
            column(QStringLiteral("Описание English"), QStringLiteral("description_eng"), 150)};
}

// Keeps the temporary directory alive as long as the path and the read-back that point into it.
// QTemporaryDir deletes its contents when it is destroyed.
struct Written
{
    QTemporaryDir dir;
    QString path;
    XlsxReadBack sheet;
};

// The list as the window holds it, rows in the order given.
std::unique_ptr<Written> writeReport(TDM &dm, const QList<int> &bugIds, const BugReport::Options &options)
{
    // Returned through a unique_ptr so that the directory, path and read-back move out together
    // and nullptr can signal either failure.
    auto w = std::make_unique<Written>();
    ClientDataSet list;
    // The whole list ordered by bug_id. Build gets this data set plus row indexes, as the window
    // would pass them.
    dm.LoadDataSet(list, QStringLiteral("select * from q_bugs_list order by bug_id"));
    QList<int> rows;
    // Maps each wanted id to its row index, keeping the order of bugIds rather than the table
    // order. For example, {installed, oneEvent} yields the installed row first. An id with no row
    // adds nothing.
    for (int id : bugIds)
        for (int r = 0; r < list.rowCount(); ++r)
            if (list.value(r, QStringLiteral("bug_id")).toInt() == id)
                rows << r;
    w->path = w->dir.filePath(QStringLiteral("report.xlsx"));
    BugReport report(dm);
    QString error;
    // Build reports failure through its return value and the error string. Both failure paths log
    // the text and return nullptr, which the tests catch with QVERIFY(w).
    if (!report.Build(list, rows, options, w->path, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    // Parses the saved file back, so every check below reads what a spreadsheet reader would see,
    // not what BugReport meant to write.
    if (!w->sheet.load(w->path, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return w;
}

// Reads the first `columns` cells of one row as text. Empty cells come back as empty strings, so a
// blank row compares equal to QStringList(n).
QStringList texts(const XlsxReadBack &s, int row, int columns)
{
    QStringList t;
    for (int c = 0; c < columns; ++c)
        t << s.text(row, c);
    return t;
}

} // namespace

class TstBugReport : public QObject
{
    Q_OBJECT

private slots:
    void titleBlockAndHeaderRow_data();
    void titleBlockAndHeaderRow();
    void historyCellText_data();
    void historyCellText();
    void historyCellsInTheSheet();
    void valuesWithoutHistory();
    void tallyInOrderOfFirstAppearance();
    void widthsAndHeights();
    void moreThan26Columns();
    void bordersAndPageSetup();
    void cancelLeavesNoFile();
};

// The header row is 3, plus 1 for a project line, plus 1 for a category line, plus one for each
// filter line. For example, project, category and two filter lines give 3 + 1 + 1 + 2 = 7.
void TstBugReport::titleBlockAndHeaderRow_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("filterLines");
    QTest::addColumn<int>("header");
    QTest::newRow("no folder captions") << QString() << QString() << QStringList() << 3;
    QTest::newRow("project only") << QStringLiteral("Проект Альфа") << QString() << QStringList() << 4;
    QTest::newRow("category") << QStringLiteral("Проект Альфа") << QStringLiteral("Окна") << QStringList() << 5;
    QTest::newRow("category and a filter")
        << QStringLiteral("Проект Альфа") << QStringLiteral("Окна")
        << QStringList{QStringLiteral("Условия отбора: статус Создан"), QStringLiteral("с 01.03.2026 по 31.03.2026")}
        << 7;
}

// First checks that HeaderRow predicts the header row from the options alone. Then it checks that
// the written sheet agrees. Row numbers here match the A1 references checked at the end; columns
// count from 0.
void TstBugReport::titleBlockAndHeaderRow()
{
    QFETCH(QString, project);
    QFETCH(QString, category);
    QFETCH(QStringList, filterLines);
    QFETCH(int, header);
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    o.columns = standardColumns();
    o.project = project;
    o.category = category;
    o.filterLines = filterLines;
    QCOMPARE(BugReport::HeaderRow(o), header);
    // Two bugs, so data sits on header+1 and header+2 and the tally starts on header+3.
    auto w = writeReport(db.dm(), {b.oneEvent, b.another}, o);
    QVERIFY(w);
    const XlsxReadBack &s = w->sheet;

    QCOMPARE(s.text(1, 1), BugReport::Title());
    // The read-back gives the font name as a byte buffer with a size, so it is converted
    // explicitly from UTF-8.
    QCOMPARE(QString::fromUtf8(s.font(1, 1)->name.data(), qsizetype(s.font(1, 1)->name.size())), QStringLiteral("Arial Cyr"));
    QCOMPARE(s.font(1, 1)->size, 14.0);
    QVERIFY(s.font(1, 1)->bold);
    QCOMPARE(s.rowHeight(1), 75.0); // one 14 pt line, four times
    // The project line is one cell with two runs: a bold label and the plain project name.
    if (!project.isEmpty()) {
        const QList<XlsxReadBack::Run> runs = s.runs(2, 1);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].text, QStringLiteral("Проект: "));
        QVERIFY(runs[0].bold);
        QCOMPARE(runs[1].text, project);
        QVERIFY(!runs[1].bold);
        QCOMPARE(s.rowHeight(2), 31.5);
    }
    if (!category.isEmpty()) {
        const QList<XlsxReadBack::Run> runs = s.runs(3, 1);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].text, QStringLiteral("Категория: "));
        QVERIFY(runs[0].bold);
        QCOMPARE(runs[1].text, category);
        QVERIFY(!runs[1].bold);
    }
    // Filter lines fill the rows directly above the header. For example, header 7 with two lines
    // puts them on rows 5 and 6.
    for (int i = 0; i < filterLines.size(); ++i)
        QCOMPARE(s.text(header - filterLines.size() + i, 1), filterLines[i]);
    // One fully empty row separates the title block (title, project, category) from the filter
    // lines or header.
    QCOMPARE(texts(s, header - 1 - int(filterLines.size()), 5), QStringList(5));

    // The default options print the history, so the description caption appears in its long form.
    QCOMPARE(texts(s, header, 5), QStringList({"bug_id", "Название", "Статус", "Полное описание", "Описание English"}));
    QCOMPARE(s.fillColor(header, 0), 0xC0C0C0);
    QCOMPARE(s.format(header, 0)->ver_align, orcus::spreadsheet::ver_alignment_t::top);
    QCOMPARE(s.text(header + 1, 0), QString::number(b.oneEvent));
    QCOMPARE(s.text(header + 2, 0), QString::number(b.another));
    // What a reader of the list expects: the header stays on screen, filters, and is
    // printed on every page.
    QCOMPARE(s.find(QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("<pane [^>]*ySplit=\"(\\d+)\"")),
             QString::number(header));
    // The filter covers the header through the last bug row. For example, header 3 with two bugs
    // gives "A3:E5".
    QCOMPARE(s.find(QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("<autoFilter ref=\"([^\"]+)\"")),
             QStringLiteral("A%1:E%2").arg(header).arg(header + 2));
    // The header row repeats on every printed page. For example, header 7 gives "Sheet1!$7:$7".
    QCOMPARE(s.find(QStringLiteral("xl/workbook.xml"), QStringLiteral("_xlnm.Print_Titles\"[^>]*>([^<]+)<")),
             QStringLiteral("Sheet1!$%1:$%1").arg(header));
    // The tally follows the last bug.
    QCOMPARE(s.text(header + 3, 1), QStringLiteral("Итого: "));
}

// Each event contributes a line " status date time tester". If the event has a text, a line of the
// text prefixed by a space follows, with CRLF turned into two spaces. A blank line closes the
// event. An empty text adds no text line. The bold range is always the current (Установлен)
// event's header line: last when oldest first, first when newest first.
void TstBugReport::historyCellText_data()
{
    QTest::addColumn<bool>("newestFirst");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("bug");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bold");
    const QString created = QStringLiteral(" Создан 01.03.2026 10:00:00 Иванова");
    const QString installed = QStringLiteral(" Установлен 02.03.2026 11:30:00 Петров");
    QTest::newRow("one event, empty text") << false << false << "blank"
                                           << QStringLiteral(" Создан 05.03.2026 09:15:00 Иванова\n\n")
                                           << QStringLiteral(" Создан 05.03.2026 09:15:00 Иванова");
    QTest::newRow("oldest first: the last header bold")
        << false << false << "installed"
        << created + QStringLiteral("\n Найдено при проверке\n\n") + installed
               + QStringLiteral("\n Исправлено  в сборке 5\n\n")
        << installed;
    QTest::newRow("newest first: the first header bold")
        << true << false << "installed"
        << installed + QStringLiteral("\n Исправлено  в сборке 5\n\n") + created
               + QStringLiteral("\n Найдено при проверке\n\n")
        << installed;
    // These events carry no English text, so each event is just its header line followed by the
    // closing blank line.
    QTest::newRow("English texts") << true << true << "installed"
                                   << installed + QStringLiteral("\n\n") + created + QStringLiteral("\n\n") << installed;
}

// The same newestFirst flag both orders the loaded history and tells HistoryText where the current
// event lies. The bold range is checked by cutting it out of the text with mid().
void TstBugReport::historyCellText()
{
    QFETCH(bool, newestFirst);
    QFETCH(bool, english);
    QFETCH(QString, bug);
    QFETCH(QString, text);
    QFETCH(QString, bold);
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    ClientDataSet events;
    BugWorkflow::OpenBugHistory(db.dm(), events, bug == QLatin1String("blank") ? b.blankEvent : b.installed, newestFirst);
    const BugReport::HistoryCell cell = BugReport::HistoryText(events, english, newestFirst);
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.text.mid(cell.boldStart, cell.boldLength), bold);
}

// With header row 3, the first data row (4) is blankEvent and the next (5) is installed. Column 3
// holds the history of the texts and column 4 the English one.
void TstBugReport::historyCellsInTheSheet()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    o.columns = standardColumns();
    o.newestFirst = false;
    auto w = writeReport(db.dm(), {b.blankEvent, b.installed}, o);
    QVERIFY(w);
    const XlsxReadBack &s = w->sheet;
    // The sheet holds exactly the cell text, the first line bold and nothing else.
    QCOMPARE(s.text(4, 3), QStringLiteral(" Создан 05.03.2026 09:15:00 Иванова\n\n"));
    // The bold range splits the cell into runs. Bold at the start gives two runs; bold in the
    // middle gives three.
    QList<XlsxReadBack::Run> runs = s.runs(4, 3);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].text, QStringLiteral(" Создан 05.03.2026 09:15:00 Иванова"));
    QVERIFY(runs[0].bold);
    QCOMPARE(runs[1].text, QStringLiteral("\n\n"));
    QVERIFY(!runs[1].bold);
    // Oldest first: the bold run sits between two plain ones.
    runs = s.runs(5, 3);
    QCOMPARE(runs.size(), 3);
    QVERIFY(!runs[0].bold);
    QCOMPARE(runs[1].text, QStringLiteral(" Установлен 02.03.2026 11:30:00 Петров"));
    QVERIFY(runs[1].bold);
    QCOMPARE(runs[2].text, QStringLiteral("\n Исправлено  в сборке 5\n\n"));
    QVERIFY(!runs[2].bold);
    QCOMPARE(s.text(5, 4), QStringLiteral(" Создан 01.03.2026 10:00:00 Иванова\n\n Установлен 02.03.2026 11:30:00 Петров\n\n"));
    // Text format "@" and wrapping keep the multi-line history as literal, wrapped text.
    QCOMPARE(s.numberFormat(5, 3), QStringLiteral("@"));
    QVERIFY(s.part(QStringLiteral("xl/styles.xml")).contains(QStringLiteral("wrapText=\"1\"")));
}

// With printHistory off, the description column shows only the current event's text as a plain,
// single-run value.
void TstBugReport::valuesWithoutHistory()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    o.columns = standardColumns();
    o.printHistory = false;
    // Gives bug oneEvent a current description that starts with "=" and contains a CRLF, so that
    // both the formula guard and the line-break replacement are exercised.
    db.dm().RunSQLFmt(QStringLiteral("update bug_events set description = '%s' where bug_id = %d and is_current = 'Y'"),
                      SqlText(QStringLiteral("=SUM(A1:A2)\r\nвторая строка")), b.oneEvent);
    auto w = writeReport(db.dm(), {b.oneEvent, b.installed, b.blankEvent}, o);
    QVERIFY(w);
    const XlsxReadBack &s = w->sheet;
    QCOMPARE(s.text(3, 3), QStringLiteral("Описание"));
    // Quotes doubled, line breaks blanked, and nothing is ever a formula.
    QCOMPARE(s.text(4, 1), QStringLiteral("Кнопка O''Neil"));
    QCOMPARE(s.text(4, 3), QStringLiteral("=SUM(A1:A2)  вторая строка"));
    QVERIFY(s.isString(4, 3));
    QCOMPARE(s.text(5, 1), QStringLiteral("=1+2"));
    QVERIFY(s.isString(5, 1));
    QCOMPARE(s.text(5, 3), QStringLiteral("Исправлено  в сборке 5"));
    QCOMPARE(s.text(6, 1), QStringLiteral("Строка1  Строка2"));
    QCOMPARE(s.text(4, 0), QString::number(b.oneEvent));
    QVERIFY(s.isString(4, 0));
    QCOMPARE(s.numberFormat(4, 0), QStringLiteral("@"));
    QCOMPARE(s.runs(4, 3).size(), 1);
    // The description column is as wide as in the grid.
    QVERIFY(qAbs(s.columnWidth(3) - BugReport::ColumnWidth(200, 96)) < 1.0);
}

// Rows are given as installed, oneEvent, blankEvent, longCaption, another, so Установлен is met
// first and heads the tally.
void TstBugReport::tallyInOrderOfFirstAppearance()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    o.columns = standardColumns();
    auto w = writeReport(db.dm(), {b.installed, b.oneEvent, b.blankEvent, b.longCaption, b.another}, o);
    QVERIFY(w);
    const XlsxReadBack &s = w->sheet;
    // Header row 3, five bug rows (4 to 8), then the tally on row 9.
    const int t = 3 + 5 + 1;
    QCOMPARE(s.text(t, 1), QStringLiteral("Итого: "));
    QVERIFY(s.font(t, 1)->bold);
    QCOMPARE(s.font(t, 1)->size, 14.0);
    // Установлен counts installed and longCaption (2); Создан counts oneEvent, blankEvent and
    // another (3). The status goes in column 3, the count in column 4, and the bold label only on
    // the first tally row.
    QCOMPARE(texts(s, t, 5), QStringList({"", "Итого: ", "", "Установлен", "2"}));
    QCOMPARE(texts(s, t + 1, 5), QStringList({"", "", "", "Создан", "3"}));
    QCOMPARE(texts(s, t + 2, 5), QStringList(5));
    QCOMPARE(s.font(t + 1, 3)->size, 12.0);
    QVERIFY(!s.font(t + 1, 3)->bold);
}

// Sheet width is pixels × dpi / 72 / 13. At 96 dpi, 60 px gives about 6.2, 130 px about 13.3, and
// the doubled 200 px description about 41.0.
void TstBugReport::widthsAndHeights()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    o.columns = {column(QStringLiteral("bug_id"), QStringLiteral("bug_id"), 60),
                 column(QStringLiteral("Название"), QStringLiteral("caption"), 130),
                 column(QStringLiteral("Описание"), QStringLiteral("description"), 200),
                 column(QStringLiteral("Версия"), QStringLiteral("version"), 10, false)};
    // Fixing the dpi makes the expected widths independent of the machine running the test.
    o.screenDpi = 96;
    auto w = writeReport(db.dm(), {b.another, b.longCaption, b.installed}, o);
    QVERIFY(w);
    const XlsxReadBack &s = w->sheet;
    QVERIFY(qAbs(s.columnWidth(0) - 60 * (96 / 72.0) / 13) < 1.0);
    QVERIFY(qAbs(s.columnWidth(1) - 130 * (96 / 72.0) / 13) < 1.0);
    // The history doubles the description column.
    QVERIFY(qAbs(s.columnWidth(2) - 2 * 200 * (96 / 72.0) / 13) < 1.0);
    // A column hidden in the grid fits its texts ("Версия" is the widest).
    QVERIFY2(s.columnWidth(3) > 6 && s.columnWidth(3) < 10, qPrintable(QString::number(s.columnWidth(3))));

    // "Меню" with a one-event history: its header, its text and the two closing line
    // feeds, four lines of the 11 pt font.
    QCOMPARE(s.rowHeight(4), 4 * 15.0);
    // The long caption wraps in its column: more lines than its history needs.
    const int captionLines = BugReport::WrappedLines(s.text(5, 1), s.columnWidth(1));
    QVERIFY(captionLines >= 5);
    // The row takes the larger of the caption's wrapped lines and its six history lines, at 15 pt
    // per line.
    QCOMPARE(s.rowHeight(5), qMax(captionLines, 6) * 15.0);
    // The header row holds single-line captions, so it is one 15 pt line.
    QCOMPARE(s.rowHeight(3), 15.0);
}

// 28 columns push past Z. Columns 0 to 26 show bug_id and the last one (index 27) shows the
// caption. Header row is 3, the single data row is 4.
void TstBugReport::moreThan26Columns()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    for (int i = 0; i < 28; ++i)
        o.columns << column(QStringLiteral("Колонка %1").arg(i + 1), i == 27 ? QStringLiteral("caption") : QStringLiteral("bug_id"), 40);
    auto w = writeReport(db.dm(), {b.oneEvent}, o);
    QVERIFY(w);
    // Index 26 is the 27th column, written as AA.
    QCOMPARE(w->sheet.text(3, 26), QStringLiteral("Колонка 27"));
    QCOMPARE(w->sheet.text(4, 27), QStringLiteral("Кнопка O''Neil"));
    QCOMPARE(BugReport::ColumnName(0), QStringLiteral("A"));
    QCOMPARE(BugReport::ColumnName(25), QStringLiteral("Z"));
    QCOMPARE(BugReport::ColumnName(26), QStringLiteral("AA"));
    QCOMPARE(BugReport::ColumnName(27), QStringLiteral("AB"));
    // Names are bijective base 26: 26 one-letter names plus 676 two-letter names end at index 26 +
    // 676 − 1 = 701, "ZZ", so 702 starts "AAA".
    QCOMPARE(BugReport::ColumnName(701), QStringLiteral("ZZ"));
    QCOMPARE(BugReport::ColumnName(702), QStringLiteral("AAA"));
}

// Page setup: landscape, centred horizontally but not vertically, fit to one page wide with
// fitToHeight 0 so the height can run over as many pages as needed.
void TstBugReport::bordersAndPageSetup()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    BugReport::Options o;
    o.columns = standardColumns();
    auto w = writeReport(db.dm(), {b.oneEvent, b.another}, o);
    QVERIFY(w);
    const XlsxReadBack &s = w->sheet;
    const QString sheetXml = s.part(QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY2(sheetXml.contains(QStringLiteral("orientation=\"landscape\"")), qPrintable(sheetXml.right(600)));
    QVERIFY(sheetXml.contains(QStringLiteral("horizontalCentered=\"1\"")));
    QVERIFY(!sheetXml.contains(QStringLiteral("verticalCentered=\"1\"")));
    QVERIFY(sheetXml.contains(QStringLiteral("<pageSetUpPr fitToPage=\"1\"/>")));
    QVERIFY(sheetXml.contains(QStringLiteral("fitToHeight=\"0\"")));
    // Medium outer edges; with the history printed no thin inner vertical lines.
    const QString styles = s.part(QStringLiteral("xl/styles.xml"));
    QVERIFY(styles.contains(QStringLiteral("<left style=\"medium\">")));
    QVERIFY(styles.contains(QStringLiteral("<bottom style=\"medium\">")));
    QVERIFY(!styles.contains(QStringLiteral("<left style=\"thin\">")));
    // The same database is rendered a second time without the history to show that thin inner
    // vertical lines appear only then.
    o.printHistory = false;
    auto plain = writeReport(db.dm(), {b.oneEvent, b.another}, o);
    QVERIFY(plain);
    QVERIFY(plain->sheet.part(QStringLiteral("xl/styles.xml")).contains(QStringLiteral("<left style=\"thin\">")));
}

void TstBugReport::cancelLeavesNoFile()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const Bugs b = makeBugs(f);
    ClientDataSet list;
    db.dm().LoadDataSet(list, QStringLiteral("select * from q_bugs_list order by bug_id"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.xlsx"));
    BugReport report(db.dm());
    QList<int> seen;
    // Build calls progress with a percentage and stops when it returns false. Returning percent <
    // 40 lets 0 and 20 through and refuses at 40.
    report.progress = [&seen](int percent) {
        seen << percent;
        return percent < 40;
    };
    BugReport::Options o;
    o.columns = standardColumns();
    QString error;
    // Rows 0 to 4 are the five bugs in bug_id order. Five rows give steps of 20, so the build
    // stops at 40.
    QVERIFY(!report.Build(list, {0, 1, 2, 3, 4}, o, path, &error));
    QVERIFY(!error.isEmpty());
    // A cancelled build must leave no file at the target path, not even a partial one.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(seen, QList<int>({0, 20, 40}));
    (void)b;
}

QTEST_GUILESS_MAIN(TstBugReport)
#include "tst_bug_report.moc"
