// The plan tree window: what only the window does — drops on the two zones of
// a row, focusing after a reload, the remembered expanded groups and column
// layout, pictures and colours, the breadcrumb, type-to-find, and the modal
// modes opened for the package and step editors.

#include "plan_fixture.h"
#include "test_database.h"

#include "data/general_routines.h"
#include "data/store_master_detail.h"
#include "testplan/group_editor_window.h"
#include "testplan/plan_editors.h"
#include "testplan/plan_tree_commands.h"
#include "testplan/plan_tree_editors.h"
#include "testplan/plan_tree_expand_store.h"
#include "testplan/plan_tree_model.h"
#include "testplan/plan_tree_view.h"
#include "testplan/plan_tree_window.h"
#include "testplan/test_editor_window.h"
#include "widgets/unsaved_work.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Records what the tree asks of the editors.
struct FakeEditors : PlanTreeEditors
{
    // Each editor request is logged here as one line of text, in call order.
    // commandsCallTheEditors and addTestWithoutGroup compare the whole list, and init clears it
    // before every test.
    QStringList calls;
    // Holds only the callback from the latest test or group editor request, so a test can play the
    // editor's answer later by calling it. Step and export requests do not replace it.
    Done lastDone;
    void OpenTestEditor(bool isNew, int testId, int groupId, Done done, QWidget *) override
    {
        // Gives "test new|open <testId> <groupId>". For example, AddTest with the password test
        // focused gives "test new 0 <login>": a new test has id 0 and goes into the focused test's
        // group.
        calls << QStringLiteral("test %1 %2 %3").arg(isNew ? "new" : "open").arg(testId).arg(groupId);
        lastDone = std::move(done);
    }
    void OpenGroupEditor(bool isNew, int groupId, QWidget *, Done done) override
    {
        // Gives "group new|open <groupId>". A new group under nothing gives "group new 0", as in
        // addTestWithoutGroup.
        calls << QStringLiteral("group %1 %2").arg(isNew ? "new" : "open").arg(groupId);
        lastDone = std::move(done);
    }
    void OpenStepEditor(int stepId, QWidget *) override { calls << QStringLiteral("step %1").arg(stepId); }
    void ExportGroup(int groupId, const ClientDataSet *rows, QWidget *) override
    {
        // The pointer is never read, only checked for null. Non-null gives "filtered" and null
        // gives "all", so a test can see which choice the window made.
        calls << QStringLiteral("export %1 %2").arg(groupId).arg(rows ? "filtered" : "all");
    }
};

// Builds the plan "1 Общие" › "1.1 Вход" with the tests "Пароль" and "Блокировка", plus "2 Отчёты"
// with "Печать". That is six rows, the count damagedFilesGiveDefaults expects. The fields keep the
// returned ids so tests can find rows by key.
struct SmallPlan
{
    // Each id starts at 0 and is set in the constructor, in the order the rows are added.
    int common = 0, login = 0, reports = 0, password = 0, locked = 0, print = 0;
    explicit SmallPlan(PlanFixture &f)
    {
        // A parent of 0 puts the group at the top level. Only this group gets a level colour,
        // which picturesAndColours checks against "Отчёты", which has none.
        common = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Общие"), f.levelBlue);
        login = f.addGroup(common, QStringLiteral("1.1"), QStringLiteral("Вход"));
        // Only this test is given the ready state, so its state cell is the coloured one in
        // picturesAndColours.
        password = f.addTest(login, QStringLiteral("1"), QStringLiteral("Пароль"), false, f.ready);
        locked = f.addTest(login, QStringLiteral("2"), QStringLiteral("Блокировка"));
        // Locking this test by a user is what makes its row show LockImage.
        f.dm.RunSQLFmt(QStringLiteral("update test_cases set locked = 'Y', locked_user = 'ivanov' where test_case_id = %d"),
                       locked);
        // The attachment is what gives this test's row AttachmentImage.
        f.addAttachment(QStringLiteral("C"), password, QStringLiteral("a.png"));
        reports = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Отчёты"));
        print = f.addTest(reports, QStringLiteral("1"), QStringLiteral("Печать"));
    }
};

// Finds the row position for the key, then builds the index in whatever column currently holds the
// given kind, since columnOf maps a kind to a position. Test rows must be passed through
// PlanTreeKey::ofTest, while group ids are passed as they are.
QModelIndex indexOfKey(TTestCase_TreeF &w, int key, PlanTreeModel::ColumnKind column = PlanTreeModel::NumberColumn)
{
    return w.model()->indexOfNode(w.model()->rows().findKey(key), w.model()->columnOf(column));
}

// Calls dropRow straight away with a viewport point instead of a real drag. The part of the row
// the point falls on alone decides where the row goes.
void dropOn(TTestCase_TreeF &w, int movedKey, const QPoint &pos)
{
    w.tree()->dropRow(movedKey, pos);
}

} // namespace

class TestPlanTreeWindow : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends the standard writable locations to test folders. The expand and layout files
    // these tests delete and damage then never touch a user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Both stored files are removed so each test starts with no remembered groups and no saved
        // column layout.
        QFile::remove(PlanTreeExpandStore::FileName());
        QFile::remove(PlanTreeExpandStore::LayoutFileName(PlanTreeMode::Plan));
        // Windows created from here on send editor requests to m_editors.
        // programEditorsOpenTheEditorWindows swaps in the real editors for its own run.
        PlanTreeEditors::setInstance(&m_editors);
        m_editors.calls.clear();
    }
    void cleanup()
    {
        // The instance is cleared so nothing calls the member after the test. The copy buffer is
        // shared between windows, as pasteEnabledInEveryWindow shows, so a leftover copy would
        // enable paste in the next test.
        PlanTreeEditors::setInstance(nullptr);
        PlanTreeCommands::CopyBuffer().ClearNodes();
    }

    void dropZones_data();
    void dropZones();
    void picturesAndColours();
    void focusKeyThatIsGone();
    void expandStateSurvivesReopen();
    void damagedFilesGiveDefaults();
    void breadcrumbAndTypeToFind();
    void commandsCallTheEditors();
    void programEditorsOpenTheEditorWindows();
    void addTestWithoutGroup();
    void pasteEnabledInEveryWindow();
    void deleteFocusesNext();
    void stateMenu();
    void selectTemplateTest();
    void editPackageTests();
    void launcherWindowsOpenOnce();

private:
    FakeEditors m_editors;
};

void TestPlanTreeWindow::dropZones_data()
{
    QTest::addColumn<bool>("onTreeArea");
    QTest::addColumn<QString>("expectedParent");
    // Dropping on the name cell puts the moved test inside "1.1 Вход". Dropping near the left edge
    // of the number cell puts it beside that group, that is under "1 Общие".
    QTest::newRow("on the content: into the group") << false << "login";
    QTest::newRow("on the tree area: beside the group") << true << "common";
}

void TestPlanTreeWindow::dropZones()
{
    QFETCH(bool, onTreeArea);
    QFETCH(QString, expectedParent);
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    // The window is given a size and shown, and events are processed, so visualRect returns real
    // geometry. Without this the rectangles would be empty.
    w.resize(800, 400);
    w.show();
    w.LoadData();
    // Expanding everything makes the "1.1 Вход" row visible so it has a rectangle to drop on.
    w.tree()->expandAll();
    QCoreApplication::processEvents();

    const QRect cell = w.tree()->visualRect(indexOfKey(w, p.login));
    QVERIFY(cell.isValid());
    const QPoint content(w.tree()->visualRect(indexOfKey(w, p.login, PlanTreeModel::NameColumn)).center());
    // This point is 4 px in from the left of the number cell, at the row's vertical middle, which
    // the view counts as the tree area.
    const QPoint treeArea(cell.left() + 4, cell.center().y());
    // The zones are checked before the drop, so a failure further on is about the move itself and
    // not about the points chosen.
    QVERIFY(w.tree()->isOnTreeArea(treeArea));
    QVERIFY(!w.tree()->isOnTreeArea(content));

    dropOn(w, PlanTreeKey::ofTest(p.print), onTreeArea ? treeArea : content);
    // The move asks for confirmation first. db.ui records that question as the only message, and
    // the move goes ahead.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Перемещать тест / набор тестов в другой пункт тест плана?")});
    // The new parent is read from the database rather than from the model, so this checks what was
    // stored.
    const int parent = f.count(Fmt(QStringLiteral("select test_case_tree_id from test_cases where test_case_id = %d"), p.print));
    QCOMPARE(parent, expectedParent == QLatin1String("login") ? p.login : p.common);
    // The tree shows the move and keeps the moved row focused.
    QCOMPARE(w.FocusedKey(), PlanTreeKey::ofTest(p.print));

    // A test dropped beside a top-level group would be at the top: refused.
    db.ui.messages.clear();
    const QRect top = w.tree()->visualRect(indexOfKey(w, p.reports));
    // "2 Отчёты" is a top-level group. A point at its left edge would place "Пароль" at the top,
    // so the move is refused with TestToTopText and the test stays in "1.1 Вход".
    dropOn(w, PlanTreeKey::ofTest(p.password), QPoint(top.left() + 4, top.center().y()));
    QCOMPARE(db.ui.texts(), QStringList{PlanTreeCommands::TestToTopText()});
    QCOMPARE(f.count(Fmt(QStringLiteral("select test_case_tree_id from test_cases where test_case_id = %d"), p.password)), p.login);
}

void TestPlanTreeWindow::picturesAndColours()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.show();
    w.LoadData();
    // Reads an image role from the number column as an int, so the checks compare enum values.
    auto image = [&](int key, int role) { return indexOfKey(w, key).data(role).toInt(); };
    // The state image follows expansion: closed folder while collapsed, open folder once expanded,
    // and closed again after collapse.
    QCOMPARE(image(p.common, PlanTreeModel::StateImageRole), int(PlanTreeModel::GroupClosedImage));
    w.tree()->expand(indexOfKey(w, p.common));
    QCOMPARE(image(p.common, PlanTreeModel::StateImageRole), int(PlanTreeModel::GroupOpenImage));
    w.tree()->collapse(indexOfKey(w, p.common));
    QCOMPARE(image(p.common, PlanTreeModel::StateImageRole), int(PlanTreeModel::GroupClosedImage));
    QCOMPARE(image(PlanTreeKey::ofTest(p.print), PlanTreeModel::StateImageRole), int(PlanTreeModel::TestImage));
    QCOMPARE(image(PlanTreeKey::ofTest(p.locked), PlanTreeModel::MainImageRole), int(PlanTreeModel::LockImage));
    QCOMPARE(image(PlanTreeKey::ofTest(p.password), PlanTreeModel::MainImageRole), int(PlanTreeModel::AttachmentImage));
    QCOMPARE(image(PlanTreeKey::ofTest(p.print), PlanTreeModel::MainImageRole), int(PlanTreeModel::NoImage));
    // An empty group shows the open folder.
    const int empty = f.addGroup(0, QStringLiteral("3"), QStringLiteral("Пустая"));
    // The model is reloaded so the group added straight to the database shows up.
    w.LoadData();
    QCOMPARE(image(empty, PlanTreeModel::StateImageRole), int(PlanTreeModel::GroupOpenImage));

    // Colours: a group its level's (0x00BBGGRR), a test its state's except in "Номер".
    const QColor level = indexOfKey(w, p.common, PlanTreeModel::NameColumn).data(Qt::BackgroundRole).value<QBrush>().color();
    QCOMPARE(level, QColor(0xE1, 0xE1, 0xFF));
    // The number cell of a group uses the same background as its name cell.
    QCOMPARE(indexOfKey(w, p.common).data(Qt::BackgroundRole).value<QBrush>().color(), level);
    const QModelIndex readyName = indexOfKey(w, PlanTreeKey::ofTest(p.password), PlanTreeModel::StateColumn);
    // The state column of a ready test has a background, while the number cell of the same test
    // has none.
    QCOMPARE(readyName.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xCC, 0xFF, 0xCC));
    QVERIFY(!indexOfKey(w, PlanTreeKey::ofTest(p.password)).data(Qt::BackgroundRole).isValid());
    // Colour 0: the default look.
    QVERIFY(!indexOfKey(w, p.reports, PlanTreeModel::NameColumn).data(Qt::BackgroundRole).isValid());
}

void TestPlanTreeWindow::focusKeyThatIsGone()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    // The focus key is set before LoadData and is applied when the rows load.
    w.setFocusKey(PlanTreeKey::ofTest(p.print));
    w.LoadData();
    QCOMPARE(w.FocusedKey(), PlanTreeKey::ofTest(p.print));
    // The test is archived behind the window's back. On reload its row is gone, so the focus falls
    // to 0 quietly, with no message.
    db.dm().RunSQLFmt(QStringLiteral("update test_cases set is_archive = 'Y' where test_case_id = %d"), p.print);
    w.LoadData();
    QCOMPARE(w.FocusedKey(), 0);
    QVERIFY(db.ui.messages.isEmpty());
}

void TestPlanTreeWindow::expandStateSurvivesReopen()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    {
        TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
        w.LoadData();
        w.tree()->expand(indexOfKey(w, p.common));
        w.tree()->expand(indexOfKey(w, p.login));
        // A reload keeps them open.
        w.LoadData();
        QVERIFY(w.tree()->isExpanded(indexOfKey(w, p.login)));
        QVERIFY(!w.tree()->isExpanded(indexOfKey(w, p.reports)));
        w.reject();
    }
    PlanTreeExpandStore stored;
    // read returns whether the file could be parsed. The set holds exactly the two groups expanded
    // above; "Отчёты" was never opened.
    QVERIFY(stored.read(PlanTreeExpandStore::FileName()));
    QCOMPARE(stored.expanded, (QSet<int>{p.common, p.login}));
    // Shared by the modes.
    TTestCase_TreeF again(db.dm(), PlanTreeMode::PackageRelation, f.addPackage(QStringLiteral("Пакет")));
    again.LoadData();
    QVERIFY(again.tree()->isExpanded(indexOfKey(again, p.common)));
    QVERIFY(again.tree()->isExpanded(indexOfKey(again, p.login)));
    QVERIFY(!again.tree()->isExpanded(indexOfKey(again, p.reports)));
}

void TestPlanTreeWindow::damagedFilesGiveDefaults()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    // The test-mode folder may not exist yet, and opening a file for writing does not create
    // folders.
    QDir().mkpath(QFileInfo(PlanTreeExpandStore::FileName()).absolutePath());
    for (const QString &file : {PlanTreeExpandStore::FileName(), PlanTreeExpandStore::LayoutFileName(PlanTreeMode::Plan)}) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The same bytes go into both files: a cut-off settings entry followed by a broken data
        // packet. Loading must ignore them and fall back to defaults.
        out.write("[Layout]\nheader=@ByteArray(\\x1\\x2garbage)\n<DATAPACKET><ROW test_case_tree_id=");
    }
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.LoadData();
    // All six rows still load. Groups stay collapsed, the header shows five columns with the name
    // column visible and wider than 100 px, and no message is raised.
    QCOMPARE(w.model()->rows().nodeCount(), 6);
    QVERIFY(!w.tree()->isExpanded(indexOfKey(w, p.common)));
    QCOMPARE(w.tree()->header()->count(), 5);
    QVERIFY(!w.tree()->header()->isSectionHidden(w.model()->columnOf(PlanTreeModel::NameColumn)));
    QVERIFY(w.tree()->header()->sectionSize(w.model()->columnOf(PlanTreeModel::NameColumn)) > 100);
    QVERIFY(db.ui.messages.isEmpty());
}

void TestPlanTreeWindow::breadcrumbAndTypeToFind()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.show();
    w.LoadData();
    // Typing finds rows inside collapsed groups and opens the way to them.
    w.tree()->keyboardSearch(QStringLiteral("Блок"));
    QCOMPARE(w.FocusedKey(), PlanTreeKey::ofTest(p.locked));
    QVERIFY(w.tree()->isExpanded(indexOfKey(w, p.login)));
    auto *status = w.findChild<QStatusBar *>(QStringLiteral("sbPath"));
    QVERIFY(status);
    // The status bar shows the path from the top group down to the focused row. Each step is
    // "number name", joined by "›".
    QCOMPARE(status->currentMessage(), QStringLiteral("1 Общие › 1.1 Вход › 2 Блокировка"));
    w.tree()->setCurrentIndex(indexOfKey(w, p.reports));
    QCOMPARE(status->currentMessage(), QStringLiteral("2 Отчёты"));
}

void TestPlanTreeWindow::programEditorsOpenTheEditorWindows()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    // The real editor windows are used here, so the step opens a real test editor and a real group
    // editor.
    f.allowEditPlan();
    SmallPlan p(f);
    PlanTreeEditors::setInstance(&PlanEditors::programEditors());
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.setFocusKey(PlanTreeKey::ofTest(p.password));
    w.LoadData();
    w.OpenFocused();
    // The QPointer lets the end of the test prove that the editor was really deleted.
    QPointer<TTestCase_TestEditF> test = TTestCase_TestEditF::FindEditor(p.password);
    QVERIFY(test);
    QVERIFY(test->isVisible());
    w.setFocusKey(p.login);
    w.LoadData();
    w.OpenFocused();
    // No finder is used for the group editor, so it is found by type among the top-level widgets.
    const auto groups = QApplication::topLevelWidgets();
    QVERIFY(std::any_of(groups.begin(), groups.end(), [](QWidget *t) {
        return qobject_cast<TTestCase_TreeEditF *>(t) && t->isVisible();
    }));
    for (QWidget *t : QApplication::topLevelWidgets())
        if (qobject_cast<TTestCase_TestEditF *>(t) || qobject_cast<TTestCase_TreeEditF *>(t)) {
            // Marking the windows delete-on-close and closing them through CloseAgreed lets the
            // posted deletes run below. Without this the editors would stay open into later tests.
            t->setAttribute(Qt::WA_DeleteOnClose);
            UnsavedWork::CloseAgreed({t});
        }
    // Running the DeferredDelete queue now deletes the closed editors, which sets the QPointer to
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!test);
}

void TestPlanTreeWindow::commandsCallTheEditors()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    SmallPlan p(f);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.setFocusKey(PlanTreeKey::ofTest(p.password));
    w.LoadData();
    // With a test focused, AddTest and AddGroup both use the test's group "1.1 Вход" as parent.
    w.AddTest();
    w.AddGroup();
    w.OpenFocused();
    // Exporting with a test focused makes no editor call. It only shows the message that exporting
    // one test is not available, which is the only text expected further down.
    w.ExportFocused(false);
    w.setFocusKey(p.login);
    w.LoadData();
    w.OpenFocused();
    // With the group focused, ExportFocused(true) reaches ExportGroup with a non-null row set,
    // which is logged as "filtered".
    w.ExportFocused(true);
    QCOMPARE(m_editors.calls, (QStringList{QStringLiteral("test new 0 %1").arg(p.login), QStringLiteral("group new %1").arg(p.login),
                                           QStringLiteral("test open %1 %2").arg(p.password).arg(p.login),
                                           QStringLiteral("group open %1").arg(p.login),
                                           QStringLiteral("export %1 filtered").arg(p.login)}));
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Экспорт одного теста пока не сделан. Если надо, то скажите.")});

    // The editor's answer focuses its record after a reload; -1 changes nothing.
    const int added = f.addTest(p.reports, QStringLiteral("2"), QStringLiteral("Новый"));
    // The last callback stored came from opening "1.1 Вход" in the group editor, because the
    // export request does not replace it. Answering with the id of "2 Отчёты" reloads and focuses
    // that group.
    m_editors.lastDone(p.reports);
    QCOMPARE(w.FocusedKey(), p.reports);
    w.TestEditorDone(added);
    // An answer from the test editor is turned into a test key before focusing. An answer of -1
    // leaves the focus as it was.
    QCOMPARE(w.FocusedKey(), PlanTreeKey::ofTest(added));
    w.GroupEditorDone(-1);
    QCOMPARE(w.FocusedKey(), PlanTreeKey::ofTest(added));
}

void TestPlanTreeWindow::addTestWithoutGroup()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.LoadData();
    // The plan is empty and nothing is focused. Adding a test is refused with NoGroupText, while
    // adding a group opens the group editor with parent 0.
    w.findChild<QToolButton *>(QStringLiteral("btnAddTest"))->click();
    QCOMPARE(db.ui.texts(), QStringList{PlanTreeCommands::NoGroupText()});
    w.findChild<QToolButton *>(QStringLiteral("btnAddGroup"))->click();
    QCOMPARE(m_editors.calls, QStringList{QStringLiteral("group new 0")});
}

void TestPlanTreeWindow::pasteEnabledInEveryWindow()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    SmallPlan p(f);
    TTestCase_TreeF a(db.dm(), PlanTreeMode::Plan);
    // Two windows on the same database, each focused on a different group.
    TTestCase_TreeF b(db.dm(), PlanTreeMode::Plan);
    a.setFocusKey(p.login);
    a.LoadData();
    b.setFocusKey(p.reports);
    b.LoadData();
    auto *pasteB = b.findChild<QToolButton *>(QStringLiteral("btnPaste"));
    QVERIFY(!pasteB->isEnabled());
    a.CopyFocused();
    // A copy made in window a enables paste in window b, because both use the one shared copy
    // buffer.
    QVERIFY(pasteB->isEnabled());
    b.PasteIntoFocused();
    // The copy is focused in the window that pasted it.
    const int copy = b.FocusedKey();
    // The pasted group gets a new id, is focused in b, and is stored under "2 Отчёты".
    QVERIFY(copy > 0 && copy != p.login);
    QCOMPARE(f.count(Fmt(QStringLiteral("select parent_tree_id from test_case_tree where test_case_tree_id = %d"), copy)), p.reports);
}

void TestPlanTreeWindow::deleteFocusesNext()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    f.allowEditPlan();
    SmallPlan p(f);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.setFocusKey(p.common);
    w.LoadData();
    // Deleting "1 Общие" moves focus to the next top-level group. Its child group leaves the rows,
    // and exactly two tests end up archived: the two in "1.1 Вход".
    w.findChild<QToolButton *>(QStringLiteral("btnDelete"))->click();
    QCOMPARE(w.FocusedKey(), p.reports);
    QCOMPARE(w.model()->rows().findKey(p.login), -1);
    QCOMPARE(f.count(QStringLiteral("select count(*) from test_cases where is_archive = 'Y'")), 2);
}

void TestPlanTreeWindow::stateMenu()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    // Only the move from draft to ready is allowed. The test expects "Печать" to reach Ready and
    // then be refused Designed.
    f.allowTransition(f.draft, f.ready);
    TTestCase_TreeF w(db.dm(), PlanTreeMode::Plan);
    w.setFocusKey(PlanTreeKey::ofTest(p.print));
    w.LoadData();
    // The states join the menu when it first opens, once.
    QVERIFY(!w.contextMenu()->findChild<QAction *>(QStringLiteral("miState_Ready")));
    // The menu shows twice, but the state actions are added only the first time, so there is
    // exactly one "miState_Ready".
    emit w.contextMenu()->aboutToShow();
    emit w.contextMenu()->aboutToShow();
    QCOMPARE(w.contextMenu()->findChildren<QAction *>(QStringLiteral("miState_Ready")).size(), 1);
    w.contextMenu()->findChild<QAction *>(QStringLiteral("miState_Ready"))->trigger();
    QVERIFY(db.ui.messages.isEmpty());
    const QModelIndex state = indexOfKey(w, PlanTreeKey::ofTest(p.print), PlanTreeModel::StateColumn);
    QCOMPARE(state.data().toString(), QStringLiteral("Ready"));
    // After the change the state cell gets the same ready background as "Пароль" in
    // picturesAndColours.
    QCOMPARE(state.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xCC, 0xFF, 0xCC));
    // Refused: the box says so and the row keeps its state.
    w.contextMenu()->findChild<QAction *>(QStringLiteral("miState_Designed"))->trigger();
    QCOMPARE(db.ui.texts(), QStringList{PlanTreeCommands::StateRefusedText()});
    QCOMPARE(indexOfKey(w, PlanTreeKey::ofTest(p.print), PlanTreeModel::StateColumn).data().toString(), QStringLiteral("Ready"));
}

void TestPlanTreeWindow::selectTemplateTest()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Шаблоны"));
    const int t1 = f.addTest(g, QStringLiteral("1"), QStringLiteral("Вход"), true);
    const int t2 = f.addTest(g, QStringLiteral("2"), QStringLiteral("Выход"), true);

    // OK on a group is refused and the window stays; OK on a test returns it.
    QStringList seen;
    // SelectTemplateTest runs a modal loop. A zero timer queues this lambda to run inside that
    // loop, where the window is the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *w = qobject_cast<TTestCase_TreeF *>(QApplication::activeModalWidget());
        QVERIFY(w);
        // The first entry records the focus the window opened with, which is the template passed
        // in through chosen.
        seen << QString::number(w->FocusedKey());
        w->tree()->setCurrentIndex(indexOfKey(*w, g));
        // OK on a group shows the refusal message and leaves the window visible, so the second
        // entry is "1".
        w->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        seen << QString::number(w->isVisible());
        w->tree()->setCurrentIndex(indexOfKey(*w, PlanTreeKey::ofTest(t2)));
        w->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    int chosen = t1;
    // The id is passed in and out: it sets the starting focus, and on OK it receives the chosen
    // test's id.
    QVERIFY(TTestCase_TreeF::SelectTemplateTest(db.dm(), chosen));
    QCOMPARE(chosen, t2);
    QCOMPARE(seen, (QStringList{QString::number(PlanTreeKey::ofTest(t1)), QStringLiteral("1")}));
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Не допускается выбор ветки дерева тестов!")});

    // "Снять сопоставление" returns 0 with OK; "Отмена" keeps the value.
    QTimer::singleShot(0, this, [] {
        // "Снять сопоставление" closes with a true result and sets the id to 0. Cancel below
        // returns false and leaves the id as it was.
        QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("btnClearTemplate"))->click();
    });
    QVERIFY(TTestCase_TreeF::SelectTemplateTest(db.dm(), chosen));
    QCOMPARE(chosen, 0);
    chosen = t1;
    QTimer::singleShot(0, this, [] {
        QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QVERIFY(!TTestCase_TreeF::SelectTemplateTest(db.dm(), chosen));
    QCOMPARE(chosen, t1);
}

void TestPlanTreeWindow::editPackageTests()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    const int pkg = f.addPackage(QStringLiteral("Пакет"));
    // The package starts with only "Печать".
    f.addToPackage(pkg, p.print);
    QTimer::singleShot(0, this, [&] {
        auto *w = qobject_cast<TTestCase_TreeF *>(QApplication::activeModalWidget());
        QVERIFY(w);
        const QModelIndex mark = indexOfKey(*w, p.login, PlanTreeModel::MarkColumn);
        QCOMPARE(mark.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // "1 Общие" holds "Печать" through "2 Отчёты", yet it shows Unchecked, so only a fully
        // included group would show as checked.
        QCOMPARE(indexOfKey(*w, p.common, PlanTreeModel::MarkColumn).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(mark.flags() & Qt::ItemIsUserCheckable);
        // Checking "1.1 Вход" through the model adds both of its tests. ToggleMark on the row of
        // "Печать" then takes that test out.
        w->model()->setData(mark, Qt::Checked, Qt::CheckStateRole);
        // The changed row stays focused.
        QCOMPARE(w->FocusedKey(), p.login);
        w->ToggleMark(w->model()->rows().findKey(PlanTreeKey::ofTest(p.print)));
        w->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    QVERIFY(TTestCase_TreeF::EditPackageTests(db.dm(), pkg));
    ClientDataSet ds;
    db.dm().LoadDataSet(ds, Fmt(QStringLiteral("select test_case_id from test_lab2case where test_lab_id = %d order by test_case_id"), pkg));
    QList<int> tests;
    for (int r = 0; r < ds.rowCount(); ++r)
        tests << ds.value(r, 0).toInt();
    // After OK the package holds the two tests from "1.1 Вход", read back in id order.
    QCOMPARE(tests, (QList<int>{p.password, p.locked}));
}

void TestPlanTreeWindow::launcherWindowsOpenOnce()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    SmallPlan p(f);
    QPointer<TTestCase_TreeF> plan = TTestCase_TreeF::ShowTestPlan(db.dm());
    QPointer<TTestCase_TreeF> templates = TTestCase_TreeF::ShowTemplateTree(db.dm());
    QVERIFY(plan && templates && plan != templates);
    // A second call returns the window that is already open, one per kind.
    QCOMPARE(TTestCase_TreeF::ShowTestPlan(db.dm()), plan.data());
    QCOMPARE(TTestCase_TreeF::ShowTemplateTree(db.dm()), templates.data());
    QCOMPARE(plan->mode(), PlanTreeMode::Plan);
    QCOMPARE(templates->mode(), PlanTreeMode::TemplateRelation);
    QVERIFY(plan->model()->rows().findKey(p.common) >= 0);
    // The template window hides the add-test button that the plan window shows.
    QVERIFY(!templates->findChild<QToolButton *>(QStringLiteral("btnAddTest"))->isVisible());
    QVERIFY(plan->findChild<QToolButton *>(QStringLiteral("btnAddTest"))->isVisible());
    plan->close();
    templates->close();
    // Closing deletes both windows later. QTRY_VERIFY keeps processing events until both QPointers
    // are null.
    QTRY_VERIFY(!plan && !templates);
}

QTEST_MAIN(TestPlanTreeWindow)
#include "tst_plan_tree_window.moc"
