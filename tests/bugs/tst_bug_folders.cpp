// Bug folders: loading the tree, its remembered state, subtree ids, the delete and
// move rules, the folder dialog and the drops onto the tree view.

#include "test_database.h"

#include "bugs/bug_folder_tree.h"
#include "bugs/bug_folder_view.h"
#include "bugs/edit_project_form.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "schema/sqlite_native.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A folder of a test layout: its key, its parent's key ("" for none), its caption
// (the key when empty) and status. Rows are inserted in the order given, so ids
// rise in that order; parents are set afterwards, so a layout may hold cycles.
struct FolderRow
{
    QString key;
    QString parent;
    QString caption;
    // "A" for an active folder. The rows below use "D" for folders treated as deleted.
    QString status = QStringLiteral("A");
};

using Layout = QList<FolderRow>;

} // namespace

// Declared so that layouts of rows can be used as test data columns.
Q_DECLARE_METATYPE(FolderRow)

namespace {

using Ids = QHash<QString, int>;

// Two passes: every row is inserted with parent 0, then the parents are set by key. This lets a
// parent come later in the layout, or lie on a cycle.
Ids insertLayout(TDM &dm, const Layout &rows)
{
    Ids ids;
    for (const FolderRow &r : rows) {
        dm.RunSQLFmt(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) "
                                    "values (0, '%s', '%s', 'Y')"),
                     QuoteSQL(r.caption.isEmpty() ? r.key : r.caption), r.status);
        // LastIdentity right after each insert gives that row's id, so the ids follow the order of
        // the layout.
        ids.insert(r.key, dm.LastIdentity());
    }
    for (const FolderRow &r : rows)
        if (!r.parent.isEmpty())
            dm.RunSQLFmt(QStringLiteral("update bug_folders set parent_folder_id = %d where folder_id = %d"),
                         ids.value(r.parent), ids.value(r.key));
    return ids;
}

// A linear reverse lookup. An id with no key comes back as its number, so a stray id is visible in
// a comparison.
QString keyOf(const Ids &ids, int id)
{
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        if (it.value() == id)
            return it.key();
    return QString::number(id);
}

// "a:0{b:1,c:1{d:2}},e:0": captions with their levels, children in braces.
QString render(const BugFolderTree &tree, const QList<int> &ids)
{
    QStringList parts;
    for (int id : ids) {
        const BugFolderTree::Node *n = tree.node(id);
        QString s = n->caption + QLatin1Char(':') + QString::number(n->level);
        if (!n->children.isEmpty())
            s += QLatin1Char('{') + render(tree, n->children) + QLatin1Char('}');
        parts << s;
    }
    return parts.join(QLatin1Char(','));
}

int addBug(TDM &dm, int folderId)
{
    dm.RunSQLFmt(QStringLiteral("insert into bugs (caption, version, folder_id) values ('Ошибка', '1.0', %d)"), folderId);
    return dm.LastIdentity();
}

QString folderStatus(TDM &dm, int id)
{
    return dm.GetOneValueFmt(QStringLiteral("select status from bug_folders where folder_id = %d"), id).toString();
}

int parentOf(TDM &dm, int id)
{
    return dm.GetOneValueFmt(QStringLiteral("select parent_folder_id from bug_folders where folder_id = %d"), id).toInt();
}

int bugFolder(TDM &dm, int bugId)
{
    return dm.GetOneValueFmt(QStringLiteral("select folder_id from bugs where bug_id = %d"), bugId).toInt();
}

int folderCount(TDM &dm)
{
    return dm.GetOneValue(QStringLiteral("select count(*) from bug_folders")).toInt();
}

// The application routes drops only during a real drag, so the tests call the
// handler as the viewport would.
struct DropTarget : TBugFolderView
{
    using TBugFolderView::TBugFolderView;
    // Makes the protected drop handler callable from the tests.
    void drop(QDropEvent *event) { TBugFolderView::dropEvent(event); }
};

// Delivers a drop onto the view's viewport over the item (or an empty place).
void dropOn(DropTarget &view, QTreeWidgetItem *item, const QString &mimeType, const QByteArray &data)
{
    // The mime data lives on the stack, which is enough because the drop is handled before this
    // function returns.
    QMimeData mime;
    mime.setData(mimeType, data);
    // Lays the items out so that visualItemRect gives real geometry before the drop point is
    // computed.
    view.doItemsLayout();
    // With no item, the point is near the bottom-left of the viewport, below the few rows these
    // tests show.
    const QPoint pos = item ? view.visualItemRect(item).center() : QPoint(5, view.viewport()->height() - 2);
    // Both copy and move are offered, so the view may choose either.
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    view.drop(&drop);
    // The move itself runs from the event loop once the drop is over.
    QCoreApplication::processEvents();
}

} // namespace

class TestBugFolders : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void parseCollapsed_data();
    void parseCollapsed();
    void restoreState_data();
    void restoreState();
    void saveState();
    void collectFolderIds_data();
    void collectFolderIds();
    void deleteFolder_data();
    void deleteFolder();
    void deleteCommand();
    void moveFolder_data();
    void moveFolder();
    void moveBug_data();
    void moveBug();
    void moveBugToMissingFolder();
    void editFolder_data();
    void editFolder();
    void blankNameKeepsDialogOpen();
    void dropFolderOnView_data();
    void dropFolderOnView();
    void dropBugOnView_data();
    void dropBugOnView();
    void commands();
    void marker();
    void failedReloadKeepsTheTree();
};

void TestBugFolders::load_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty table") << Layout{} << QString();
    QTest::newRow("project with categories")
        << Layout{{"П", "", ""}, {"Окна", "П", ""}, {"Вкладки", "Окна", ""}, {"Архив", "П", ""}}
        << QStringLiteral("П:0{Архив:1,Окна:1{Вкладки:2}}");
    QTest::newRow("siblings by caption, then id")
        << Layout{{"b", "", "Б"}, {"a2", "", "А"}, {"a1", "", "А"}} << QStringLiteral("А:0,А:0,Б:0");
    QTest::newRow("deleted folders are not loaded")
        << Layout{{"П", "", ""}, {"Старое", "П", "", "D"}, {"Новое", "П", ""}} << QStringLiteral("П:0{Новое:1}");
    QTest::newRow("deleted parent: child shown at the top")
        << Layout{{"П", "", "", "D"}, {"Окна", "П", ""}, {"Вкладки", "Окна", ""}, {"Б", "", ""}}
        << QStringLiteral("Б:0,Окна:0{Вкладки:1}");
    QTest::newRow("parent missing altogether")
        << Layout{{"Окна", "нет", ""}} << QStringLiteral("Окна:0");
    QTest::newRow("stored cycle of active folders shown once")
        << Layout{{"А", "Б", ""}, {"Б", "А", ""}, {"В", "", ""}} << QStringLiteral("А:0{Б:1},В:0");
    QTest::newRow("folder that is its own parent") << Layout{{"А", "А", ""}} << QStringLiteral("А:0");
}

void TestBugFolders::load()
{
    QFETCH(Layout, layout);
    QFETCH(QString, expected);
    TestDatabase db;
    insertLayout(db.dm(), layout);
    BugFolderTree tree(db.dm());
    tree.Load();
    // The output is empty when no folder is loaded, which matches isEmpty below.
    QCOMPARE(render(tree, tree.topLevel()), expected);
    QCOMPARE(tree.isEmpty(), expected.isEmpty());
    // Every loaded folder appears exactly once.
    const QList<int> all = tree.allIds();
    // The set has as many ids as the list, so no id appears twice even with cycles.
    QCOMPARE(QSet<int>(all.begin(), all.end()).size(), all.size());
}

void TestBugFolders::parseCollapsed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("written");

    QTest::newRow("empty") << QString() << QList<int>{} << QString();
    // The stored form puts a comma before each id. Parsing and writing keep that form.
    QTest::newRow("two folders") << QStringLiteral(",12,40") << QList<int>{12, 40} << QStringLiteral(",12,40");
    QTest::newRow("one folder") << QStringLiteral(",12") << QList<int>{12} << QStringLiteral(",12");
    // Parts that are not numbers, and empty parts, are dropped, so writing the result back gives
    // the normal form.
    QTest::newRow("garbage part skipped") << QStringLiteral(",x,5,") << QList<int>{5} << QStringLiteral(",5");
}

void TestBugFolders::parseCollapsed()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ids);
    QFETCH(QString, written);
    QCOMPARE(BugFolderTree::ParseCollapsed(text), ids);
    QCOMPARE(BugFolderTree::CollapsedText(ids), written);
}

void TestBugFolders::restoreState_data()
{
    QTest::addColumn<QString>("collNodes");
    QTest::addColumn<QString>("activeNode");
    QTest::addColumn<QList<int>>("collapsed"); // every other folder with children is expanded
    QTest::addColumn<int>("focused");

    // Folders 1..12 are projects, each with one category (13..24).
    QTest::newRow("12 is not 1 or 2") << QStringLiteral(",12") << QStringLiteral("2") << QList<int>{12} << 2;
    // No active node is stored, so nothing is focused.
    QTest::newRow("two projects") << QStringLiteral(",1,2") << QString() << QList<int>{1, 2} << 0;
    QTest::newRow("a category listed") << QStringLiteral(",13") << QStringLiteral("13") << QList<int>{13} << 13;
    // An active node that is not in the tree gives no focus and emits no signal.
    QTest::newRow("nothing stored") << QString() << QStringLiteral("999") << QList<int>{} << 0;
}

void TestBugFolders::restoreState()
{
    QFETCH(QString, collNodes);
    QFETCH(QString, activeNode);
    QFETCH(QList<int>, collapsed);
    QFETCH(int, focused);

    TestDatabase db;
    Layout layout;
    // Zero-padded captions sort in id order, so projects 1..12 show in that order, as the id
    // checks below confirm.
    for (int i = 1; i <= 12; ++i)
        layout << FolderRow{QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), {}, {}};
    // Categories are inserted after the twelve projects, so the category of project i has id i +
    // 12.
    for (int i = 1; i <= 12; ++i)
        layout << FolderRow{QStringLiteral("c%1").arg(i), QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), {}};
    const Ids ids = insertLayout(db.dm(), layout);
    QCOMPARE(ids.value("p12"), 12);
    QCOMPARE(ids.value("c1"), 13);
    db.dm().WriteCollapsedNodes(collNodes);
    if (!activeNode.isEmpty())
        db.dm().WriteActiveNode(activeNode);

    TBugFolderView view(db.dm());
    QSignalSpy focusSpy(&view, &TBugFolderView::focusedFolderChanged);
    view.ReloadFolders();
    for (int i = 1; i <= 12; ++i) {
        QTreeWidgetItem *project = view.itemOf(i);
        QVERIFY(project);
        QCOMPARE(project->isExpanded(), !collapsed.contains(i));
        QCOMPARE(project->child(0)->isExpanded(), !collapsed.contains(i + 12));
    }
    QCOMPARE(view.focusedFolderId(), focused);
    // focusedFolderChanged fires once, and only when the stored active node was found.
    QCOMPARE(focusSpy.size(), focused ? 1 : 0);
    QVERIFY(db.ui.messages.isEmpty());
}

void TestBugFolders::saveState()
{
    TestDatabase db;
    TDM &dm = db.dm();
    // Two projects with categories and one without; the category of А has its own child.
    const Ids ids = insertLayout(dm, {{"А", "", ""}, {"А1", "А", ""}, {"А11", "А1", ""}, {"Б", "", ""},
                                      {"Б1", "Б", ""}, {"В", "", ""}});
    // A folder that does not exist, so the first reload has no focus.
    dm.WriteActiveNode(QStringLiteral("777"));
    TBugFolderView view(dm);
    view.ReloadFolders();
    QCOMPARE(view.focusedFolderId(), 0);

    // No focus: the collapsed list is stored, the active node left alone. A project
    // without children counts as collapsed; a collapsed category is not stored.
    view.itemOf(ids["Б"])->setExpanded(false);
    view.itemOf(ids["А1"])->setExpanded(false);
    view.SaveFolderTreeState();
    // Б (id 4) was collapsed and В (id 6) has no children. The collapsed category А1 is left out
    // of the text.
    QCOMPARE(dm.ReadCollapsedNodes(), Fmt(QStringLiteral(",%d,%d"), ids["Б"], ids["В"]));
    QCOMPARE(dm.ReadActiveNode(), QStringLiteral("777"));

    // A reload saves first and brings the same state back; categories come back expanded.
    view.setFocusedFolder(ids["Б1"]);
    view.ReloadFolders();
    // The reload saved the focused folder as the active node before rebuilding.
    QCOMPARE(dm.ReadActiveNode(), QString::number(ids["Б1"]));
    QCOMPARE(view.focusedFolderId(), ids["Б1"]);
    QVERIFY(!view.itemOf(ids["Б"])->isExpanded());
    QVERIFY(view.itemOf(ids["А"])->isExpanded());
    QVERIFY(view.itemOf(ids["А1"])->isExpanded());

    // Everything expanded: an empty text.
    view.itemOf(ids["Б"])->setExpanded(true);
    // Deleting В takes it out of the tree, so nothing counts as collapsed.
    dm.RunSQLFmt(QStringLiteral("update bug_folders set status = 'D' where folder_id = %d"), ids["В"]);
    view.ReloadFolders();
    view.SaveFolderTreeState();
    QCOMPARE(dm.ReadCollapsedNodes(), QString());
}

void TestBugFolders::collectFolderIds_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected"); // keys

    QTest::newRow("no children") << Layout{{"x", "", ""}} << "x" << "x";
    // Depth first: A's child comes before A's later sibling B even though it was
    // inserted after B.
    QTest::newRow("depth first, parent before children")
        << Layout{{"P", "", ""}, {"A", "P", ""}, {"B", "P", ""}, {"A1", "A", ""}, {"Q", "", ""}} << "P"
        << "P, A, A1, B";
    QTest::newRow("deleted folders followed")
        << Layout{{"P", "", ""}, {"D", "P", "", "D"}, {"D1", "D", ""}} << "P" << "P, D, D1";
    QTest::newRow("a category alone") << Layout{{"P", "", ""}, {"A", "P", ""}, {"B", "P", ""}} << "B" << "B";
    // P and C are each other's parent; each id is listed once and the walk stops.
    QTest::newRow("stored cycle ends") << Layout{{"P", "C", ""}, {"C", "P", ""}} << "P" << "P, C";
    QTest::newRow("own parent") << Layout{{"S", "S", ""}} << "S" << "S";
}

void TestBugFolders::collectFolderIds()
{
    QFETCH(Layout, layout);
    QFETCH(QString, start);
    QFETCH(QString, expected);
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), layout);
    // The result is a ", "-separated list of ids, turned back into keys so that rows can name the
    // folders.
    const QString got = BugFolderTree::CollectFolderIds(db.dm(), ids.value(start));
    QStringList keys;
    for (const QString &part : got.split(QStringLiteral(", ")))
        keys << keyOf(ids, part.toInt());
    QCOMPARE(keys.join(QStringLiteral(", ")), expected);
}

void TestBugFolders::deleteFolder_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QStringList>("bugsIn");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    using R = BugFolderTree::DeleteResult;
    const Layout project{{"P", "", ""}, {"A", "P", ""}, {"B", "P", ""}};
    QTest::newRow("empty category") << project << QStringList{} << "A" << int(R::Deleted) << QString();
    // An active child blocks deleting the project, and a warning with the children text is shown.
    QTest::newRow("project with an active category")
        << project << QStringList{} << "P" << int(R::HasActiveChildren) << BugFolderTree::HasChildrenText();
    // The bug sits in a deleted category, and a folder with only deleted children may be deleted.
    QTest::newRow("project with only deleted categories")
        << Layout{{"P", "", ""}, {"A", "P", "", "D"}, {"B", "P", "", "D"}} << QStringList{"A"} << "P"
        << int(R::Deleted) << QString();
    // The project holds a bug, yet the children check comes first and decides the result.
    QTest::newRow("children are checked before bugs")
        << project << QStringList{"P"} << "P" << int(R::HasActiveChildren) << BugFolderTree::HasChildrenText();
    QTest::newRow("category holding a bug")
        << project << QStringList{"A"} << "A" << int(R::HasBugs) << BugFolderTree::HasBugsText();
    // Only bugs in the target folder block it.
    QTest::newRow("bugs of a sibling do not count") << project << QStringList{"B"} << "A" << int(R::Deleted) << QString();
}

void TestBugFolders::deleteFolder()
{
    QFETCH(Layout, layout);
    QFETCH(QStringList, bugsIn);
    QFETCH(QString, target);
    QFETCH(int, result);
    QFETCH(QString, message);
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), layout);
    for (const QString &key : bugsIn) {
        // Each bug gets a current closed event, so a closed bug blocks deletion like an open one.
        const int bug = addBug(db.dm(), ids[key]);
        // A closed bug blocks the deletion as well.
        db.dm().RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current) "
                                         "values (%d, 1, 'Закрыт', '2026-03-01 10:00:00', 'Y')"),
                          bug);
    }
    const QString before = folderStatus(db.dm(), ids[target]);
    QCOMPARE(int(BugFolderTree::DeleteFolder(db.dm(), ids[target])), result);
    QCOMPARE(folderStatus(db.dm(), ids[target]),
             result == int(BugFolderTree::DeleteResult::Deleted) ? QStringLiteral("D") : before);
    QCOMPARE(db.ui.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(db.ui.messages.first().icon, UserInteraction::Warning);
}

void TestBugFolders::deleteCommand()
{
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}, {"A", "P", ""}});
    TBugFolderView view(db.dm());
    view.ReloadFolders();
    // The action is enabled even with no folder focused.
    QVERIFY(view.acDeleteFolder->isEnabled());

    // Nothing focused: nothing asked, nothing done.
    view.acDeleteFolder->trigger();
    QVERIFY(db.ui.messages.isEmpty());

    view.setFocusedFolder(ids["A"]);
    // The scripted user answers No to the question that follows.
    db.ui.buttonAnswers = {UserInteraction::No};
    view.acDeleteFolder->trigger();
    QCOMPARE(db.ui.texts(), QStringList{BugFolderTree::AskDeleteText()});
    QCOMPARE(folderStatus(db.dm(), ids["A"]), QStringLiteral("A"));
    QVERIFY(view.itemOf(ids["A"]));

    db.ui.messages.clear();
    db.ui.buttonAnswers = {UserInteraction::Yes};
    view.acDeleteFolder->trigger();
    QCOMPARE(folderStatus(db.dm(), ids["A"]), QStringLiteral("D"));
    // Deleted folders are not loaded, so after the reload there is no item for A.
    QVERIFY(!view.itemOf(ids["A"])); // reloaded
    QVERIFY(view.itemOf(ids["P"]));
}

void TestBugFolders::moveFolder_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("parentAfter");
    QTest::addColumn<QStringList>("messages");

    using R = BugFolderTree::MoveResult;
    const QString ask = BugFolderTree::AskMoveFolderText();
    const QString cycle = BugFolderTree::CycleText();
    QTest::newRow("to another project") << "A" << "Q" << int(UserInteraction::Yes) << int(R::Moved) << "Q"
                                        << QStringList{ask};
    QTest::newRow("answered No") << "A" << "Q" << int(UserInteraction::No) << int(R::Declined) << "P"
                                 << QStringList{ask};
    // A project may be moved under a category of another project, after one question.
    QTest::newRow("project under a category of another project")
        << "P" << "Q1" << int(UserInteraction::Yes) << int(R::Moved) << "Q1" << QStringList{ask};
    // Moving onto itself or below itself is refused with the cycle text, without asking. The
    // parent stays P, or 0 for the project.
    QTest::newRow("onto itself") << "A" << "A" << int(UserInteraction::Yes) << int(R::RefusedCycle) << "P"
                                 << QStringList{cycle};
    QTest::newRow("onto its child") << "P" << "A" << int(UserInteraction::Yes) << int(R::RefusedCycle) << ""
                                    << QStringList{cycle};
    QTest::newRow("onto a grandchild") << "P" << "A1" << int(UserInteraction::Yes) << int(R::RefusedCycle) << ""
                                       << QStringList{cycle};
    // The grandchild shows at the top level (its parent is deleted), yet it still lies
    // below the project in the stored hierarchy that the subtree ids follow.
    QTest::newRow("below through a deleted folder")
        << "P" << "D1" << int(UserInteraction::Yes) << int(R::RefusedCycle) << "" << QStringList{cycle};
}

void TestBugFolders::moveFolder()
{
    QFETCH(QString, moved);
    QFETCH(QString, target);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QString, parentAfter);
    QFETCH(QStringList, messages);
    TestDatabase db;
    // D is deleted, but D1 still has D as its stored parent.
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""},
                                           {"A", "P", ""},
                                           {"A1", "A", ""},
                                           {"D", "P", "", "D"},
                                           {"D1", "D", ""},
                                           {"Q", "", ""},
                                           {"Q1", "Q", ""}});
    // Exactly one scripted answer is given, for the move question.
    db.ui.buttonAnswers = {UserInteraction::Button(answer)};
    QCOMPARE(int(BugFolderTree::MoveFolder(db.dm(), ids[moved], target.isEmpty() ? 0 : ids[target])), result);
    QCOMPARE(parentOf(db.dm(), ids[moved]), parentAfter.isEmpty() ? 0 : ids[parentAfter]);
    QCOMPARE(db.ui.texts(), messages);
    // Whatever happened, the subtree ids still end.
    QVERIFY(!BugFolderTree::CollectFolderIds(db.dm(), ids[moved]).isEmpty());
}

void TestBugFolders::moveBug_data()
{
    // The text is pasted into the SQL as it is, so quoted values carry their quotes and null
    // stands bare.
    QTest::addColumn<QString>("noBugAdd"); // "null" for Null
    QTest::addColumn<bool>("withBug");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("messages");

    using R = BugFolderTree::MoveBugResult;
    const QString ask = BugFolderTree::AskMoveBugText();
    const int yes = UserInteraction::Yes;
    // The question comes first. Only after Yes is the no_bug_add flag of the target checked, and
    // the move refused with a second message.
    QTest::newRow("Y forbids") << "'Y'" << true << yes << int(R::NotAllowed) << false
                               << QStringList{ask, BugFolderTree::NoBugAddText()};
    QTest::newRow("empty allows") << "''" << true << yes << int(R::Moved) << true << QStringList{ask};
    QTest::newRow("Null allows") << "null" << true << yes << int(R::Moved) << true << QStringList{ask};
    QTest::newRow("N allows") << "'N'" << true << yes << int(R::Moved) << true << QStringList{ask};
    QTest::newRow("answered No") << "''" << true << int(UserInteraction::No) << int(R::Declined) << false
                                 << QStringList{ask};
    // With bug id 0 the question is still asked, and the result is NoBug.
    QTest::newRow("no current bug") << "'Y'" << false << yes << int(R::NoBug) << false << QStringList{ask};
}

void TestBugFolders::moveBug()
{
    QFETCH(QString, noBugAdd);
    QFETCH(bool, withBug);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(bool, moved);
    QFETCH(QStringList, messages);
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}, {"From", "P", ""}, {"To", "P", ""}});
    db.dm().RunSQL(Fmt(QStringLiteral("update bug_folders set no_bug_add = %s where folder_id = %d"), noBugAdd,
                       ids["To"]));
    const int bug = addBug(db.dm(), ids["From"]);
    db.ui.buttonAnswers = {UserInteraction::Button(answer)};
    QCOMPARE(int(BugFolderTree::MoveBugToFolder(db.dm(), withBug ? bug : 0, ids["To"])), result);
    QCOMPARE(bugFolder(db.dm(), bug), moved ? ids["To"] : ids["From"]);
    QCOMPARE(db.ui.texts(), messages);
    if (result == int(BugFolderTree::MoveBugResult::NotAllowed))
        QCOMPARE(db.ui.messages.last().icon, UserInteraction::Critical);
}

void TestBugFolders::moveBugToMissingFolder()
{
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}});
    const int bug = addBug(db.dm(), ids["P"]);
    try {
        // 4242 is not a folder id, so the single-record lookup throws and the bug stays where it
        // was.
        BugFolderTree::MoveBugToFolder(db.dm(), bug, 4242);
        QFAIL("a missing folder must end the drop");
    } catch (const TVelmoraException &e) {
        QCOMPARE(e.message(), QStringLiteral("Не нашел строго одну запись"));
    }
    QCOMPARE(bugFolder(db.dm(), bug), ids["P"]);
}

void TestBugFolders::editFolder_data()
{
    QTest::addColumn<QString>("parent"); // key, "" for none
    QTest::addColumn<QString>("folder"); // key, "" for a new folder
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("toggleExport");
    QTest::addColumn<bool>("toggleNoBugAdd");
    // The stored row after OK: caption|parent key|status|need_export|no_bug_add ("~" = Null).
    QTest::addColumn<QString>("row");

    // The caption is trimmed. A new folder's export box starts checked, so it stores Y, and an
    // untouched no_bug_add box stores Null.
    QTest::newRow("new project") << "" << "" << "Новая Категория" << "  Проект Гамма " << false << false
                                 << "Проект Гамма||A|Y|~";
    QTest::newRow("new category, no bugs allowed")
        << "P" << "" << "Новая Категория" << "Окна" << true << true << "Окна|P|A|N|Y";
    // The existing row has need_export and no_bug_add Null: untouched boxes leave them so.
    QTest::newRow("rename an existing category")
        << "P" << "A" << "Категория «Старое имя»" << "Новое имя" << false << false << "Новое имя|P|A|~|~";
    QTest::newRow("existing category, boxes changed")
        << "P" << "A" << "Категория «Старое имя»" << "Старое имя" << true << true << "Старое имя|P|A|Y|Y";
}

void TestBugFolders::editFolder()
{
    QFETCH(QString, parent);
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(bool, toggleExport);
    QFETCH(bool, toggleNoBugAdd);
    QFETCH(QString, row);
    TestDatabase db;
    TDM &dm = db.dm();
    Ids ids = insertLayout(dm, {{"P", "", ""}});
    // Inserted without need_export or no_bug_add, so both columns are Null.
    dm.RunSQLFmt(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (%d, 'Старое имя', "
                                "'A')"),
                 ids["P"]);
    ids.insert("A", dm.LastIdentity());
    const int before = folderCount(dm);

    // Parent 0 means no parent, and a folder id of -1 asks for a new folder.
    TEditProjectForm form(dm, parent.isEmpty() ? 0 : ids[parent], folder.isEmpty() ? -1 : ids[folder]);
    QCOMPARE(form.windowTitle(), title);
    auto *edCaption = form.findChild<QLineEdit *>("edCaption");
    auto *cbNeedExport = form.findChild<QCheckBox *>("cbNeedExport");
    auto *cbNoBugAdd = form.findChild<QCheckBox *>("cbNoBugAdd");
    QVERIFY(edCaption && cbNeedExport && cbNoBugAdd);
    // A new folder starts with export on.
    QCOMPARE(cbNeedExport->isChecked(), folder.isEmpty());
    edCaption->setText(name);
    if (toggleExport)
        cbNeedExport->toggle();
    if (toggleNoBugAdd)
        cbNoBugAdd->toggle();
    // Clicking OK is simulated by calling the handler directly; with a valid name it accepts the
    // dialog.
    form.btnOKClick();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(db.ui.messages.isEmpty());
    // Only a new folder adds a row; editing updates the existing one.
    QCOMPARE(folderCount(dm), before + (folder.isEmpty() ? 1 : 0));

    const int id = folder.isEmpty() ? dm.LastIdentity() : ids[folder];
    const QVariantList rec = dm.GetOneRecordFmt(
        QStringLiteral("select caption, parent_folder_id, status, need_export, no_bug_add from bug_folders where "
                       "folder_id = %d"),
        id);
    auto text = [](const QVariant &v) { return v.isNull() ? QStringLiteral("~") : v.toString(); };
    // The parent id is shown by its key, and parent 0 by an empty part.
    const QString got = QStringList{text(rec[0]), rec[1].toInt() ? keyOf(ids, rec[1].toInt()) : QString(),
                                    text(rec[2]), text(rec[3]), text(rec[4])}
                            .join(QLatin1Char('|'));
    QCOMPARE(got, row);
}

void TestBugFolders::blankNameKeepsDialogOpen()
{
    TestDatabase db;
    const int before = folderCount(db.dm());
    TEditProjectForm form(db.dm(), 0, -1);
    // Shown so that isVisible can prove the dialog stayed open.
    form.show();
    auto *edCaption = form.findChild<QLineEdit *>("edCaption");
    // A name of only spaces counts as empty.
    edCaption->setText(QStringLiteral("   "));
    form.btnOKClick();
    QVERIFY(form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Поле Название должно быть заполнено")});
    // The caption field gets focus, as recorded by the scripted user interface.
    QCOMPARE(db.ui.focused, QList<QObject *>{edCaption});
    QCOMPARE(folderCount(db.dm()), before);

    // Cancel writes nothing either.
    edCaption->setText(QStringLiteral("Имя"));
    form.btnCancelClick();
    QVERIFY(!form.isVisible());
    QCOMPARE(folderCount(db.dm()), before);
}

void TestBugFolders::dropFolderOnView_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("target"); // "" = an empty place
    QTest::addColumn<QString>("parentAfter");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("onto another project") << "A" << "Q" << "Q" << QStringList{BugFolderTree::AskMoveFolderText()};
    // P may not move below its own category. Its parent stays 0, and the cycle text is shown.
    QTest::newRow("onto its own category") << "P" << "A" << "" << QStringList{BugFolderTree::CycleText()};
    QTest::newRow("onto itself") << "A" << "A" << "P" << QStringList{BugFolderTree::CycleText()};
    // A drop on empty space asks nothing and moves nothing.
    QTest::newRow("not over a node") << "A" << "" << "P" << QStringList{};
}

void TestBugFolders::dropFolderOnView()
{
    QFETCH(QString, moved);
    QFETCH(QString, target);
    QFETCH(QString, parentAfter);
    QFETCH(QStringList, messages);
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}, {"A", "P", ""}, {"Q", "", ""}});
    DropTarget view(db.dm());
    // Sized and shown so that items get real positions for the drop point.
    view.resize(300, 400);
    view.show();
    view.ReloadFolders();
    view.setFocusedFolder(ids[moved]);
    // The folder id travels as decimal text in the folder mime type.
    dropOn(view, target.isEmpty() ? nullptr : view.itemOf(ids[target]), TBugFolderView::FolderMimeType(),
           QByteArray::number(ids[moved]));
    QCOMPARE(db.ui.texts(), messages);
    QCOMPARE(parentOf(db.dm(), ids[moved]), parentAfter.isEmpty() ? 0 : ids[parentAfter]);
    // A stored move shows at once: the moved folder hangs below its new parent.
    if (!parentAfter.isEmpty())
        QCOMPARE(view.itemOf(ids[moved])->parent(), view.itemOf(ids[parentAfter]));
}

void TestBugFolders::dropBugOnView_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("refreshes");

    QTest::newRow("allowed folder") << "To" << QByteArray() << true << 1;
    // A folder marked no_bug_add refuses the bug, and bugMoved is not emitted.
    QTest::newRow("folder refusing bugs") << "Closed" << QByteArray() << false << 0;
    // Not a whole number: no bug, but the list is refreshed as for bug 0.
    QTest::newRow("no bug id") << "To" << QByteArray("abc") << false << 1;
}

void TestBugFolders::dropBugOnView()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, data);
    QFETCH(bool, moved);
    QFETCH(int, refreshes);
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}, {"From", "P", ""}, {"To", "P", ""}, {"Closed", "P", ""}});
    db.dm().RunSQLFmt(QStringLiteral("update bug_folders set no_bug_add = 'Y' where folder_id = %d"), ids["Closed"]);
    const int bug = addBug(db.dm(), ids["From"]);
    DropTarget view(db.dm());
    view.resize(300, 400);
    view.show();
    view.ReloadFolders();
    QSignalSpy spy(&view, &TBugFolderView::bugMoved);
    dropOn(view, view.itemOf(ids[target]), TBugFolderView::BugMimeType(),
           data.isEmpty() ? QByteArray::number(bug) : data);
    QCOMPARE(bugFolder(db.dm(), bug), moved ? ids[target] : ids["From"]);
    QCOMPARE(spy.size(), refreshes);
    if (refreshes) {
        // bugMoved carries the bug id (0 when the data was not a number) and the target folder id.
        QCOMPARE(spy.first().at(0).toInt(), data.isEmpty() ? bug : 0);
        QCOMPARE(spy.first().at(1).toInt(), ids[target]);
    }
}

void TestBugFolders::commands()
{
    TestDatabase db;
    TBugFolderView view(db.dm());
    QList<QPair<int, int>> edits;
    // Replaces the dialog with a recorder of (parent id, folder id) pairs. Returning true makes
    // the view treat each edit as accepted.
    view.editFolder = [&](int parentId, int folderId) {
        edits.append({parentId, folderId});
        return true;
    };
    view.ReloadFolders();
    QCOMPARE(view.acNewFolder->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(view.acRenameItem->shortcut(), QKeySequence(Qt::Key_F2));
    QCOMPARE(view.acDeleteFolder->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));

    // An empty tree: "Категория" makes a top-level folder, like "Проект".
    QVERIFY(view.acNewProject->isEnabled());
    QVERIFY(view.acNewFolder->isEnabled());
    QVERIFY(!view.acRenameItem->isEnabled());
    view.acNewFolder->trigger();
    // In an empty tree the new folder has parent 0 and folder id -1.
    QCOMPARE(edits, (QList<QPair<int, int>>{{0, -1}}));

    // Without focus "Изменить" warns (called directly: the action is disabled).
    const Ids ids = insertLayout(db.dm(), {{"Б", "", ""}, {"А", "", ""}, {"А1", "А", ""}});
    view.ReloadFolders();
    QCOMPARE(view.focusedFolderId(), 0);
    QVERIFY(!view.acRenameItem->isEnabled());
    QVERIFY(!view.acNewFolder->isEnabled());
    // Called directly, because the disabled action cannot be triggered.
    view.RenameItem();
    QCOMPARE(db.ui.texts(), QStringList{BugFolderTree::NoFolderText()});

    // "Категория" with nodes but no focus takes the first project as parent.
    edits.clear();
    view.NewFolder();
    // With no focus, the first project in caption order, А, becomes the parent.
    QCOMPARE(edits, (QList<QPair<int, int>>{{ids["А"], -1}}));
    QCOMPARE(view.focusedFolderId(), ids["А"]); // kept through the reload

    QSignalSpy focusSpy(&view, &TBugFolderView::focusedFolderChanged);
    view.setFocusedFolder(ids["А1"]);
    QCOMPARE(focusSpy.size(), 1);
    QCOMPARE(focusSpy.first().at(0).toInt(), ids["А1"]);
    QVERIFY(view.acRenameItem->isEnabled());
    QVERIFY(view.acNewFolder->isEnabled());
    edits.clear();
    view.acRenameItem->trigger();
    view.acNewProject->trigger();
    // Rename passes the focused folder with its parent. A new project always passes (0, -1),
    // whatever is focused.
    QCOMPARE(edits, (QList<QPair<int, int>>{{ids["А"], ids["А1"]}, {0, -1}}));
}

void TestBugFolders::marker()
{
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}, {"A", "P", ""}, {"B", "P", ""}});
    TBugFolderView view(db.dm());
    view.ReloadFolders();
    view.setMarkerFolder(ids["A"]);
    QCOMPARE(view.markerFolderId(), ids["A"]);
    // The marked folder gets an icon; the next marker takes it away from the previous one.
    QVERIFY(!view.itemOf(ids["A"])->icon(0).isNull());
    view.setMarkerFolder(ids["B"]);
    QVERIFY(view.itemOf(ids["A"])->icon(0).isNull());
    QVERIFY(!view.itemOf(ids["B"])->icon(0).isNull());
    // A folder not in the tree clears the marker.
    view.setMarkerFolder(4242);
    QCOMPARE(view.markerFolderId(), 0);
    QVERIFY(view.itemOf(ids["B"])->icon(0).isNull());
    view.setMarkerFolder(ids["B"]);
    // A reload clears the marker and its icon.
    view.ReloadFolders();
    QCOMPARE(view.markerFolderId(), 0);
    QVERIFY(view.itemOf(ids["B"])->icon(0).isNull());
}

void TestBugFolders::failedReloadKeepsTheTree()
{
    TestDatabase db;
    const Ids ids = insertLayout(db.dm(), {{"P", "", ""}, {"A", "P", ""}, {"B", "P", ""}, {"Q", "", ""}});
    TBugFolderView view(db.dm());
    view.ReloadFolders();
    view.setFocusedFolder(ids["B"]);
    view.setMarkerFolder(ids["A"]);
    QCOMPARE(view.topLevelItemCount(), 2);

    // The folder statement fails (a lost table stands for a lost connection).
    SqliteNative::run(db.connection(), QStringLiteral("alter table bug_folders rename to bug_folders_away"));
    // Reloading throws DbError, and the items, focus, marker, folder nodes and actions stay as
    // before the failed load.
    QVERIFY_THROWS_EXCEPTION(DbError, view.ReloadFolders());
    QCOMPARE(view.topLevelItemCount(), 2);
    QCOMPARE(view.itemOf(ids["P"])->childCount(), 2);
    QCOMPARE(view.focusedFolderId(), ids["B"]);
    QCOMPARE(view.markerFolderId(), ids["A"]);
    QVERIFY(view.folders().node(ids["Q"]));
    QVERIFY(view.acRenameItem->isEnabled());

    // Once the statement works again the tree is rebuilt as usual.
    SqliteNative::run(db.connection(), QStringLiteral("alter table bug_folders_away rename to bug_folders"));
    view.ReloadFolders();
    QCOMPARE(view.topLevelItemCount(), 2);
    QCOMPARE(view.focusedFolderId(), ids["B"]);
}

QTEST_MAIN(TestBugFolders)
#include "tst_bug_folders.moc"
