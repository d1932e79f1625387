// What only the bug list window does: building the list when shown and after the
// folder settles, the status commands following the current row, a status change
// through the dialog keeping the row, the refusals, the quick search.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_folder_view.h"
#include "bugs/bug_list_window.h"
#include "bugs/bug_workflow.h"
#include "bugs/status_description_form.h"
#include "bugs/bug_list_statement.h"
#include "schema/sqlite_native.h"
#include "widgets/data_grid.h"
#include "widgets/data_grid_column_chooser.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidgetItem>
#include <QtTest>

namespace {

// Builds one test world for a bug list window. It adds six bugs across the fixture's folders,
// remembers the project as the active node, and creates the window with its layout file inside a
// temporary dir. It can pre-write that layout file, then shows the list. Members are constructed
// in declaration order, and the constructor body runs after all of them, so the bugs and the
// active node exist before the window does.
struct Scene
{
    // Declared first because the initializer of f reads db.dm(), and members are built in
    // declaration order.
    TestDatabase db;
    BugFixture f{db.dm()};
    // Ids of the six bugs, filled in by the constructor body; each is zero until then.
    int created = 0, installed = 0, closed = 0, reportBug = 0, oldBug = 0, tracker = 0;
    QTemporaryDir dir;
    // Held by pointer so the window is created only after the bugs and active node exist. Declared
    // last, so it is destroyed before dir and db.
    std::unique_ptr<TfrmMain> w;

    // layoutFile: the bytes of a column layout file already there when the window is
    // first shown (none when empty).
    explicit Scene(const QByteArray &layoutFile = {})
    {
        // No status argument, so the bug keeps the fixture's default status; later checks see it
        // as "Создан".
        created = f.addBug(f.windows, QStringLiteral("Кнопка не нажимается"));
        installed = f.addBug(f.windows, QStringLiteral("Меню мигает"), QStringLiteral("Установлен"));
        closed = f.addBug(f.windows, QStringLiteral("Опечатка"), QStringLiteral("Закрыт"));
        reportBug = f.addBug(f.reports, QStringLiteral("Поля отчёта"), QStringLiteral("Передан"));
        oldBug = f.addBug(f.deletedChild, QStringLiteral("Старая печать"), QStringLiteral("Снят"));
        tracker = f.addBug(f.otherProject, QStringLiteral("Из трекера"), QStringLiteral("Передан"), 0,
                           QStringLiteral("WKP00000123"));
        // The remembered folder makes the first show focus the project. Five bugs are listed
        // there; tracker lives in otherProject and stays out.
        db.dm().WriteActiveNode(QString::number(f.project));
        w = std::make_unique<TfrmMain>(db.dm());
        // The layout file name is set before ShowBugList so that the first show reads and writes
        // layout inside the temporary dir.
        w->grid()->setLayoutFileName(layoutPath());
        // The file is written before the first show so that the window finds it already there.
        if (!layoutFile.isEmpty()) {
            QFile file(layoutPath());
            if (file.open(QIODevice::WriteOnly))
                file.write(layoutFile);
        }
        // Shown last, once the bugs, the active node and any layout file are in place.
        w->ShowBugList(0, 0);
    }

    QString layoutPath() const { return dir.filePath(QStringLiteral("bugs.grd")); }

    // Scans the loaded dataset rows for the bug id. Returns -1 when the bug is not loaded, for
    // example tracker while the project is focused.
    int rowOf(int bug) const
    {
        const ClientDataSet &q = w->bugs();
        for (int r = 0; r < q.rowCount(); ++r)
            if (q.value(r, QStringLiteral("bug_id")).toInt() == bug)
                return r;
        return -1;
    }
    // Reads the dataset at the grid's current row, so it assumes grid row and dataset row indexes
    // line up.
    QString currentText(const char *column) const
    {
        return w->bugs().value(w->grid()->currentRow(), QString::fromLatin1(column)).toString();
    }
    // Keeps the order of statusActions, so tests compare ordered lists of captions.
    QStringList enabledCommands() const
    {
        QStringList e;
        for (QAction *a : w->statusActions())
            if (a->isEnabled())
                e << a->text();
        return e;
    }
    // Returns nullptr when no caption matches; callers dereference the result directly.
    QAction *command(const QString &caption) const
    {
        for (QAction *a : w->statusActions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }
    // Counts every stored event of the bug. Tests compare it before and after a command to prove
    // exactly one new row or none.
    int eventCount(int bug)
    {
        return db.dm().GetOneValueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug).toInt();
    }
};

} // namespace

class TstBugListWindow : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths lookups to test locations, so the window's settings stay
    // apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void showingBuildsTheList();
    void firstShowWithoutARememberedFolder();
    void rebuildWaitsForTheFolderToSettle();
    void statusCommandsFollowTheRow_data();
    void statusCommandsFollowTheRow();
    void statusChangeKeepsTheRow();
    void forbiddenCommandFromThePopupIsRefused();
    void emptyListHasNoBugToChange();
    void duplicateNumberIsRefusedInTheDialog();
    void quickSearch_data();
    void quickSearch();
    void staleListDoesNotLetAForbiddenChangeThrough();
    void failedListStatementLeavesNoCurrentBug();
    void countFollowsTheFilterRow();
    void unlistedColumnsAreHiddenByDefault_data();
    void unlistedColumnsAreHiddenByDefault();
    void chosenUnlistedColumnStaysShown();
};

namespace {

// The columns expected visible, in shown order, when no layout chooses otherwise. They are
// compared lower-cased.
const QStringList kDefaultColumns{"bug_id",        "version",        "caption",     "status",    "date_event",
                                  "priority_dev",  "priority_test",  "tester_name", "developer_name",
                                  "user_name",     "external_id",    "severity",    "description_eng"};
// Columns the list loads but hides by default; the tests check they exist, are hidden and are
// offered unticked in the chooser.
const QStringList kRawColumns{"severity_id", "change_date",  "test_step_id",    "rel_bug_id",
                              "external_date", "external_id2", "has_unread_notes"};

// Lower-cases every name so comparisons ignore the case the grid reports; the hand-written layout
// below uses BUG_ID.
QStringList lowered(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << n.toLower();
    return out;
}

} // namespace

void TstBugListWindow::showingBuildsTheList()
{
    Scene s;
    QCOMPARE(s.w->folderView()->focusedFolderId(), s.f.project);
    // Five rows: all six bugs except tracker, whose folder is outside the project.
    QCOMPARE(s.w->grid()->dataModel()->rowCount(), 5);
    // The label's word follows the count: 5 takes "записей".
    QCOMPARE(s.w->recordCountLabel()->text(), QStringLiteral("Всего 5 записей"));
    QVERIFY(!s.w->findChild<QWidget *>(QStringLiteral("pnlFolders"))->isHidden());
    // The captions of the list and the hidden service columns.
    QCOMPARE(s.w->grid()->columnCaption(QStringLiteral("user_name")), QStringLiteral("Изменил состояние"));
    QVERIFY(s.w->grid()->isColumnVisible(QStringLiteral("description_eng")));
    // folder_id is loaded but hidden; currentText("folder_id") below still reads it from the
    // dataset.
    QVERIFY(!s.w->grid()->isColumnVisible(QStringLiteral("folder_id")));
    QVERIFY(!s.w->grid()->isColumnVisible(QStringLiteral("npp")));
    // The current bug's history is shown.
    const QString history = s.w->historyPane()->toPlainText();
    QVERIFY2(history.contains(s.currentText("caption")), qPrintable(history));
    QVERIFY(s.db.ui.messages.isEmpty());
    // The current bug's folder keeps its marker when the tree is rebuilt.
    const int folder = s.currentText("folder_id").toInt();
    QCOMPARE(s.w->folderView()->markerFolderId(), folder);
    // Rebuilding the tree must not lose the marker on the current bug's folder.
    s.w->folderView()->ReloadFolders();
    QCOMPARE(s.w->folderView()->markerFolderId(), folder);
}

void TstBugListWindow::firstShowWithoutARememberedFolder()
{
    // No WriteActiveNode call here, so the window starts without a remembered folder.
    TestDatabase db;
    BugFixture f{db.dm()};
    f.addBug(f.windows, QStringLiteral("Кнопка не нажимается"));
    QTemporaryDir dir;
    TfrmMain w(db.dm());
    w.grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
    w.ShowBugList(0, 0);
    // The first project in the tree is shown instead of an empty list.
    QTreeWidgetItem *first = w.folderView()->topLevelItem(0);
    QVERIFY(first);
    // The focused id must equal the id the tree keeps in the first top-level item's UserRole.
    QCOMPARE(w.folderView()->focusedFolderId(), first->data(0, Qt::UserRole).toInt());
    // Columns prove a list statement ran and was not skipped.
    QVERIFY(w.grid()->dataModel()->columnCount() > 0);
    QVERIFY(db.ui.messages.isEmpty());
}

void TstBugListWindow::rebuildWaitsForTheFolderToSettle()
{
    Scene s;
    const QString first = s.w->lastStatement();
    s.w->folderView()->setFocusedFolder(s.f.windows);
    s.w->folderView()->setFocusedFolder(s.f.reports);
    // Two quick focus changes leave the statement untouched: nothing is rebuilt at once, only the
    // timer is started.
    QCOMPARE(s.w->lastStatement(), first);
    QVERIFY(s.w->rebuildTimer().isActive());
    // Polls for up to 3000 ms. Only the last focus counts: reports holds reportBug and its deleted
    // child holds oldBug, giving 2 rows.
    QTRY_COMPARE_WITH_TIMEOUT(s.w->grid()->dataModel()->rowCount(), 2, 3000);
    // The statement covers the focused folder together with its sub-folder, the deleted one
    // included.
    QVERIFY(s.w->lastStatement().contains(QStringLiteral(" where bl.folder_id in (%1, %2) ").arg(s.f.reports).arg(s.f.deletedChild)));
    // 2 takes "записи", unlike 5 and 0.
    QCOMPARE(s.w->recordCountLabel()->text(), QStringLiteral("Всего 2 записи"));
}

void TstBugListWindow::statusCommandsFollowTheRow_data()
{
    QTest::addColumn<QString>("bug");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("marked"); // the bug's folder is in the tree and gets the marker
    // Each row gives the bug tag, the commands expected enabled in statusActions order, and
    // whether a tree node carries the marker.
    QTest::newRow("created") << "created" << QStringList{"Снят", "Передан", "Дубль"} << true;
    QTest::newRow("installed") << "installed" << QStringList{"Передан", "Закрыт"} << true;
    QTest::newRow("closed") << "closed" << QStringList{"Передан"} << true;
    // A deleted folder is not in the tree: no node carries the marker.
    QTest::newRow("in a deleted sub-category") << "old" << QStringList{"Передан"} << false;
}

void TstBugListWindow::statusCommandsFollowTheRow()
{
    QFETCH(QString, bug);
    QFETCH(QStringList, enabled);
    QFETCH(bool, marked);
    Scene s;
    // Maps the row's tag to a bug id; any other tag, here only "old", selects oldBug.
    const int id = bug == QLatin1String("created") ? s.created
        : bug == QLatin1String("installed")        ? s.installed
        : bug == QLatin1String("closed")           ? s.closed
                                                   : s.oldBug;
    // Start from another row so the move is a real change.
    const int other = id == s.created ? s.installed : s.created;
    // setCurrentRow returns whether the move succeeded, so a -1 from rowOf fails here.
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(other)));
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(id)));
    QCOMPARE(s.enabledCommands(), enabled);
    // Disabled commands stay visible; only their enabled state follows the row.
    for (QAction *a : s.w->statusActions())
        QVERIFY(a->isVisible());
    // Zero means no marker, which is expected when the bug's folder is deleted and missing from
    // the tree.
    QCOMPARE(s.w->folderView()->markerFolderId(),
             marked ? s.w->bugs().value(s.rowOf(id), QStringLiteral("folder_id")).toInt() : 0);
    QVERIFY(s.w->historyPane()->toPlainText().contains(s.currentText("caption")));
}

void TstBugListWindow::statusChangeKeepsTheRow()
{
    Scene s;
    // Typed in the editor with its bare line feeds; stored with CR LF.
    QString typed = QStringLiteral("It's fixed in O'Brien's build\nsecond line");
    // Stands in for the modal dialog. It builds the real form, fills the description, presses OK
    // in code and reports whether the form accepted.
    s.w->statusDialog = [&](int bugId, const QString &shownStatus, const QString &newStatus) {
        TfrmStatusDescription dialog(s.db.dm(), bugId, shownStatus, newStatus, s.w.get());
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("memDescription"))->setPlainText(typed);
        dialog.btnOKClick();
        return dialog.result() == QDialog::Accepted;
    };
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(s.installed)));
    const int before = s.eventCount(s.installed);
    // "Закрыт" is among the commands enabled for an installed bug.
    s.command(QStringLiteral("Закрыт"))->trigger();

    // Exactly one event is written for the change.
    QCOMPARE(s.eventCount(s.installed), before + 1);
    // After the list is rebuilt, the grid is still on the same bug.
    QCOMPARE(s.w->bugs().value(s.w->grid()->currentRow(), QStringLiteral("bug_id")).toInt(), s.installed);
    QCOMPARE(s.currentText("status"), QStringLiteral("Закрыт"));
    QCOMPARE(s.currentText("user_name"), s.db.dm().CurrentUserName());
    // The single quotes in the typed text come back unchanged, and the line feed is stored as CR
    // LF.
    QCOMPARE(s.currentText("description"), QStringLiteral("It's fixed in O'Brien's build\r\nsecond line"));
    // Once closed, only "Передан" is offered, as in the "closed" data row.
    QCOMPARE(s.enabledCommands(), QStringList{"Передан"});
    // Newest first: the new event heads the history.
    const QString history = s.w->historyPane()->toPlainText();
    // The first line of the history holds the new status, set off by tabs.
    QVERIFY2(history.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("\tЗакрыт\t")), qPrintable(history));
    QVERIFY2(history.contains(QStringLiteral("It's fixed in O'Brien's build\nsecond line\n")), qPrintable(history));
    QVERIFY(!history.contains(QLatin1Char('\r')));
    QVERIFY(s.db.ui.messages.isEmpty());
}

void TstBugListWindow::forbiddenCommandFromThePopupIsRefused()
{
    Scene s;
    bool dialogShown = false;
    // The stub records the call and returns true, as if the dialog had been accepted.
    s.w->statusDialog = [&](int, const QString &, const QString &) { return dialogShown = true; };
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(s.created)));
    QMenu *menu = s.w->grid()->popupMenu();
    // Signalled twice to prove the status items are added only once.
    emit menu->aboutToShow();
    emit menu->aboutToShow(); // the items are added once
    // The popup copy of a command is found by the command's objectName with "_menu" appended.
    QAction *item = menu->findChild<QAction *>(s.command(QStringLiteral("Отменим?"))->objectName() + QStringLiteral("_menu"));
    QVERIFY(item);
    // The count stays at the fixed entries plus one copy of each status command, so the second
    // aboutToShow added nothing.
    QCOMPARE(menu->actions().size(), 3 + 1 + s.w->statusActions().size());
    // The menu copy is enabled even though the command itself is not; the refusal must happen when
    // it is triggered.
    QVERIFY(item->isEnabled());
    QVERIFY(!s.command(QStringLiteral("Отменим?"))->isEnabled());
    const int before = s.eventCount(s.created);
    item->trigger();
    QVERIFY(!dialogShown);
    // Exactly one message is shown, the workflow's refusal, and the dialog is never reached.
    QCOMPARE(s.db.ui.texts(), QStringList{BugWorkflow::RefusedText()});
    QCOMPARE(s.eventCount(s.created), before);

    // An allowed one from the menu reaches the dialog.
    menu->findChild<QAction *>(s.command(QStringLiteral("Снят"))->objectName() + QStringLiteral("_menu"))->trigger();
    QVERIFY(dialogShown);
}

void TstBugListWindow::emptyListHasNoBugToChange()
{
    Scene s;
    // Moving tracker away from otherProject after focusing there leaves that folder empty once the
    // list is refreshed.
    s.w->folderView()->setFocusedFolder(s.f.otherProject);
    s.db.dm().RunSQLFmt(QStringLiteral("update bugs set folder_id = %d where bug_id = %d"), s.f.windows, s.tracker);
    // Rebuilt directly, without waiting for the rebuild timer.
    s.w->RefreshBugList();
    QCOMPARE(s.w->recordCountLabel()->text(), QStringLiteral("Всего 0 записей"));
    QVERIFY(s.w->historyPane()->toPlainText().isEmpty());
    QVERIFY(s.enabledCommands().isEmpty());
    QCOMPARE(s.w->folderView()->markerFolderId(), 0);
    // Called directly with the action, which bypasses its disabled state; the window must still
    // report that there is no bug.
    s.w->acInWorkExecute(s.command(QStringLiteral("Передан")));
    QCOMPARE(s.db.ui.texts(), QStringList{BugWorkflow::NoBugText()});
}

void TstBugListWindow::duplicateNumberIsRefusedInTheDialog()
{
    Scene s;
    // Built without a parent and without showing it, so btnOKClick can be driven from the test.
    TfrmStatusDescription dialog(s.db.dm(), s.created, QStringLiteral("Создан"), QStringLiteral("Дубль"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Введите комментарий, если хотите, конечно"));
    auto *dup = dialog.findChild<QLineEdit *>(QStringLiteral("edRelBugId"));
    // A number followed by more text is not a whole integer; it must be refused before anything is
    // stored.
    dup->setText(QStringLiteral("12; delete from bugs"));
    const int before = s.eventCount(s.created);
    dialog.btnOKClick();
    // A result of 0 is QDialog::Rejected: the dialog stayed open.
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(s.db.ui.texts(), QStringList{BugStatusChange::DuplicateRefusedText()});
    // After the refusal, focus is moved back to the duplicate field.
    QCOMPARE(s.db.ui.focused, QList<QObject *>{dup});
    QCOMPARE(s.eventCount(s.created), before);

    // The id of an existing bug is accepted and stored as rel_bug_id of the changed bug.
    dup->setText(QString::number(s.closed));
    dialog.btnOKClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(s.eventCount(s.created), before + 1);
    QCOMPARE(s.db.dm().GetOneValueFmt(QStringLiteral("select rel_bug_id from bugs where bug_id = %d"), s.created).toInt(),
             s.closed);
}

void TstBugListWindow::quickSearch_data()
{
    QTest::addColumn<QString>("text");
    // The message is empty when the bug is found, and "-" marks that nothing at all may happen.
    QTest::addColumn<QString>("message"); // empty: found
    QTest::newRow("not a number") << "12б" << "«12б» не является номером ошибки: введите целое число";
    QTest::newRow("unknown external id") << "124" << "Не удалось найти ошибку 124";
    QTest::newRow("unknown bug id") << "50007" << "Не удалось найти ошибку 50007";
    // "123" finds tracker through its external id even though tracker sits outside the focused
    // project; "124" finds nothing.
    QTest::newRow("external id in another project") << "123" << "";
    QTest::newRow("empty box does nothing") << "  " << "-";
}

void TstBugListWindow::quickSearch()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    Scene s;
    // Starts on a known row so that a failed search can be shown to leave the project focused.
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(s.closed)));
    const QString before = s.w->lastStatement();
    s.w->findEdit()->setText(text);
    s.w->FindBug();
    // A box holding only blanks shows no message and runs no statement.
    if (message == QLatin1String("-")) {
        QVERIFY(s.db.ui.messages.isEmpty());
        QCOMPARE(s.w->lastStatement(), before);
    } else if (!message.isEmpty()) {
        QCOMPARE(s.db.ui.texts(), QStringList{message});
        QCOMPARE(s.w->folderView()->focusedFolderId(), s.f.project);
    } else {
        QVERIFY(s.db.ui.messages.isEmpty());
        // A found bug moves the focus to its project and selects its row.
        QCOMPARE(s.w->folderView()->focusedFolderId(), s.f.otherProject);
        QCOMPARE(s.w->bugs().value(s.w->grid()->currentRow(), QStringLiteral("bug_id")).toInt(), s.tracker);
        // The jump rebuilds at once, leaving no rebuild queued and no filter applied.
        QVERIFY(!s.w->rebuildTimer().isActive());
        QVERIFY(!s.w->filterApplied());
    }
}

void TstBugListWindow::staleListDoesNotLetAForbiddenChangeThrough()
{
    Scene s;
    // Presses OK with no description, so the only thing that can stop the change is the status
    // check.
    s.w->statusDialog = [&](int bugId, const QString &shownStatus, const QString &newStatus) {
        TfrmStatusDescription dialog(s.db.dm(), bugId, shownStatus, newStatus, s.w.get());
        dialog.btnOKClick();
        return dialog.result() == QDialog::Accepted;
    };
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(s.created)));
    QVERIFY(s.command(QStringLiteral("Снят"))->isEnabled());
    // Another user hands the bug over; this list still shows it as created, from
    // where "Снят" is allowed, but from "Передан" it is not.
    s.db.dm().RunSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), s.created);
    // The earlier events are no longer current, so this one becomes the bug's state. The window is
    // not reread and still shows "Создан".
    s.f.addEvent(s.created, s.f.developer, QStringLiteral("Передан"), QStringLiteral("2026-03-04 08:00:00"), true, {});
    QCOMPARE(s.currentText("status"), QStringLiteral("Создан"));
    const int before = s.eventCount(s.created);

    // "Снят" is allowed from the shown status but not from the stored one, so the change must be
    // refused.
    s.command(QStringLiteral("Снят"))->trigger();
    QCOMPARE(s.eventCount(s.created), before);
    // The message names both the status the list showed and the status found in the database.
    QCOMPARE(s.db.ui.texts(),
             QStringList{BugStatusChange::StatusChangedText(QStringLiteral("Создан"), QStringLiteral("Передан"))});
    // The list was read again and shows where the bug is now.
    QCOMPARE(s.currentText("bug_id").toInt(), s.created);
    QCOMPARE(s.currentText("status"), QStringLiteral("Передан"));
    // From "Передан", only "Закрыт" is offered.
    QCOMPARE(s.enabledCommands(), QStringList{"Закрыт"});
}

void TstBugListWindow::failedListStatementLeavesNoCurrentBug()
{
    Scene s;
    QVERIFY(s.w->grid()->setCurrentRow(s.rowOf(s.installed)));
    QVERIFY(!s.enabledCommands().isEmpty());
    QCOMPARE(s.w->folderView()->markerFolderId(), s.f.windows);
    // The list statement now fails (its unread-notes column reads a lost table).
    SqliteNative::run(s.db.connection(), QStringLiteral("alter table bug_notes rename to bug_notes_away"));
    s.w->RefreshCommand();
    // The failure is reported once, as a critical message.
    QCOMPARE(s.db.ui.messages.size(), 1);
    QCOMPARE(s.db.ui.messages.first().icon, UserInteraction::Critical);
    // The dataset is left inactive, so no row can be current and every status command is disabled.
    QVERIFY(!s.w->bugs().isActive());
    QVERIFY(s.enabledCommands().isEmpty());
    for (QAction *a : s.w->statusActions())
        QVERIFY(a->isVisible());
    QCOMPARE(s.w->folderView()->markerFolderId(), 0);
    // The tree node of the folder that held the marker loses its icon.
    QVERIFY(s.w->folderView()->itemOf(s.f.windows)->icon(0).isNull());
    QVERIFY(s.w->recordCountLabel()->text().isEmpty());
    QVERIFY(s.w->historyPane()->toPlainText().isEmpty());
    // A command given now has no bug to work on.
    s.w->acInWorkExecute(s.command(QStringLiteral("Передан")));
    QCOMPARE(s.db.ui.texts().last(), BugWorkflow::NoBugText());
}

void TstBugListWindow::countFollowsTheFilterRow()
{
    Scene s;
    QLabel *count = s.w->recordCountLabel();
    QCOMPARE(count->text(), QStringLiteral("Всего 5 записей"));
    // "МЕНЮ" in upper case matches "Меню мигает", so the filter ignores case and leaves 1 row.
    s.w->grid()->setFilterText(QStringLiteral("caption"), QStringLiteral("МЕНЮ"));
    QCOMPARE(s.w->grid()->shownRowCount(), 1);
    QCOMPARE(count->text(), QStringLiteral("Всего 5 записей, показано: 1"));
    // A single letter matches several captions; the label reports whatever count the grid shows.
    s.w->grid()->setFilterText(QStringLiteral("caption"), QStringLiteral("о"));
    QCOMPARE(count->text(), QStringLiteral("Всего 5 записей, показано: %1").arg(s.w->grid()->shownRowCount()));
    QVERIFY(s.w->grid()->shownRowCount() < 5);
    // The filter row outlives a rebuild, and so does the narrowed count.
    s.w->grid()->setFilterText(QStringLiteral("caption"), QStringLiteral("нет такого"));
    // The filter text survives the rebuild, and the narrowed count, 0, is shown again.
    s.w->RefreshBugList();
    QCOMPARE(count->text(), QStringLiteral("Всего 5 записей, показано: 0"));
    s.w->grid()->clearFilters();
    QCOMPARE(count->text(), QStringLiteral("Всего 5 записей"));
    // A narrowed count still says the loaded total with its word.
    QCOMPARE(BugListStatement::RecordCountText(21, 2), QStringLiteral("Всего 21 запись, показано: 2"));
}

void TstBugListWindow::unlistedColumnsAreHiddenByDefault_data()
{
    QTest::addColumn<QByteArray>("layoutFile");
    QTest::addColumn<QStringList>("visible"); // in shown order, lower case
    // With no layout file, the default columns are shown in their default order.
    QTest::newRow("no layout file yet") << QByteArray() << kDefaultColumns;
    // Written by an earlier version on closing: every column shown. The raw ones are
    // hidden once; the rest of the arrangement (order, a hidden listed column) stays.
    QByteArray earlier = "velmora-grid-layout 1\n";
    QStringList arranged = kDefaultColumns;
    // Moves caption from index 2 to the front.
    arranged.move(2, 0); // caption first
    for (const QString &c : arranged)
        earlier += "column=" + c.toUtf8() + ";80;" + (c == QLatin1String("version") ? "0" : "1") + "\n";
    for (const QString &c : kRawColumns)
        earlier += "column=" + c.toUtf8() + ";70;1\n";
    // The expected visible columns are the arranged order without version, which the file hid.
    arranged.removeAll(QStringLiteral("version"));
    QTest::newRow("layout of an earlier version showing them") << earlier << arranged;
    // Names in another case and CR LF line ends must still load. BUG_ID stays shown, Severity_ID
    // stays hidden, and the result matches the defaults.
    QTest::newRow("layout file written by hand with CR LF and another case")
        << QByteArray("velmora-grid-layout 1\r\ncolumn=BUG_ID;60;1\r\ncolumn=Severity_ID;60;1\r\n") << kDefaultColumns;
}

void TstBugListWindow::unlistedColumnsAreHiddenByDefault()
{
    QFETCH(QByteArray, layoutFile);
    QFETCH(QStringList, visible);
    // The given bytes are written as the layout file before the window is first shown.
    Scene s(layoutFile);
    TDataGrid *g = s.w->grid();
    QCOMPARE(lowered(g->visibleColumns()), visible);
    for (const QString &c : kRawColumns) {
        QVERIFY2(g->hasColumn(c), qPrintable(c));
        QVERIFY2(!g->isColumnVisible(c), qPrintable(c));
    }
    // They are offered in the column chooser, unticked.
    g->showColumnChooser();
    auto *list = g->columnChooser()->findChild<QListWidget *>(QStringLiteral("lbxColumns"));
    QVERIFY(list);
    QStringList offered, ticked;
    for (int i = 0; i < list->count(); ++i) {
        offered << list->item(i)->text().toLower();
        if (list->item(i)->checkState() == Qt::Checked)
            ticked << list->item(i)->text().toLower();
    }
    for (const QString &c : kRawColumns)
        QVERIFY2(offered.contains(c) && !ticked.contains(c), qPrintable(c));
    // A rebuild keeps them hidden.
    s.w->RefreshBugList();
    QCOMPARE(lowered(g->visibleColumns()), visible);
}

void TstBugListWindow::chosenUnlistedColumnStaysShown()
{
    // Kept outside the Scene so that the written file outlives the first Scene's own temporary
    // dir.
    QTemporaryDir keep;
    const QString file = keep.filePath(QStringLiteral("kept.grd"));
    {
        Scene s;
        // Redirected to the kept path so that closing the window writes there.
        s.w->grid()->setLayoutFileName(file);
        QVERIFY(s.w->grid()->setColumnVisible(QStringLiteral("has_unread_notes"), true));
        s.w->close(); // writes the layout file
    }
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The next window (the next program run) shows what the user chose, and only that.
    Scene again(bytes);
    QStringList expected = kDefaultColumns;
    // The chosen raw column follows the defaults at the end of the order.
    expected << QStringLiteral("has_unread_notes");
    QCOMPARE(lowered(again.w->grid()->visibleColumns()), expected);
    again.w->RefreshBugList();
    QVERIFY(again.w->grid()->isColumnVisible(QStringLiteral("has_unread_notes")));
    // The other raw columns stay hidden; only the chosen one is shown.
    QVERIFY(!again.w->grid()->isColumnVisible(QStringLiteral("severity_id")));
}

QTEST_MAIN(TstBugListWindow)
#include "tst_bug_list_window.moc"
