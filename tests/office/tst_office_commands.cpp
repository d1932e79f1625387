// The report options (remembered columns, moving, the switches) and the bug list
// window's "Печать" and "Загрузить Файл" driven end to end.

#include "bugs/bug_fixture.h"
#include "office_test_support.h"
#include "test_database.h"
#include "xlsx_read_back.h"

#include "bugs/bug_folder_view.h"
#include "bugs/bug_list_window.h"
#include "data/app_settings.h"
#include "office/office_commands.h"
#include "office/from_who_form.h"
#include "office/report_options_form.h"
#include "widgets/data_grid.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace OfficeTest;
using GridColumn = ReportColumnChoice::GridColumn;

namespace {

// The columns the grid offers, as caption, field, visibility and width in pixels. Four are visible
// and description is hidden, so a dialog with nothing remembered shows "+bug_id … -description".
const QList<GridColumn> kGrid{{QStringLiteral("bug_id"), QStringLiteral("bug_id"), true, 60},
                              {QStringLiteral("Версия"), QStringLiteral("version"), true, 60},
                              {QStringLiteral("Название"), QStringLiteral("caption"), true, 260},
                              {QStringLiteral("Статус"), QStringLiteral("status"), true, 100},
                              {QStringLiteral("description"), QStringLiteral("description"), false, 200}};

// Removes the settings file and, only for non-empty bytes, writes them as the whole file. With no
// bytes, no file is left at all. The folder is created first so that the write cannot fail on a
// fresh test profile.
void writeSettings(const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(AppSettings::FilePath()).path());
    QFile::remove(AppSettings::FilePath());
    if (!bytes.isEmpty())
        QVERIFY(writeFile(AppSettings::FilePath(), bytes));
}

// The first three cells of row 5, where the printed report puts its column captions.
QStringList texts(const XlsxReadBack &s)
{
    return {s.text(5, 0), s.text(5, 1), s.text(5, 2)};
}

// Renders each entry as "+" or "-" by its tick, followed by its caption. For example, a ticked
// "Статус" gives "+Статус", so a whole dialog state compares as one QStringList.
QStringList shown(const QList<ReportColumnChoice::Entry> &entries)
{
    QStringList s;
    for (const auto &e : entries)
        s << (e.ticked ? QStringLiteral("+") : QStringLiteral("-")) + e.caption;
    return s;
}

} // namespace

class TstOfficeCommands : public QObject
{
    Q_OBJECT

private slots:
    // Turned on before any slot runs, so locations taken from QStandardPaths during the tests are
    // Qt's test locations rather than the user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each slot starts with no settings file, so no slot sees columns remembered by an earlier
    // one.
    void init() { writeSettings({}); }
    void rememberedColumns_data();
    void rememberedColumns();
    void dialogMovesAndRemembers();
    void cancelWritesNothing();
    void folderCaptions();
    void printFromTheBugList();
    void printWithoutAListAsksForAFolder();
    void importFromTheBugList();
};

void TstOfficeCommands::rememberedColumns_data()
{
    QTest::addColumn<QByteArray>("settings");
    // entries is the expected result of ReportColumnChoice::Load, in shown() form.
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("nothing remembered: the grid's order and visibility")
        << QByteArray() << QStringList{"+bug_id", "+Версия", "+Название", "+Статус", "-description"};
    // Written by hand: other letter case, a column the grid lost, a value that is
    // neither yes nor no (the grid's visibility decides), keys in any order.
    QTest::newRow("hand-written section")
        << QByteArray("[PrintColumns]\r\n"
                      "size=5\r\n"
                      "1\\caption=\xD0\xA1\xD1\x82\xD0\xB0\xD1\x82\xD1\x83\xD1\x81\r\n" // Статус
                      "1\\print=YES\r\n"
                      "2\\print=no\r\n"
                      "2\\caption=\xD0\x9D\xD0\x90\xD0\x97\xD0\x92\xD0\x90\xD0\x9D\xD0\x98\xD0\x95\r\n" // НАЗВАНИЕ
                      "3\\caption=\xD0\xA3\xD0\xB4\xD0\xB0\xD0\xBB\xD1\x91\xD0\xBD\xD0\xBD\xD0\xB0\xD1\x8F\r\n" // Удалённая
                      "3\\print=yes\r\n"
                      "4\\caption=description\r\n"
                      "4\\print=maybe\r\n"
                      "5\\caption=bug_id\r\n"
                      "5\\print=no\r\n")
        << QStringList{"+Статус", "-Название", "-description", "-bug_id", "+Версия"};
}

// In the hand-written row the order follows the key numbers, not the order of the lines.
// "НАЗВАНИЕ" matches "Название" in spite of its case. "Удалённая" matches no grid column and drops
// out. "maybe" falls back to description's hidden grid state. Версия is named by no key, so it
// comes last with its grid visibility.
void TstOfficeCommands::rememberedColumns()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, entries);
    writeSettings(settings);
    AppSettings s;
    // Load reads through the AppSettings object, which is opened on the file written just above.
    QCOMPARE(shown(ReportColumnChoice::Load(s, kGrid)), entries);
}

// The first form lives in its own block, so it is gone before the second form reads the settings
// file.
void TstOfficeCommands::dialogMovesAndRemembers()
{
    {
        TReportOptionsForm form(kGrid);
        auto *list = form.findChild<QListWidget *>(QStringLiteral("cbxFields"));
        QVERIFY(list);
        QCOMPARE(form.findChild<QToolButton *>(QStringLiteral("btnFieldUp"))->toolTip(),
                 QStringLiteral("Переместить поле вверх.\r\nПри экспорте в Excel, это поле сместится влево"));
        QCOMPARE(form.findChild<QToolButton *>(QStringLiteral("btnFieldDown"))->toolTip(),
                 QStringLiteral("Переместить поле вниз.\r\nПри экспорте в Excel, это поле сместится вправо"));
        auto *printFilters = form.findChild<QCheckBox *>(QStringLiteral("cbPrintFilters"));
        // The filter switch starts ticked but hidden. History printing starts on and newest-first
        // starts off.
        QVERIFY(printFilters->isChecked() && printFilters->isHidden());
        QVERIFY(form.printHistory());
        QVERIFY(!form.newestFirst());

        // Nothing selected, the first up, the last down: nothing moves.
        list->setCurrentRow(-1);
        form.btnFieldUpClick();
        list->setCurrentRow(0);
        form.btnFieldUpClick();
        list->setCurrentRow(4);
        form.btnFieldDownClick();
        QCOMPARE(shown(form.entries()), QStringList({"+bug_id", "+Версия", "+Название", "+Статус", "-description"}));

        // Trace: moving Статус up twice gives bug_id, Статус, Версия, …, and the current row
        // follows it to 1. Moving bug_id down then gives Статус, bug_id, Версия, Название,
        // description.
        list->setCurrentRow(3);
        form.btnFieldUpClick();
        form.btnFieldUpClick();
        QCOMPARE(list->currentRow(), 1);
        list->setCurrentRow(0);
        form.btnFieldDownClick();
        // Ticks are changed on the list items themselves, and entries() reflects them: bug_id
        // becomes unticked and description ticked.
        list->item(1)->setCheckState(Qt::Unchecked);
        list->item(4)->setCheckState(Qt::Checked);
        QCOMPARE(shown(form.entries()), QStringList({"+Статус", "-bug_id", "+Версия", "+Название", "+description"}));
        // columnList holds only the ticked entries, as "caption=field" in list order, so the
        // unticked bug_id is absent.
        QCOMPARE(form.columnList(), QStringList({"Статус=status", "Версия=version", "Название=caption",
                                                 "description=description"}));
        // Only OK stores the order and ticks. cancelWritesNothing shows that reject stores
        // nothing.
        form.btnOKClick();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    // The next dialog starts from the remembered order.
    TReportOptionsForm again(kGrid);
    QCOMPARE(shown(again.entries()), QStringList({"+Статус", "-bug_id", "+Версия", "+Название", "+description"}));
}

// A move followed by reject must leave the settings as they were.
void TstOfficeCommands::cancelWritesNothing()
{
    TReportOptionsForm form(kGrid);
    auto *list = form.findChild<QListWidget *>(QStringLiteral("cbxFields"));
    list->setCurrentRow(2);
    form.btnFieldUpClick();
    form.reject();
    // Passes either when there is no settings file or when there is a file with no groups in it.
    QVERIFY(!QFile::exists(AppSettings::FilePath()) || AppSettings().childGroups().isEmpty());
    TReportOptionsForm again(kGrid);
    QCOMPARE(shown(again.entries()), QStringList({"+bug_id", "+Версия", "+Название", "+Статус", "-description"}));
}

// A project folder gives its own name and an empty category. A category gives its project and its
// own name. Id 0 gives two empty strings.
void TstOfficeCommands::folderCaptions()
{
    TestDatabase db;
    BugFixture f(db.dm());
    QString project, category;
    OfficeCommands::FolderCaptions(db.dm(), f.project, &project, &category);
    QCOMPARE(QStringList({project, category}), QStringList({"Проект Альфа", ""}));
    OfficeCommands::FolderCaptions(db.dm(), f.windows, &project, &category);
    QCOMPARE(QStringList({project, category}), QStringList({"Проект Альфа", "Окна"}));
    OfficeCommands::FolderCaptions(db.dm(), 0, &project, &category);
    QCOMPARE(QStringList({project, category}), QStringList({"", ""}));
    const QList<BugReport::Column> columns =
        OfficeCommands::ReportColumns({QStringLiteral("Статус=status"), QStringLiteral(" "),
                                       QStringLiteral("description=description")},
                                      kGrid);
    // The blank " " entry yields no column, so three entries give two columns. Width and grid
    // visibility come from the kGrid column each entry names: status has 100 and is visible,
    // description is hidden.
    QCOMPARE(columns.size(), 2);
    QCOMPARE(columns[0].widthPixels, 100);
    QVERIFY(columns[0].gridVisible);
    QVERIFY(!columns[1].gridVisible);
}

// Drives the print action of a real bug-list window, with the options dialog and the file opener
// stubbed, then reads the written workbook back.
void TstOfficeCommands::printFromTheBugList()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const int first = f.addBug(f.windows, QStringLiteral("Кнопка"));
    const int second = f.addBug(f.windows, QStringLiteral("Меню"), QStringLiteral("Установлен"));
    // Stores the category as the active node, so the list opens focused on it (checked below).
    db.dm().WriteActiveNode(QString::number(f.windows));
    QTemporaryDir dir;
    // Install sets the window's static print and import hooks, which are cleared at the end of
    // each slot.
    OfficeCommands::Install();
    QList<GridColumn> offered;
    // Records the grid columns the dialog is offered and returns confirmed options with three
    // columns and no history, so no dialog is shown.
    OfficeCommands::optionsDialog = [&offered](const QList<GridColumn> &grid, QWidget *) {
        offered = grid;
        ReportOptions o;
        o.confirmed = true;
        o.columns = {QStringLiteral("bug_id=bug_id"), QStringLiteral("Название=caption"), QStringLiteral("Статус=status")};
        o.printHistory = false;
        return o;
    };
    QString opened;
    // Captures the path instead of starting a program, and reports success.
    OfficeCommands::setFileOpener([&opened](const QString &path) {
        opened = path;
        return true;
    });
    {
        TfrmMain w(db.dm());
        // Keeps the grid's layout file in the temporary folder.
        w.grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
        w.ShowBugList(0, 0);
        QCOMPARE(w.folderView()->focusedFolderId(), f.windows);
        auto *print = w.findChild<QAction *>(QStringLiteral("acPrint"));
        QVERIFY(print && print->isEnabled());
        print->trigger();
    }
    QVERIFY(!offered.isEmpty());
    QCOMPARE(offered[0].field, QStringLiteral("bug_id"));
    QVERIFY(!opened.isEmpty());
    // The report is written under the user's cache folder; the test removes it at the end.
    QVERIFY(opened.startsWith(UserCacheDir()));
    XlsxReadBack sheet;
    QString error;
    QVERIFY2(sheet.load(opened, &error), qPrintable(error));
    // A category is focused: project and category lines, the header on row 5.
    QCOMPARE(sheet.text(2, 1), QStringLiteral("Проект: Проект Альфа"));
    QCOMPARE(sheet.text(3, 1), QStringLiteral("Категория: Окна"));
    QCOMPARE(texts(sheet), QStringList({"bug_id", "Название", "Статус"}));
    // Bugs follow the header in the order they were added. With two bugs on rows 6 and 7, the
    // total line falls on row 8.
    QCOMPARE(sheet.text(6, 0), QString::number(first));
    QCOMPARE(sheet.text(7, 0), QString::number(second));
    QCOMPARE(sheet.text(8, 1), QStringLiteral("Итого: "));
    QFile::remove(opened);
    // The hooks are static, so they are put back for the slots that follow.
    OfficeCommands::optionsDialog = &ShowReportOptions;
    OfficeCommands::setFileOpener({});
    TfrmMain::printReport = {};
    TfrmMain::importFile = {};
}

// With no folders, ShowBugList opens no list. Print must then show only the message asking for a
// category and never reach the options dialog.
void TstOfficeCommands::printWithoutAListAsksForAFolder()
{
    TestDatabase db; // no folders: no list is open
    QTemporaryDir dir;
    OfficeCommands::Install();
    bool asked = false;
    OfficeCommands::optionsDialog = [&asked](const QList<GridColumn> &, QWidget *) {
        asked = true;
        return ReportOptions{};
    };
    {
        TfrmMain w(db.dm());
        w.grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
        w.ShowBugList(0, 0);
        w.findChild<QAction *>(QStringLiteral("acPrint"))->trigger();
    }
    QVERIFY(!asked);
    // db.ui collects the texts of the messages shown during the slot.
    QCOMPARE(db.ui.texts(), QStringList({"Выберите категорию ошибки в дереве!"}));
    OfficeCommands::optionsDialog = &ShowReportOptions;
    TfrmMain::printReport = {};
    TfrmMain::importFile = {};
}

// Imports a semicolon-separated file through the list window's action, then checks that the list
// is read again.
void TstOfficeCommands::importFromTheBugList()
{
    TestDatabase db;
    BugFixture f(db.dm());
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
    db.dm().WriteActiveNode(QString::number(f.windows));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qnt.csv"));
    // Header Bug_ID and four more columns. The data row names the existing bug by its id and
    // carries "Передан".
    QVERIFY(writeFile(file, csv({{"Bug_ID", "B", "C", "D", "E"}, {QString::number(bug), "Создан", "", "Передан", "ok"}},
                                QLatin1Char(';'))));
    // The next file dialog answers with this path.
    db.ui.fileAnswers << file;
    OfficeCommands::Install();
    // The sender question is answered yes without a window.
    OfficeCommands::senderDialog = [](QWidget *) { return true; };
    TfrmMain w(db.dm());
    w.grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
    w.ShowBugList(0, 0);
    auto *import = w.findChild<QAction *>(QStringLiteral("acImportFile"));
    QVERIFY(import && import->isEnabled());
    import->trigger();
    // The list is read again and shows the new status.
    QCOMPARE(w.bugs().value(0, QStringLiteral("status")).toString(), QStringLiteral("Передан"));
    // Restores the real sender dialog and clears the window hooks for later slots.
    OfficeCommands::senderDialog = &AskFileSender;
    TfrmMain::printReport = {};
    TfrmMain::importFile = {};
}

QTEST_MAIN(TstOfficeCommands)
#include "tst_office_commands.moc"
