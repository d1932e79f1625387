// What only the package and analysis windows do: their commands' messages, the
// prompt for numbers, the refused drop, the run-start use and the chart.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "data/app_settings.h"
#include "execution/package_editor_window.h"
#include "execution/package_run.h"
#include "execution/package_tree_window.h"
#include "execution/run_analysis_window.h"
#include "office/word_export_commands.h"
#include "widgets/data_grid.h"

#include <QChartView>
#include <QCheckBox>
#include <QLineEdit>
#include <QPieSeries>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Finds a named child widget at any depth, since findChild searches recursively by default. If the
// control is missing, qFatal stops the whole run, so a renamed control fails loudly and no null
// pointer is used.
template <class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}
} // namespace

class TestExecutionWindows : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test-only locations, so settings and files written by the
    // windows stay away from the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before every test function. It wipes the stored "RunAnalysis" group so options saved by
    // analysisOptionsKeptAndChartHidden cannot change another test's starting checkboxes.
    void init() { AppSettings().remove(QStringLiteral("RunAnalysis")); }

    void editorExportWritesThePackagesTests();
    void editorAddByNumbersSavesAndReports();
    void editorOpenTestInEmptyList();
    void editorRelateSavesNewPackageOnce();
    void editorOkRequiresName();
    void treeCommandsNeedFocus();
    void treeRefusesDropIntoSubtree();
    void treeRunStartDoubleClickStartsRun();
    void analysisWithoutRowsShowsNothing();
    void analysisOptionsKeptAndChartHidden();
};

// Exports an opened package to Word. Only the package's member test may reach the document, and
// its ampersand must appear as the XML entity.
void TestExecutionWindows::editorExportWritesThePackagesTests()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
    const int a = f.addTest(group, QStringLiteral("1"), QStringLiteral("Логин & пароль"));
    f.addTest(group, QStringLiteral("2"), QStringLiteral("Не в пакете"));
    const int package = f.addPackage(QStringLiteral("Ночной"));
    f.addToPackage(package, a);
    TtestLabs_EditF w(db.dm());
    w.Load(false, package, 0);
    QStringList opened;
    // The opener is swapped for a lambda that only records the path. The previous opener is
    // restored right after the click, so later tests get the original back.
    const auto saved = WordExportCommands::fileOpener;
    WordExportCommands::fileOpener = [&](const QString &path) {
        opened << path;
        return true;
    };
    QPushButton *exportButton = child<QPushButton>(&w, "btnExport");
    QVERIFY(exportButton->isEnabled());
    exportButton->click();
    WordExportCommands::fileOpener = saved;
    // The export must finish without showing any message.
    QCOMPARE(db.ui.texts(), QStringList());
    QCOMPARE(opened.size(), 1);
    // Reads word/document.xml out of the exported .docx with the external unzip tool, whose -p
    // flag prints the member to stdout. The test therefore depends on unzip being found on the
    // PATH and finishing within 10 seconds.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), opened[0], QStringLiteral("word/document.xml")});
    QVERIFY(unzip.waitForFinished(10000));
    const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    // The exported file is deleted before the checks, so a failing check does not leave it behind.
    QFile::remove(opened[0]);
    // On failure the first 400 characters of the XML are printed, to show what was actually
    // written.
    QVERIFY2(xml.contains(QStringLiteral("Логин &amp; пароль")), qPrintable(xml.left(400)));
    QVERIFY(!xml.contains(QStringLiteral("Не в пакете")));
}

void TestExecutionWindows::editorAddByNumbersSavesAndReports()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
    const int a = f.addTest(group, QStringLiteral("1"), QStringLiteral("Логин"));
    const int b = f.addTest(group, QStringLiteral("2"), QStringLiteral("Пароль"));
    TtestLabs_EditF w(db.dm());
    w.Load(true, 0, 0);
    QSignalSpy saved(&w, &TtestLabs_EditF::saved);
    // The prompt stub mixes ';' and a newline as separators. The check on the one message below
    // expects 777 to be reported as a number that matches no test.
    w.numbersPrompt = [&](QWidget *) { return std::optional<QString>(QStringLiteral("%1;%2\n777").arg(a).arg(b)); };
    child<QLineEdit>(&w, "edName")->setText(QStringLiteral("Ночной"));
    w.btnAddByNumbersClick();
    // The package was new when the command ran. It had to be saved first, which emits saved
    // exactly once and clears isNew.
    QCOMPARE(saved.size(), 1);
    QVERIFY(!w.model().isNew());
    QCOMPARE(child<TDataGrid>(&w, "grdTests")->shownRowCount(), 2);
    QCOMPARE(db.ui.messages.size(), 1);
    QVERIFY2(db.ui.messages[0].text.contains(QStringLiteral("777")), qPrintable(db.ui.messages[0].text));
    // The name typed before the command is the one stored in test_labs.
    QCOMPARE(db.dm().GetOneValue(QStringLiteral("select name from test_labs")).toString(), QStringLiteral("Ночной"));
}

void TestExecutionWindows::editorRelateSavesNewPackageOnce()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
    const int test = f.addTest(group, QStringLiteral("1"), QStringLiteral("Логин"));
    TtestLabs_EditF w(db.dm());
    w.Load(true, 0, 0);
    int chosenFor = 0;
    // The chooser stub links the test itself under whatever package id it is handed. chosenFor
    // keeps that id so it can be compared with the row that was saved.
    w.packageTestsChooser = [&](TDM &dm, int packageId, QWidget *) {
        chosenFor = packageId;
        dm.RunSQLFmt(QStringLiteral("insert into test_lab2case (test_lab_id, test_case_id) values (%d, %d)"), packageId, test);
        return true;
    };
    child<QLineEdit>(&w, "edName")->setText(QStringLiteral("Ночной"));
    child<QPushButton>(&w, "btnRelate")->click();
    // Relating on an unsaved package saves it before the chooser runs, giving exactly one package
    // row.
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_labs")), 1);
    QCOMPARE(chosenFor, db.dm().GetOneValue(QStringLiteral("select test_lab_id from test_labs")).toInt());
    QCOMPARE(child<TDataGrid>(&w, "grdTests")->shownRowCount(), 1);
    // OK afterwards edits the same package.
    child<QLineEdit>(&w, "edName")->setText(QStringLiteral("Ночной прогон"));
    child<QPushButton>(&w, "btnOK")->click();
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_labs")), 1);
    QCOMPARE(db.dm().GetOneValue(QStringLiteral("select name from test_labs")).toString(), QStringLiteral("Ночной прогон"));
    // Neither the relate nor the OK produced any message.
    QVERIFY(db.ui.messages.isEmpty());
}

void TestExecutionWindows::editorOpenTestInEmptyList()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int package = f.addPackage(QStringLiteral("Пустой"));
    TtestLabs_EditF w(db.dm());
    w.Load(false, package, 0);
    // An empty package has no current row in grdTests, so this command can only report that no
    // test is selected.
    child<QPushButton>(&w, "btnOpenTest")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Не выбран тест для просмотра!")});
}

void TestExecutionWindows::editorOkRequiresName()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    TtestLabs_EditF w(db.dm());
    w.Load(true, 0, 0);
    // Shown so that isVisible below can tell whether OK closed the window.
    w.show();
    child<QPushButton>(&w, "btnOK")->click();
    // OK with an empty name shows the required-field message and writes no row.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Необходимо заполнить обязательное поле!")});
    QVERIFY(w.isVisible());
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_labs")), 0);
}

void TestExecutionWindows::treeCommandsNeedFocus()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    TTestLabs_TreeF w(db.dm());
    w.LoadData();
    // The tree has no packages, so nothing is focused and each of the three buttons must answer
    // with the select-a-record message.
    for (const char *name : {"btnEdit", "btnDelete", "btnStart"}) {
        // Cleared on each pass so every button's message is checked on its own.
        db.ui.messages.clear();
        child<QPushButton>(&w, name)->click();
        QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Выберите запись!")});
    }
}

void TestExecutionWindows::treeRefusesDropIntoSubtree()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int top = f.addPackage(QStringLiteral("Релиз"));
    const int inner = f.addPackage(QStringLiteral("Дымовой"));
    // Makes inner a child of top directly in the table, before the tree loads.
    db.dm().RunSQLFmt(QStringLiteral("update test_labs set parent_lab_id = %d where test_lab_id = %d"), top, inner);
    TTestLabs_TreeF w(db.dm());
    w.LoadData();
    QTreeWidget *tv = child<QTreeWidget>(&w, "tvPackages");
    QCOMPARE(tv->topLevelItemCount(), 1);
    // Putting top under its own child is refused. There is exactly one message, and the tree keeps
    // its single top item with inner under it.
    w.DropPackage(top, inner, false);
    QCOMPARE(db.ui.messages.size(), 1);
    QCOMPARE(tv->topLevelItemCount(), 1);
    QCOMPARE(tv->topLevelItem(0)->child(0)->text(0), QStringLiteral("Дымовой"));
    // The other way round is a move.
    w.DropPackage(inner, top, true);
    QCOMPARE(tv->topLevelItemCount(), 2);
}

void TestExecutionWindows::treeRunStartDoubleClickStartsRun()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
    const int test = f.addTest(group, QStringLiteral("1"), QStringLiteral("Логин"));
    const int package = f.addPackage(QStringLiteral("Дымовой"));
    f.addToPackage(package, test);
    // Opened in run-start mode, a double-click starts a run instead of opening the editor. The
    // test owns the returned window and deletes it at the end.
    TTestLabs_TreeF *w = TTestLabs_TreeF::ShowPackageTree(db.dm(), true);
    QTreeWidget *tv = child<QTreeWidget>(w, "tvPackages");
    // Makes the package's item current, so currentItem below is that item.
    QVERIFY(w->FocusPackage(package));
    // The signal is emitted directly instead of simulating mouse events.
    emit tv->itemDoubleClicked(tv->currentItem(), 0);
    // One run, with one run case for the package's single test.
    QCOMPARE(f.count(QStringLiteral("select count(*) from runs")), 1);
    QCOMPARE(f.count(QStringLiteral("select count(*) from run_cases")), 1);
    // The run count column follows.
    QCOMPARE(tv->topLevelItem(0)->text(4), QStringLiteral("1"));
    // The same window, now kept up: a double-click edits.
    QCOMPARE(TTestLabs_TreeF::ShowPackageTree(db.dm(), false), w);
    QVERIFY(!w->runStart());
    delete w;
}

void TestExecutionWindows::analysisWithoutRowsShowsNothing()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int package = f.addPackage(QStringLiteral("Пустой"));
    // CreateRun on a package with no tests still makes a run, but that run has no run cases.
    const int run = PackageRun::CreateRun(db.dm(), package);
    TtestRun_AnalizeF::ShowRunAnalysis(db.dm(), run);
    // With nothing to analyse, ShowRunAnalysis shows only this message.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Нет информации для анализа")});
}

void TestExecutionWindows::analysisOptionsKeptAndChartHidden()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
    const int test = f.addTest(group, QStringLiteral("1"), QStringLiteral("Логин"));
    f.addStep(test, QStringLiteral("1"));
    const int package = f.addPackage(QStringLiteral("Дымовой"));
    f.addToPackage(package, test);
    const int run = PackageRun::CreateRun(db.dm(), package);
    {
        TtestRun_AnalizeF w(db.dm(), run);
        QVERIFY(w.LoadData());
        TDataGrid *g = w.grid();
        // The step column stays hidden while detail is off.
        QVERIFY(!g->isColumnVisible(QStringLiteral("step_no")));
        QCOMPARE(g->exportAction()->text(), QStringLiteral("Экспорт в Excel"));
        auto *series = qobject_cast<QPieSeries *>(w.chartView()->chart()->series().value(0));
        QVERIFY(series);
        // The chart holds exactly one slice.
        QCOMPARE(series->count(), 1);
        child<QCheckBox>(&w, "cbDetail")->setChecked(true);
        // With detail on but not-started cases still excluded, the single case of the fresh run
        // drops out. Ticking cbNotStarted below brings it back and shows the step column.
        QCOMPARE(w.analysis().results().rowCount(), 0);
        child<QCheckBox>(&w, "cbNotStarted")->setChecked(true);
        QCOMPARE(w.analysis().results().rowCount(), 1);
        QVERIFY(g->isColumnVisible(QStringLiteral("step_no")));
        // Shown first, because isVisible is false for any child of a hidden window whatever the
        // checkbox says.
        w.show();
        child<QCheckBox>(&w, "cbChart")->setChecked(false);
        QVERIFY(!w.chartView()->isVisible());
    }
    TtestRun_AnalizeF again(db.dm(), run);
    // The new window for the same run starts with the first window's choices. cbTemplates was
    // never ticked, and cbChart was unticked.
    QVERIFY(child<QCheckBox>(&again, "cbDetail")->isChecked());
    QVERIFY(child<QCheckBox>(&again, "cbNotStarted")->isChecked());
    QVERIFY(!child<QCheckBox>(&again, "cbTemplates")->isChecked());
    QVERIFY(!child<QCheckBox>(&again, "cbChart")->isChecked());
}

QTEST_MAIN(TestExecutionWindows)
#include "tst_execution_windows.moc"
