/*
 * Tests the grid stack over one ClientDataSet with Qt Test: DataSetModel's display, editing,
 * read-only columns and style hook, then TDataGrid's filter row, column visibility, order and
 * widths, layout files, the current row across reloads, and XLSX export. Most tests start from a
 * fresh copy of bugsSet, attach it to a model or a grid, and drive it through the grid's API or
 * its child widgets as a user would. Results are checked as set row numbers, usually turned into
 * ids by shownIds. Exported workbooks are read back by running the external unzip tool and parsing
 * the sheet XML in readSheet. initTestCase runs first and fixes the locale and the file opener
 * that the other tests rely on.
 */
#include "data/client_data_set.h"
#include "data/user_interaction.h"
#include "widgets/data_grid.h"
#include "widgets/data_grid_column_chooser.h"
#include "widgets/data_grid_filter.h"
#include "widgets/data_grid_header.h"
#include "widgets/data_set_model.h"
#include "widgets/filter_edit.h"
#include "widgets/grid_layout_file.h"
#include "widgets/xlsx_export.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// id, name, status, created, amount, memo
ClientDataSet bugsSet()
{
    // Five rows whose ids 1, 2, 3, 12 and 20 sit at set rows 0 to 4, so a test can tell set row
    // numbers from ids. The nulls are placed on purpose: id 12 has no name and no date, and id 3
    // has no amount.
    ClientDataSet ds;
    QList<DataColumn> cols(6);
    cols[0].name = QStringLiteral("id");
    cols[0].kind = DataColumn::Integer;
    cols[1].name = QStringLiteral("name");
    cols[1].kind = DataColumn::Text;
    cols[2].name = QStringLiteral("status");
    cols[2].kind = DataColumn::Text;
    cols[3].name = QStringLiteral("created");
    cols[3].kind = DataColumn::DateTime;
    cols[4].name = QStringLiteral("amount");
    cols[4].kind = DataColumn::Float;
    cols[5].name = QStringLiteral("memo");
    cols[5].kind = DataColumn::Memo;
    ds.setColumns(cols);
    // The base time keeps its seconds (31) so the display test can show that the grid drops them;
    // the other rows shift it by a day, 30 days and minus one year, which gives a distinct order
    // when sorting by date.
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 31));
    ds.appendLoadedRow({1, QStringLiteral("Ошибка входа"), QStringLiteral("Создан"), t, 1.5, QStringLiteral("строка 1\nстрока 2")});
    ds.appendLoadedRow({2, QStringLiteral("ОШИБКА печати"), QStringLiteral("Закрыт"), t.addDays(1), 2.25, QVariant()});
    ds.appendLoadedRow({3, QStringLiteral("Отчёт не строится"), QStringLiteral("Передан"), t.addDays(30), QVariant(), QVariant()});
    // 1234567.25 is wide enough to show whether group separators appear in the display, the filter
    // and the export.
    ds.appendLoadedRow({12, QVariant(), QStringLiteral("Создан"), QVariant(), 1234567.25, QVariant()});
    ds.appendLoadedRow({20, QStringLiteral("Report crash"), QStringLiteral("Снят"), t.addYears(-1), -3.0, QVariant()});
    return ds;
}

// shownRows gives set row numbers in the order the grid shows them, after filtering and sorting;
// column 0 turns each into its id, so an expected list reads like {1, 2}.
QList<int> shownIds(const TDataGrid &grid)
{
    QList<int> ids;
    for (int row : grid.shownRows())
        ids << grid.dataSet()->value(row, 0).toInt();
    return ids;
}

// The grid's header owns one input per column; the column is found by name through the model, so
// the test types where a user types.
QLineEdit *filterEditor(const TDataGrid &grid, const QString &column)
{
    return grid.header()->filterEditor(grid.dataModel()->columnByName(column));
}

// Runs the unzip tool with -p, which writes the member to standard output; a timeout after 30
// seconds or a nonzero exit yields an empty array, and readSheet then finds no rows.
QByteArray unzipMember(const QString &zip, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// The cells of the first sheet, row by row: "s:<text>" for texts (shared or inline),
// "n:<number>" for numbers.
QList<QStringList> readSheet(const QString &path)
{
    // Shared strings come first because sheet cells of type "s" hold only an index into this list.
    QStringList shared;
    QXmlStreamReader ss(unzipMember(path, QStringLiteral("xl/sharedStrings.xml")));
    QString current;
    bool inSi = false;
    while (!ss.atEnd()) {
        ss.readNext();
        // A shared string can be split into several runs, each with its own t element, so every t
        // inside one si is appended to the same entry until the si closes.
        if (ss.isStartElement() && ss.name() == QLatin1String("si")) {
            inSi = true;
            current.clear();
        } else if (ss.isStartElement() && ss.name() == QLatin1String("t") && inSi) {
            current += ss.readElementText();
        } else if (ss.isEndElement() && ss.name() == QLatin1String("si")) {
            shared << current;
            inSi = false;
        }
    }
    QList<QStringList> rows;
    // Each row element opens a new list; the c element sets the type and column that the following
    // t or v element is written to.
    QXmlStreamReader sh(unzipMember(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString type;
    int column = 0;
    while (!sh.atEnd()) {
        sh.readNext();
        if (sh.isStartElement() && sh.name() == QLatin1String("row")) {
            rows << QStringList();
        } else if (sh.isStartElement() && sh.name() == QLatin1String("c")) {
            type = sh.attributes().value(QLatin1String("t")).toString();
            const QString ref = sh.attributes().value(QLatin1String("r")).toString();
            // Only the first letter of the reference is read, so "C7" gives column 2.
            column = ref.at(0).unicode() - 'A'; // the tests stay under 26 columns
        } else if (sh.isStartElement() && sh.name() == QLatin1String("t") && type == QLatin1String("inlineStr")) {
            const QString text = sh.readElementText();
            QStringList &row = rows.last();
            // Cells can be skipped in the XML, so the row is padded with empty strings up to the
            // column; a blank cell therefore reads as an empty string, not as a missing entry.
            while (row.size() <= column)
                row << QString();
            row[column] = QStringLiteral("s:") + text;
        } else if (sh.isStartElement() && sh.name() == QLatin1String("v")) {
            const QString v = sh.readElementText();
            QStringList &row = rows.last();
            while (row.size() <= column)
                row << QString();
            // A cell of type "s" is looked up in the shared list by its number; every other v is
            // kept as its number text, which is how dates arrive as serials.
            row[column] = type == QLatin1String("s") ? QStringLiteral("s:") + shared.value(v.toInt())
                                                     : QStringLiteral("n:") + v;
        }
    }
    return rows;
}
} // namespace

class TestDataGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C locale makes display and filter texts use "." as the decimal point with no group
        // separators, which the expected strings below rely on.
        QLocale::setDefault(QLocale::c());
        // The opener only returns true, so the export command opens nothing in these tests;
        // exportCommandOpensTheFile swaps in a recorder and then puts this same opener back.
        TDataGrid::setFileOpener([](const QString &) { return true; });
    }

    // ---------------------------------------------------------------- model

    void modelDisplay_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("shown");
        QTest::newRow("integer") << 3 << "id" << "12";
        QTest::newRow("cyrillic text") << 2 << "name" << "Отчёт не строится";
        // Set row 3 is id 12, whose name is null: the model shows an empty string for it.
        QTest::newRow("null text is blank") << 3 << "name" << "";
        // The base time 14:07:31 is shown as 14:07, day first with dots.
        QTest::newRow("date without seconds") << 0 << "created" << "05.03.2024 14:07";
        QTest::newRow("null date is blank") << 3 << "created" << "";
        QTest::newRow("float") << 1 << "amount" << "2.25";
        // 1234567.25 is shown as is, with no separators between thousands.
        QTest::newRow("float without group separators") << 3 << "amount" << "1234567.25";
        QTest::newRow("whole float") << 4 << "amount" << "-3";
        QTest::newRow("null float is blank, not zero") << 2 << "amount" << "";
        // Row 0's memo has a line break that is shown as a space, so the cell stays one line high.
        QTest::newRow("memo on one line") << 0 << "memo" << "строка 1 строка 2";
    }
    void modelDisplay()
    {
        QFETCH(int, row);
        QFETCH(QString, column);
        QFETCH(QString, shown);
        // A fresh set per data row, so no row's state leaks into the next.
        ClientDataSet ds = bugsSet();
        DataSetModel model;
        model.setDataSet(&ds);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 6);
        const QModelIndex index = model.index(row, model.columnByName(column));
        QCOMPARE(model.data(index).toString(), shown);
        // RawValueRole returns the stored value untouched, alongside the formatted text of the
        // display role.
        QCOMPARE(model.data(index, DataSetModel::RawValueRole), ds.value(row, model.columnByName(column)));
    }

    void modelEdit_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text") << "name" << "Новое имя" << true << QVariant(QStringLiteral("Новое имя"));
        QTest::newRow("emptied text stays text") << "name" << "" << true << QVariant(QString(""));
        // Spaces around an integer are trimmed and the text becomes the int 42.
        QTest::newRow("integer") << "id" << " 42 " << true << QVariant(42);
        // Rejected input leaves the cell and the row state as they were; the branch below checks
        // both.
        QTest::newRow("not an integer") << "id" << "4x2" << false << QVariant();
        // An emptied non-text cell stores Null, while an emptied text cell stores an empty string,
        // as the row above shows.
        QTest::newRow("emptied integer is Null") << "id" << "" << true << QVariant();
        QTest::newRow("float") << "amount" << "7.5" << true << QVariant(7.5);
        QTest::newRow("date") << "created" << "01.02.2024 10:30" << true
                              << QVariant(QDateTime(QDate(2024, 2, 1), QTime(10, 30)));
        // February has no 31st, so the text does not parse and the edit is refused.
        QTest::newRow("not a date") << "created" << "31.02.2024" << false << QVariant();
    }
    void modelEdit()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QVariant, stored);
        ClientDataSet ds = bugsSet();
        DataSetModel model;
        model.setDataSet(&ds);
        const int c = model.columnByName(column);
        // Row 1 is id 2; its value before the edit must come back as the original value once the
        // row is Modified.
        const QVariant before = ds.value(1, c);
        QVERIFY(!model.setData(model.index(1, c), typed)); // read-only until switched on
        model.setEditable(true);
        // The spy starts only after the refused edit above, so the count of 1 covers the accepted
        // edit alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(model.setData(model.index(1, c), typed), accepted);
        if (!accepted) {
            QCOMPARE(ds.rowState(1), ClientDataSet::Unchanged);
            QCOMPARE(ds.value(1, c), before);
            return;
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ds.value(1, c).isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(ds.value(1, c), stored);
        QCOMPARE(ds.rowState(1), ClientDataSet::Modified);
        // Only the edited row changes state; row 0 stays Unchanged.
        QCOMPARE(ds.originalValue(1, c), before);
        QCOMPARE(ds.rowState(0), ClientDataSet::Unchanged);
    }

    void modelReadOnlyColumns()
    {
        ClientDataSet ds = bugsSet();
        QList<DataColumn> cols = ds.columns();
        DataSetModel model;
        model.setDataSet(&ds);
        model.setEditable(true);
        // The name is matched without regard to case: "STATUS" marks column 2, while column 1
        // stays editable.
        model.setColumnReadOnly(QStringLiteral("STATUS"), true);
        QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, 2), QStringLiteral("x")));
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
        QCOMPARE(ds.changeCount(), 0);
    }

    void modelStyleHook()
    {
        ClientDataSet ds = bugsSet();
        DataSetModel model;
        model.setDataSet(&ds);
        // The hook is asked per cell and looks at the row's status, so every column of a "Закрыт"
        // row gets the green background and italic font.
        model.setCellStyleHook([](const ClientDataSet &set, int row, int) {
            DataCellStyle s;
            if (set.value(row, QStringLiteral("status")).toString() == QStringLiteral("Закрыт")) {
                s.background = QColor(Qt::green);
                QFont f;
                f.setItalic(true);
                s.font = f;
            }
            return s;
        });
        // Row 1 is id 2 with status "Закрыт"; column 3 and column 0 both carry its style.
        QCOMPARE(model.data(model.index(1, 3), Qt::BackgroundRole).value<QColor>(), QColor(Qt::green));
        QVERIFY(model.data(model.index(1, 0), Qt::FontRole).value<QFont>().italic());
        // A default DataCellStyle gives no role value at all, so row 0 and the unset foreground
        // come back invalid instead of as a default color.
        QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
        QVERIFY(!model.data(model.index(1, 0), Qt::ForegroundRole).isValid());
    }

    // ---------------------------------------------------------------- filter row

    void filterRow_data()
    {
        QTest::addColumn<QStringList>("filters"); // column=text pairs
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("none") << QStringList() << QList<int>({1, 2, 3, 12, 20});
        QTest::newRow("cyrillic any case") << QStringList{"name=ошибка"} << QList<int>({1, 2});
        QTest::newRow("cyrillic upper typed") << QStringList{"name=ОТЧЁТ"} << QList<int>({3});
        QTest::newRow("latin any case") << QStringList{"name=REPORT"} << QList<int>({20});
        // Id 12's name is null and never matches; id 20's Latin text does not contain the typed
        // letter.
        QTest::newRow("null cell never matches") << QStringList{"name=о"} << QList<int>({1, 2, 3});
        // Numbers match on their shown text as a substring: "2" is in 2, 12 and 20.
        QTest::newRow("number as shown") << QStringList{"id=2"} << QList<int>({2, 12, 20});
        // Only id 2 was created on the day after the base date.
        QTest::newRow("date as shown") << QStringList{"created=06.03.2024"} << QList<int>({2});
        // ".25" is found in the shown "2.25" and "1234567.25".
        QTest::newRow("float as shown") << QStringList{"amount=.25"} << QList<int>({2, 12});
        // Filters in several columns must all match: ids 1 and 2 match the name, and of those only
        // id 1 has status "Создан".
        QTest::newRow("columns combine") << QStringList{"name=ошибка", "status=создан"} << QList<int>({1});
        QTest::newRow("no match") << QStringList{"status=Дубль"} << QList<int>();
    }
    void filterRow()
    {
        QFETCH(QStringList, filters);
        QFETCH(QList<int>, ids);
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        for (const QString &f : filters) {
            // Each entry is split at its first "=" into column and text.
            const QString column = f.section(QLatin1Char('='), 0, 0);
            // Typed into the filter row's own input, as a user does.
            QLineEdit *edit = filterEditor(grid, column);
            QVERIFY(edit);
            // Setting the editor's text is enough to filter; filterText reads back what the editor
            // holds.
            edit->setText(f.section(QLatin1Char('='), 1));
            QCOMPARE(grid.filterText(column), edit->text());
        }
        QCOMPARE(shownIds(grid), ids);
        QCOMPARE(grid.shownRowCount(), int(ids.size()));
        // The current row is one of the shown ones, and the set's cursor follows it.
        if (!ids.isEmpty()) {
            QVERIFY(ids.contains(ds.value(grid.currentRow(), 0).toInt()));
            QCOMPARE(ds.recNo(), grid.currentRow());
        }
        // clearFilters empties every editor as well as showing all rows again.
        grid.clearFilters();
        QCOMPARE(grid.shownRowCount(), 5);
        for (const QString &f : filters)
            QVERIFY(filterEditor(grid, f.section(QLatin1Char('='), 0, 0))->text().isEmpty());
    }

    void filterRowWithTypeToFilterEdit()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        TFltEdit flt;
        grid.attachFilterEdit(&flt);
        // The outside filter edit works on the status column, and its text is matched without
        // regard to case: "создан" finds ids 1 and 12.
        flt.setFilter(&ds, QStringLiteral("status"));
        flt.setText(QStringLiteral("создан"));
        QCOMPARE(shownIds(grid), QList<int>({1, 12}));
        // The header filter on name and the outside edit combine: only id 1 matches both.
        filterEditor(grid, QStringLiteral("name"))->setText(QStringLiteral("ошибка"));
        QCOMPARE(shownIds(grid), QList<int>({1}));
        flt.clear();
        // Clearing the outside edit leaves the name filter on its own, which shows ids 1 and 2.
        QCOMPARE(shownIds(grid), QList<int>({1, 2}));
        filterEditor(grid, QStringLiteral("name"))->clear();
        QCOMPARE(shownIds(grid), QList<int>({1, 2, 3, 12, 20}));
    }

    void filterSurvivesReload()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        grid.setFilterText(QStringLiteral("name"), QStringLiteral("ошибка"));
        QCOMPARE(filterEditor(grid, QStringLiteral("name"))->text(), QStringLiteral("ошибка"));
        // The set is replaced between beginReload and endReload; the filter text is kept and
        // applied to the new rows.
        grid.beginReload();
        ds = bugsSet();
        ds.appendLoadedRow({30, QStringLiteral("ещё одна ошибка"), QStringLiteral("Создан"), QVariant(), QVariant(), QVariant()});
        grid.endReload();
        // The row loaded with id 30 matches "ошибка" and is shown after the old matches.
        QCOMPARE(shownIds(grid), QList<int>({1, 2, 30}));
        QCOMPARE(filterEditor(grid, QStringLiteral("name"))->text(), QStringLiteral("ошибка"));
    }

    // ---------------------------------------------------------------- columns

    void hideColumns()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        // "создан" matches ids 1 and 12.
        grid.setFilterText(QStringLiteral("status"), QStringLiteral("создан"));
        QCOMPARE(grid.shownRowCount(), 2);
        // setColumnVisible finds the column without regard to case and returns true when it
        // changed the column.
        QVERIFY(grid.setColumnVisible(QStringLiteral("STATUS"), false));
        QVERIFY(!grid.isColumnVisible(QStringLiteral("status")));
        QVERIFY(grid.view()->isColumnHidden(2));
        // Its filter goes with it: no rows are hidden by an input nobody can see.
        QCOMPARE(grid.shownRowCount(), 5);
        QCOMPARE(grid.visibleColumns(), QStringList({"id", "name", "created", "amount", "memo"}));
        for (const QString &c : QStringList{"id", "name", "created", "amount"})
            QVERIFY(grid.setColumnVisible(c, false));
        // Hiding the last visible column is refused and returns false, so the grid never ends up
        // with no columns.
        QVERIFY(!grid.setColumnVisible(QStringLiteral("memo"), false)); // the last one stays
        QCOMPARE(grid.visibleColumns(), QStringList({"memo"}));
        QVERIFY(grid.setColumnVisible(QStringLiteral("name"), true));
        // A column shown again gets a width above zero.
        QVERIFY(grid.columnWidth(QStringLiteral("name")) > 0);
    }

    void columnChooser()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        // The caption is set before the set is attached and still applies once it is.
        grid.setColumnCaption(QStringLiteral("name"), QStringLiteral("Название"));
        grid.setDataSet(&ds);
        grid.setColumnVisible(QStringLiteral("memo"), false);
        grid.show();
        grid.chooseColumnsAction()->trigger();
        TfrmColumnChooser *chooser = grid.columnChooser();
        QVERIFY(chooser);
        auto *list = chooser->findChild<QListWidget *>(QStringLiteral("lbxColumns"));
        QVERIFY(list);
        // The chooser lists all six columns, the hidden memo included, in the set's order.
        QCOMPARE(list->count(), 6);
        QCOMPARE(list->item(1)->text(), QStringLiteral("Название"));
        QCOMPARE(list->item(5)->checkState(), Qt::Unchecked);
        list->item(5)->setCheckState(Qt::Checked);
        QVERIFY(grid.isColumnVisible(QStringLiteral("memo")));
        list->item(1)->setCheckState(Qt::Unchecked);
        QVERIFY(!grid.isColumnVisible(QStringLiteral("name")));
        // Hiding through the grid shows in the open chooser.
        grid.setColumnVisible(QStringLiteral("id"), false);
        QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
        // Reordering the list reorders the grid.
        list->model()->moveRow(QModelIndex(), 4, QModelIndex(), 0);
        QCOMPARE(grid.visibleColumns().first(), QStringLiteral("amount"));
        QCOMPARE(grid.header()->visualIndex(4), 0);
        chooser->close();
    }

    void headerMenu()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        // The menu is owned by the caller; the unique_ptr deletes it, and reset below deletes the
        // first menu before taking the second.
        std::unique_ptr<QMenu> menu(grid.createColumnMenu(QStringLiteral("status")));
        QAction *hide = menu->findChild<QAction *>(QStringLiteral("miHideColumn"));
        QVERIFY(hide);
        QVERIFY(hide->text().contains(QStringLiteral("status")));
        hide->trigger();
        QVERIFY(!grid.isColumnVisible(QStringLiteral("status")));
        // Without a column name the menu lists each column as a checkable action whose data holds
        // the column name.
        menu.reset(grid.createColumnMenu());
        QAction *statusItem = nullptr;
        for (QAction *a : menu->actions())
            if (a->data().toString() == QStringLiteral("status"))
                statusItem = a;
        QVERIFY(statusItem);
        QVERIFY(!statusItem->isChecked());
        statusItem->setChecked(true);
        QVERIFY(grid.isColumnVisible(QStringLiteral("status")));
    }

    void settingsBeforeData()
    {
        // The owner sets captions, hidden columns and the order before the first load.
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setColumnVisible(QStringLiteral("amount"), false);
        grid.setColumnWidth(QStringLiteral("name"), 222);
        grid.setColumnOrder({QStringLiteral("status"), QStringLiteral("name")});
        grid.setDataSet(&ds);
        // The ordered columns come first; the rest follow in the set's order, with amount left out
        // because it is hidden.
        QCOMPARE(grid.visibleColumns(), QStringList({"status", "name", "id", "created", "memo"}));
        QCOMPARE(grid.columnWidth(QStringLiteral("name")), 222);
        // A hidden column keeps its place among the set's columns, after the ordered ones.
        QCOMPARE(grid.columnLayout().at(4).name, QStringLiteral("amount"));
        QVERIFY(!grid.columnLayout().at(4).visible);
    }

    // ---------------------------------------------------------------- layout file

    void layoutRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velmora.grd"));
        ClientDataSet ds = bugsSet();
        GridLayout saved;
        {
            TDataGrid grid;
            grid.setDataSet(&ds);
            // Created (logical 3) moves to visual 0; columnLayout then lists it first.
            grid.header()->moveSection(grid.header()->visualIndex(3), 0); // created first, as a drag does
            grid.setColumnWidth(QStringLiteral("name"), 250);
            grid.setColumnWidth(QStringLiteral("memo"), 77);
            grid.setColumnVisible(QStringLiteral("memo"), false);
            grid.setColumnVisible(QStringLiteral("id"), false);
            // The layout is taken while the first grid still exists, and the file is written from
            // the same state.
            saved = grid.columnLayout();
            QVERIFY(grid.saveLayout(path));
        }
        QCOMPARE(saved.first().name, QStringLiteral("created"));
        TDataGrid other;
        other.setDataSet(&ds);
        QVERIFY(other.loadLayout(path));
        QCOMPARE(other.columnLayout(), saved);
        // Id and memo were hidden before saving, so four columns show, created first.
        QCOMPARE(other.visibleColumns(), QStringList({"created", "name", "status", "amount"}));
        // Logical section 1 is name, which keeps the width of 250 from the file.
        QCOMPARE(other.header()->sectionSize(1), 250);
        // The hidden column's width comes back when it is shown again.
        other.setColumnVisible(QStringLiteral("memo"), true);
        QCOMPARE(other.columnWidth(QStringLiteral("memo")), 77);
        // Loading before the data arrives works the same.
        TDataGrid early;
        // A layout loaded with no data is kept and applied once the set arrives.
        QVERIFY(early.loadLayout(path));
        early.setDataSet(&ds);
        QCOMPARE(early.columnLayout(), saved);
    }

    void layoutFileIgnored_data()
    {
        // Each row holds file content that loadLayout must refuse as a whole, leaving the grid
        // untouched.
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("\n");
        QTest::newRow("other format") << QByteArray("[Columns]\nname=1\n");
        QTest::newRow("bad width") << QByteArray("velmora-grid-layout 1\ncolumn=name;wide;1\n");
        QTest::newRow("negative width") << QByteArray("velmora-grid-layout 1\ncolumn=name;-50;1\n");
        QTest::newRow("bad visibility") << QByteArray("velmora-grid-layout 1\ncolumn=id;50;yes\n");
        QTest::newRow("missing field") << QByteArray("velmora-grid-layout 1\ncolumn=id;50\n");
        // Good column lines do not save the file: one garbled line after them rejects all of it.
        QTest::newRow("garbled line after good ones")
            << QByteArray("velmora-grid-layout 1\ncolumn=id;50;0\ncolumn=name;90;1\n\x01\xff\xfe junk\n");
        // "ID" names the same column as "id", because column names are matched without regard to
        // case, so the file is rejected as a duplicate.
        QTest::newRow("duplicate column") << QByteArray("velmora-grid-layout 1\ncolumn=id;50;0\ncolumn=ID;60;1\n");
        // Sized by the array itself: a literal with a count can read past its end.
        static const char binary[] = {'\x00', '\x01', '\x02', '\x03', 'P', 'K', '\x03', '\x04'};
        QTest::newRow("binary") << QByteArray(binary, sizeof binary);
    }
    void layoutFileIgnored()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velmora.grd"));
        // For the "missing" row no file is written, so loadLayout meets a path that does not
        // exist.
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        grid.setColumnVisible(QStringLiteral("memo"), false);
        const GridLayout before = grid.columnLayout();
        // A refused file changes nothing: the layout, the shown rows and the five visible columns
        // (memo hidden) stay as they were.
        QVERIFY(!grid.loadLayout(path));
        QCOMPARE(grid.columnLayout(), before);
        QCOMPARE(grid.shownRowCount(), 5);
        QCOMPARE(grid.visibleColumns().size(), 5);
    }

    void layoutTextKeepsOddNames()
    {
        // A ";" inside a name and a width of -1 both survive the trip through text and back.
        const GridLayout layout{{QStringLiteral("a;b"), 10, true}, {QStringLiteral("Поле"), -1, false}};
        const std::optional<GridLayout> back = GridLayoutFile::fromText(GridLayoutFile::toText(layout));
        QVERIFY(back);
        QCOMPARE(*back, layout);
        QVERIFY(GridLayoutFile::defaultFileName().endsWith(QStringLiteral(".grd")));
        QVERIFY(GridLayoutFile::defaultFileName(QStringLiteral("_TestTree")).endsWith(QStringLiteral("_TestTree.grd")));
    }

    void layoutKeptOverReloadWithOtherColumns()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        grid.setColumnVisible(QStringLiteral("status"), false);
        grid.setColumnWidth(QStringLiteral("name"), 180);
        // Only name is ordered, so it leads and the rest keep the set's order.
        grid.setColumnOrder({QStringLiteral("name")});
        // The next load lacks "status" and brings a new column.
        grid.beginReload();
        QList<DataColumn> cols = ds.columns();
        cols.removeAt(2);
        DataColumn extra;
        extra.name = QStringLiteral("severity");
        extra.kind = DataColumn::Text;
        cols << extra;
        ds.setColumns(cols);
        // The row has six values for the new columns: id, name, created, amount, memo and
        // severity.
        ds.appendLoadedRow({7, QStringLiteral("Ошибка"), QVariant(), QVariant(), QVariant(), QStringLiteral("Высокое")});
        grid.endReload();
        // A column the new set lacks drops out; a new one is added at the end, and name keeps its
        // place and width.
        QCOMPARE(grid.visibleColumns(), QStringList({"name", "id", "created", "amount", "memo", "severity"}));
        QCOMPARE(grid.columnWidth(QStringLiteral("name")), 180);
        // Back again: "status" returns hidden, as it was left.
        grid.beginReload();
        ds = bugsSet();
        // The layout remembers "status" as hidden while it was missing, so it comes back hidden.
        grid.endReload();
        QVERIFY(!grid.isColumnVisible(QStringLiteral("status")));
        QCOMPARE(grid.visibleColumns().first(), QStringLiteral("name"));
    }

    // ---------------------------------------------------------------- current row

    void reloadKeepsCurrentRow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<int>>("newIds");
        QTest::addColumn<int>("expectedId");
        // With "id" as the key column, id 3 is found again wherever it moved; when it is gone, the
        // first row becomes current.
        QTest::newRow("by key, moved") << "id" << QList<int>({20, 12, 3, 2, 1}) << 3;
        QTest::newRow("by key, gone: first row") << "id" << QList<int>({20, 12, 2, 1}) << 20;
        // With no key, the same row number is kept: row 2 of the new order is again id 3.
        QTest::newRow("no key: same row number") << "" << QList<int>({20, 12, 3, 2, 1}) << 3;
    }
    void reloadKeepsCurrentRow()
    {
        QFETCH(QString, key);
        QFETCH(QList<int>, newIds);
        QFETCH(int, expectedId);
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setKeyColumn(key);
        grid.setDataSet(&ds);
        // Set row 2 is id 3; the set's cursor follows the grid.
        QVERIFY(grid.setCurrentRow(2)); // id 3
        QCOMPARE(ds.recNo(), 2);
        QSignalSpy changed(&grid, &TDataGrid::currentRowChanged);
        grid.beginReload();
        const ClientDataSet old = bugsSet();
        ds.setColumns(old.columns());
        // The old rows are copied in the order of newIds, each id looked up in a fresh copy of
        // bugsSet.
        for (int id : newIds)
            for (int r = 0; r < old.rowCount(); ++r)
                if (old.value(r, 0).toInt() == id) {
                    QList<QVariant> values;
                    for (int c = 0; c < old.columnCount(); ++c)
                        values << old.value(r, c);
                    ds.appendLoadedRow(values);
                }
        grid.endReload();
        // The spy's first argument is the new current set row.
        QCOMPARE(changed.count(), 1); // reported once, after the rows are back
        const int row = grid.currentRow();
        QCOMPARE(ds.value(row, 0).toInt(), expectedId);
        QCOMPARE(changed.first().first().toInt(), row);
        QCOMPARE(ds.recNo(), row);
    }

    void locateSelectAndDoubleClick()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.resize(700, 300);
        grid.setDataSet(&ds);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Locate compares text without regard to case and makes the found row current.
        QVERIFY(grid.locate(QStringLiteral("name"), QStringLiteral("отчёт не строится")));
        QCOMPARE(grid.currentRow(), 2);
        // A value found in no row returns false.
        QVERIFY(!grid.locate(QStringLiteral("id"), 99));
        // Sorted by id descending: the selection comes back in the shown order as set rows.
        grid.view()->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(shownIds(grid), QList<int>({20, 12, 3, 2, 1}));
        QCOMPARE(grid.currentRow(), 2); // the same record stays current
        auto *sel = grid.view()->selectionModel();
        sel->clearSelection();
        sel->select(grid.filterModel()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(grid.filterModel()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Filter rows 1 and 4 are ids 12 and 1, which are set rows 3 and 0; selectedRows gives
        // them in the shown order.
        QCOMPARE(grid.selectedRows(), QList<int>({3, 0}));
        QSignalSpy dbl(&grid, &TDataGrid::rowDoubleClicked);
        const QRect cell = grid.view()->visualRect(grid.filterModel()->index(0, 1));
        // A widget's double click arrives after the press of its first click.
        QTest::mousePress(grid.view()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(dbl.count(), 1);
        // Filter row 0 under the descending sort is id 20.
        QCOMPARE(dbl.first().first().toInt(), 4); // id 20 is set row 4
    }

    void editingThroughTheGrid()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        grid.setEditable(true);
        grid.setFilterText(QStringLiteral("name"), QStringLiteral("ошибка"));
        // With the filter on, filter row 1 is id 2, which is set row 1.
        const QModelIndex cell = grid.filterModel()->index(1, 1); // id 2 through the filter
        QVERIFY(grid.filterModel()->setData(cell, QStringLiteral("Печать не работает")));
        QCOMPARE(ds.value(1, 1).toString(), QStringLiteral("Печать не работает"));
        QCOMPARE(ds.rowState(1), ClientDataSet::Modified);
        // The edited row does not vanish under the cursor; the next filtering decides.
        QCOMPARE(grid.shownRowCount(), 2);
        // Only refilter drops the edited row, whose new name no longer contains "ошибка".
        grid.refilter();
        QCOMPARE(shownIds(grid), QList<int>({1}));
    }

    // ---------------------------------------------------------------- export

    void exportAsShown_data()
    {
        QTest::addColumn<QString>("filterColumn");
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<int>("sortColumn"); // -1: the set's order
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("all rows") << "" << "" << -1 << QList<int>({1, 2, 3, 12, 20});
        QTest::newRow("filtered") << "name" << "ошибка" << -1 << QList<int>({1, 2});
        // Sorted ascending by date: id 20 is a year earlier, and id 12's null date comes last.
        QTest::newRow("sorted by date") << "" << "" << 3 << QList<int>({20, 1, 2, 3, 12});
    }
    void exportAsShown()
    {
        QFETCH(QString, filterColumn);
        QFETCH(QString, filterText);
        QFETCH(int, sortColumn);
        QFETCH(QList<int>, ids);
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setColumnCaption(QStringLiteral("name"), QStringLiteral("Название"));
        grid.setColumnCaption(QStringLiteral("created"), QStringLiteral("Время"));
        grid.setDataSet(&ds);
        grid.setColumnVisible(QStringLiteral("memo"), false);
        // The exported columns follow the grid: name and id first, then status, created and
        // amount, with memo left out as hidden.
        grid.setColumnOrder({QStringLiteral("name"), QStringLiteral("id")});
        if (!filterColumn.isEmpty())
            grid.setFilterText(filterColumn, filterText);
        if (sortColumn >= 0)
            grid.view()->sortByColumn(sortColumn, Qt::AscendingOrder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("выгрузка.xlsx"));
        QString error;
        QVERIFY2(grid.exportToFile(path, &error), qPrintable(error));
        const QList<QStringList> rows = readSheet(path);
        // One header row of captions plus one row per shown record.
        QCOMPARE(rows.size(), ids.size() + 1);
        // Captions replace names where set; the other headers are the column names.
        QCOMPARE(rows[0], QStringList({"s:Название", "s:id", "s:status", "s:Время", "s:amount"}));
        const QDate epoch(1899, 12, 30);
        for (int i = 0; i < ids.size(); ++i) {
            const QStringList &cells = rows[i + 1];
            // Column B of each data row is the id, so the rows must come out in the shown order.
            QCOMPARE(cells.value(1), QStringLiteral("n:%1").arg(ids[i]));
            int setRow = -1;
            for (int r = 0; r < ds.rowCount(); ++r)
                if (ds.value(r, 0).toInt() == ids[i])
                    setRow = r;
            const QVariant name = ds.value(setRow, 1);
            // A null name leaves no text in the cell, which reads back as an empty string.
            QCOMPARE(cells.value(0), name.isNull() ? QString() : QStringLiteral("s:") + name.toString());
            QCOMPARE(cells.value(2), QStringLiteral("s:") + ds.value(setRow, 2).toString());
            const QVariant created = ds.value(setRow, 3);
            if (created.isNull()) {
                QCOMPARE(cells.value(3), QString());
            } else {
                // A real date cell: days since the sheet's epoch with the time as a fraction.
                const QDateTime dt = created.toDateTime();
                // For id 1: 2024-03-05 is 45356 days after 1899-12-30, and 14:07:31 is 50851 of
                // 86400 seconds, so the serial is about 45356.5886.
                const double serial = epoch.daysTo(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
                QVERIFY(cells.value(3).startsWith(QStringLiteral("n:")));
                QVERIFY(qAbs(cells.value(3).mid(2).toDouble() - serial) < 1e-6);
            }
            const QVariant amount = ds.value(setRow, 4);
            if (amount.isNull())
                QCOMPARE(cells.value(4), QString());
            else
                QCOMPARE(cells.value(4).mid(2).toDouble(), amount.toDouble());
        }
    }

    void exportCommandOpensTheFile()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        QStringList opened;
        // The opener records each path it is given instead of opening anything.
        TDataGrid::setFileOpener([&opened](const QString &path) {
            opened << path;
            return true;
        });
        grid.exportAction()->trigger();
        grid.exportAction()->trigger();
        // The no-op opener from initTestCase goes back before the checks, so a failed check cannot
        // leave the recorder in place for later tests.
        TDataGrid::setFileOpener([](const QString &) { return true; });
        QCOMPARE(opened.size(), 2);
        // Each export picks a new name beginning with "grid" in a folder named tmp.
        QVERIFY(opened[0] != opened[1]); // a new file each time, never overwriting an open one
        for (const QString &path : opened) {
            QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("grid")));
            QVERIFY(path.endsWith(QStringLiteral(".xlsx")));
            // Default order applies here, so column B of the first data row is id 1's name.
            QCOMPARE(QFileInfo(path).dir().dirName(), QStringLiteral("tmp"));
            const QList<QStringList> rows = readSheet(path);
            QCOMPARE(rows.size(), 6);
            QCOMPARE(rows[1].value(1), QStringLiteral("s:Ошибка входа"));
            QFile::remove(path);
        }
    }

    void exportFailureWarns()
    {
        ClientDataSet ds = bugsSet();
        TDataGrid grid;
        grid.setDataSet(&ds);
        QString error;
        // The folder does not exist: the write fails, reports a message and leaves no file behind.
        QVERIFY(!grid.exportToFile(QStringLiteral("/nonexistent-folder/x/grid.xlsx"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent-folder/x/grid.xlsx")));
    }

    void exportKeepsLongAndOddTexts()
    {
        ClientDataSet ds;
        QList<DataColumn> cols(2);
        cols[0].name = QStringLiteral("t");
        cols[0].kind = DataColumn::Text;
        cols[1].name = QStringLiteral("n");
        cols[1].kind = DataColumn::Integer;
        ds.setColumns(cols);
        // 1 << 60 needs 61 bits, beyond the exact range of a double.
        ds.appendLoadedRow({QStringLiteral("=1+1"), qlonglong(1) << 60});
        ds.appendLoadedRow({QString(40000, QChar(0x0416)), 5});
        DataSetModel model;
        model.setDataSet(&ds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("odd.xlsx"));
        QString error;
        // The export is called on the model directly, with one pair per column.
        QVERIFY2(XlsxExport::write(path, model, {{0, -1}, {1, 80}}, &error), qPrintable(error));
        const QList<QStringList> rows = readSheet(path);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].value(0), QStringLiteral("s:=1+1")); // a text, never a formula
        QCOMPARE(rows[1].value(1), QStringLiteral("s:1152921504606846976")); // too big for a sheet's number
        // The 40000-letter text is cut to MaxTextLength; the 2 is the "s:" prefix added by
        // readSheet.
        QCOMPARE(rows[2].value(0).size(), 2 + XlsxExport::MaxTextLength);
    }
};

// QTEST_MAIN creates the application object the widgets need before the tests run.
QTEST_MAIN(TestDataGrid)
#include "tst_data_grid.moc"
