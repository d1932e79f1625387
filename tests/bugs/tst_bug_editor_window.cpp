// What only the bug editor window does: which commands and fields it offers for a
// new and a saved bug and per user type, OK and closing, a save the database
// refuses, the notes page and its keys, status changes closing every editor, and
// the bug list's commands that open it.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/attachments_list_frame.h"
#include "bugs/bug_editor_window.h"
#include "bugs/bug_folder_view.h"
#include "bugs/bug_list_window.h"
#include "bugs/bug_notes_frame.h"
#include "bugs/edit_blob_text_form.h"
#include "bugs/edit_memo_form.h"
#include "bugs/status_description_form.h"
#include "data/du.h"
#include "widgets/data_grid.h"
#include "widgets/lookup_combo.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Runs one statement on the test database's own connection, bypassing TDM; the tests use it to add
// triggers. A failing statement marks the test failed through QFAIL, which returns only from this
// helper, so the caller still goes on.
void native(TestDatabase &db, const QString &sql)
{
    QSqlQuery q(db.connection().database());
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

// Reads the first value of a query such as count(*) as an integer; toInt yields 0 when the value
// cannot be converted.
int count(TDM &dm, const QString &sql)
{
    return dm.GetOneValue(sql).toInt();
}

// Finds a descendant control by object name. A missing one is logged by name and null is returned;
// callers use the result unchecked, so the warning is what tells which name was not found.
template <class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no control %s", name);
    return c;
}

// Closes whatever editors a test left open and lets them be deleted.
void closeEditors()
{
    // Each editor's notes are cleared first so no pending note stays with it, and each is set to
    // delete itself on close before being closed through UnsavedWork::CloseAgreed.
    for (TfrmEditBug *e : TfrmEditBug::OpenEditors()) {
        e->model().notes().Clear();
        e->setAttribute(Qt::WA_DeleteOnClose);
        UnsavedWork::CloseAgreed({e});
    }
    // Flushing deferred deletes destroys the closed windows now, before the next test; several
    // tests count OpenEditors and expect to start from none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One fresh database per test, the fixture built on its data module, and a shortcut to that TDM.
// db must stay declared first because f is initialised from db.dm().
struct Scene
{
    TestDatabase db;
    BugFixture f{db.dm()};
    TDM &dm = db.dm();

    // The destructor body runs before the members are destroyed, so editors are closed while the
    // database still exists.
    ~Scene() { closeEditors(); }

    // Sets the current user's type in the users table; the tests pass "T" and "D" and call this
    // before opening an editor.
    void setUserType(const QString &type)
    {
        dm.RunSQLFmt(QStringLiteral("update users set user_type = '%s' where user_id = %d"), type, dm.CurrentUserId());
    }
    // A bug id of -1 opens the editor on a new bug; step is passed through as the test step id.
    TfrmEditBug *open(int folder, int bug, int step = 0) { return TfrmEditBug::OpenBugEditor(dm, folder, bug, step); }
    // Inserts an active ('A') note written by the fixture's developer. A parent of 0 becomes SQL
    // null, making a top-level note; the text goes through QuoteSQL. Without readByMe no
    // bug_read_notes row exists, so the note counts as unread for the current user. Returns the
    // new note id.
    int addNote(int bug, int parent, const QString &text, const QString &when, bool readByMe)
    {
        const int id = f.insert(Fmt(QStringLiteral("insert into bug_notes (bug_id, parent_note_id, note, user_id, status, "
                                                   "create_date) values (%d, %s, '%s', %d, 'A', '%s')"),
                                    bug, parent ? QString::number(parent) : QStringLiteral("null"), QuoteSQL(text),
                                    f.developer, when));
        if (readByMe)
            dm.RunSQLFmt(QStringLiteral("insert into bug_read_notes (bug_note_id, user_id) values (%d, %d)"), id,
                         dm.CurrentUserId());
        return id;
    }
};

// Lists the visible status commands in statusActions order, hidden ones left out, a disabled one
// with "(off)" appended: a shown but disabled "Снят" becomes "Снят(off)". This is the form of the
// statusCommands data column.
QStringList shownStatusCommands(TfrmEditBug *w)
{
    QStringList out;
    for (QAction *a : w->statusActions())
        if (a->isVisible())
            out << a->text() + (a->isEnabled() ? QString() : QStringLiteral("(off)"));
    return out;
}

// Types the text into the focused control's place as key presses (any letters).
void type(QWidget *w, const QString &text)
{
    // Key code 0 with the character as text means only the text matters, so Cyrillic letters and
    // quotes arrive as typed. sendEvent delivers to w directly and at once, without an event loop
    // or focus.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void choose(QComboBox *combo, const QString &text)
{
    // A text not in the list fails the test with that text as the message.
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the signal is emitted by hand to run the code that reacts to a choice.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

} // namespace

// Each private slot is a test; a slot ending in _data supplies rows for the test of the same name,
// which runs once per row.
class TstBugEditorWindow : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths locations to test folders, so settings and files written here
    // stay out of the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after every test and every data row, closing any editor left open even when the test
    // stopped early.
    void cleanup() { closeEditors(); }
    void commandsAndFields_data();
    void commandsAndFields();
    void newBugTypedInTheWindowIsSaved();
    void attachmentsOfNewBugsStayApart();
    void failedChecksKeepTheWindow();
    void saveRefusedAfterTheFolderWasDeleted();
    void closingAsksOnlyAboutChanges_data();
    void closingAsksOnlyAboutChanges();
    void changingTheDescription_data();
    void changingTheDescription();
    void commentAddsAnEventInAnyStatus();
    void testStepButtonOpensTheRegisteredEditor();
    void duplicateField_data();
    void duplicateField();
    void notesPageShowsUnreadNotes();
    void notesKeys();
    void readMarkKeys_data();
    void readMarkKeys();
    void refusedReadMarkIsReported();
    void statusChangeClosesEveryEditor_data();
    void statusChangeClosesEveryEditor();
    void listCommandsOpenTheEditor();
    void newBugCommandFollowsTheFolder();
    void textDialogs();
};

// Rows pair a user type and a new or saved bug with the controls expected disabled and the status
// commands expected shown.
void TstBugEditorWindow::commandsAndFields_data()
{
    QTest::addColumn<QString>("userType");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("externalId");
    // Names follow the order the test checks them in: the six controls, then reDescription, then
    // acComment; the comparison is order-sensitive.
    QTest::addColumn<QStringList>("disabled"); // of the fields and commands looked at
    QTest::addColumn<QStringList>("statusCommands"); // shown ones; (off) when disabled
    // For a new bug every status command is shown but disabled, in statusActions order.
    const QStringList allOff{"Снят(off)",  "Передан(off)", "Принят(off)", "Отложен(off)",   "Для сборки(off)",
                             "Отменим?(off)", "Создан(off)", "Закрыт(off)", "Дубль(off)", "Open(off)",
                             "Установлен(off)"};
    // A tester on a new bug cannot set the developer's priority or developer, and cannot comment
    // before saving.
    QTest::newRow("tester, new bug") << "T" << false << "" << QStringList{"cbPriorityDev", "cbDeveloper", "acComment"}
                                     << allOff;
    QTest::newRow("developer, new bug") << "D" << false << "" << QStringList{"acComment"} << allOff;
    // A developer on a saved bug in "Создан" cannot change the tester's fields or the description,
    // and sees three enabled status commands.
    QTest::newRow("developer, saved bug")
        << "D" << true << "" << QStringList{"cbPriorityTest", "cbTester", "reDescription"}
        << QStringList{"Снят", "Передан", "Дубль"};
    // A bug carrying a tracker id also locks category, both priorities, developer and description
    // for a tester.
    QTest::newRow("tester, bug from the tracker")
        << "T" << true << "PRJ-7"
        << QStringList{"cbPriorityTest", "cbPriorityDev", "cbDeveloper", "cbCategory", "reDescription"}
        << QStringList{"Снят", "Передан", "Дубль"};
}

void TstBugEditorWindow::commandsAndFields()
{
    QFETCH(QString, userType);
    QFETCH(bool, saved);
    QFETCH(QString, externalId);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, statusCommands);
    Scene s;
    s.setUserType(userType);
    // The bug is stored for every row, yet for the new-bug rows the editor opens on -1, so its
    // tracker id must not show.
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"), QStringLiteral("Создан"), 0, externalId);
    TfrmEditBug *w = s.open(s.f.windows, saved ? bug : -1);

    QStringList off;
    // Collects the disabled controls in the fixed order the data rows use.
    for (const char *name : {"cbPriorityTest", "cbTester", "cbPriorityDev", "cbDeveloper", "cbCategory", "edVersion"})
        if (!child<QWidget>(w, name)->isEnabled())
            off << QLatin1String(name);
    // The description counts as locked when it is read-only, not when it is disabled.
    if (child<QPlainTextEdit>(w, "reDescription")->isReadOnly())
        off << QStringLiteral("reDescription");
    if (!child<QAction>(w, "acComment")->isEnabled())
        off << QStringLiteral("acComment");
    QCOMPARE(off, disabled);
    QCOMPARE(shownStatusCommands(w), statusCommands);
    // The status and tracker-id fields are read-only for every row.
    QVERIFY(child<QLineEdit>(w, "edStatus")->isReadOnly());
    QVERIFY(child<QLineEdit>(w, "edExternalId")->isReadOnly());
    QCOMPARE(child<QLineEdit>(w, "edExternalId")->text(), saved ? externalId : QString());
    // No step editor exists yet: the button says so rather than doing nothing.
    QVERIFY(!child<QPushButton>(w, "btnTestStep")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "btnTestStep")->toolTip().isEmpty());
    // A saved bug's title carries its id and category; a new bug's only the category.
    QCOMPARE(w->windowTitle(), saved ? QStringLiteral("Описание ошибки № %1. Категория \"Окна\"").arg(bug)
                                     : QStringLiteral("Новая ошибка. Категория \"Окна\""));
    // A saved bug owns attachments under its id; a new one under the model's attachmentKey, which
    // is never -1, so files can be linked before the first save.
    QCOMPARE(w->attachmentOwnerKey(), saved ? bug : w->model().attachmentKey());
    QVERIFY(w->attachmentOwnerKey() != -1);
}

void TstBugEditorWindow::newBugTypedInTheWindowIsSaved()
{
    Scene s;
    s.setUserType(QStringLiteral("T"));
    // A category is added so cbCategory has an entry to choose.
    s.f.insert(QStringLiteral("insert into bug_categories (caption, status) values ('Интерфейс', 'A')"));
    TfrmEditBug *w = s.open(s.f.windows, -1, 0);
    // The QPointer turns null once the window is deleted, which is checked at the end.
    QPointer<TfrmEditBug> guard(w);
    // The caption is left empty: it comes from the description typed in the window.
    type(child<QLineEdit>(w, "edVersion"), QStringLiteral("2.0'b"));
    child<QPlainTextEdit>(w, "reDescription")->setPlainText(QStringLiteral("Окно не закрывается\nпосле нажатия"));
    choose(child<QComboBox>(w, "cbSeverity"), QStringLiteral("Критично"));
    choose(child<QComboBox>(w, "cbCategory"), QStringLiteral("Интерфейс"));
    choose(child<QComboBox>(w, "cbPriorityTest"), QStringLiteral("Высокий"));
    // The note dialog is replaced by a lambda returning fixed text, so AddNote adds a note without
    // showing anything.
    w->notesFrame()->editNoteText = [](const QString &, bool) { return std::optional<QString>(QStringLiteral("Проверить")); };
    w->notesFrame()->AddNote();

    child<QPushButton>(w, "btnOK")->click();
    // An empty list of recorded messages means OK passed every check without asking or warning.
    QCOMPARE(s.db.ui.texts(), QStringList());
    QVERIFY(!w->isVisible());
    // The new bug is taken as the one with the highest id.
    const int bug = s.dm.GetOneValue(QStringLiteral("select max(bug_id) from bugs")).toInt();
    const QVariantList row = s.dm.GetOneRecordFmt(
        QStringLiteral("select caption, version, priority_test, tester_id, category_id, folder_id from bugs where bug_id = %d"),
        bug);
    // The empty caption is filled from the description with the line break turned into a space:
    // "Окно не закрывается\nпосле нажатия" becomes "Окно не закрывается после нажатия".
    QCOMPARE(row[0].toString(), QStringLiteral("Окно не закрывается после нажатия"));
    QCOMPARE(row[1].toString(), QStringLiteral("2.0'b"));
    QCOMPARE(row[2].toString(), QStringLiteral("Высокий"));
    // With user type T the current user is stored as the tester.
    QCOMPARE(row[3].toInt(), s.dm.CurrentUserId());
    QVERIFY(row[4].toInt() > 0);
    QCOMPARE(row[5].toInt(), s.f.windows);
    // The description goes into bug_events with the line break stored as CR LF.
    QCOMPARE(s.dm.GetOneValueFmt(QStringLiteral("select description from bug_events where bug_id = %d"), bug).toString(),
             QStringLiteral("Окно не закрывается\r\nпосле нажатия"));
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from bug_notes where bug_id = %d"), bug)), 1);
    // Once deferred deletes run, the guard is null: the window closed by OK was deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
}

void TstBugEditorWindow::attachmentsOfNewBugsStayApart()
{
    Scene s;
    QTemporaryDir dir;
    // Writes a one-byte file into the temporary folder, queues its path as the answer the file
    // dialog will give, then adds an attachment to the given editor.
    const auto linkTo = [&](TfrmEditBug *w, const QString &name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        s.db.ui.fileAnswers << path;
        w->attachmentsFrame()->AddAttachment(true);
    };
    // Two editors on new bugs in the same folder; each must keep its own attachment owner key.
    TfrmEditBug *first = s.open(s.f.windows, -1, 0);
    TfrmEditBug *second = s.open(s.f.windows, -1, 0);
    linkTo(first, QStringLiteral("first.log"));
    linkTo(second, QStringLiteral("second.log"));
    QCOMPARE(first->attachmentsFrame()->attachments().list().rowCount(), 1);
    QCOMPARE(second->attachmentsFrame()->attachments().list().rowCount(), 1);
    // The page shows that the bug has files.
    auto *pages = child<QTabWidget>(first, "pcMain");
    // A non-null tab icon marks the attachments page once a file is linked.
    QVERIFY(!pages->tabIcon(pages->indexOf(first->attachmentsPage())).isNull());

    type(child<QLineEdit>(first, "edCaption"), QStringLiteral("Первая"));
    choose(child<QComboBox>(first, "cbSeverity"), QStringLiteral("Критично"));
    child<QPushButton>(first, "btnOK")->click();
    QCOMPARE(s.db.ui.texts(), QStringList());
    const int bug = s.dm.GetOneValue(QStringLiteral("select max(bug_id) from bugs")).toInt();
    // After saving, the first file is linked to the new bug by external_type 'B' and the bug id,
    // with its full path as file_name.
    QCOMPARE(s.dm.GetOneValueFmt(QStringLiteral("select file_name from attachments where external_type = 'B' and "
                                                "external_id = %d"),
                                 bug)
                 .toString(),
             dir.filePath(QStringLiteral("first.log")));
    // The other editor's file is still its own, not linked to the saved bug.
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from attachments where external_id = %d"), bug)), 1);
    // The second editor's file stays under its temporary owner key, apart from the saved bug.
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from attachments where external_id = %d"),
                             second->attachmentOwnerKey())),
             1);
}

void TstBugEditorWindow::failedChecksKeepTheWindow()
{
    Scene s;
    TfrmEditBug *w = s.open(s.f.windows, -1);
    // Priority and severity are emptied in the model; a new bug also starts without a caption, so
    // all three checks fail.
    w->model().setValue(QStringLiteral("priority_test"), QString());
    w->model().setValue(QStringLiteral("severity_id"), QVariant());
    const int bugs = count(s.dm, QStringLiteral("select count(*) from bugs"));
    child<QPushButton>(w, "btnOK")->click();
    // The three messages come in order: caption, priority, severity.
    QCOMPARE(s.db.ui.texts(), (QStringList{BugEditorModel::CaptionRequiredText(), BugEditorModel::PriorityRequiredText(),
                                           BugEditorModel::SeverityRequiredText()}));
    // Focus moves to the control of each failed check in that same order.
    QCOMPARE(s.db.ui.focused, (QList<QObject *>{child<QLineEdit>(w, "edCaption"), child<QComboBox>(w, "cbPriorityTest"),
                                                child<QComboBox>(w, "cbSeverity")}));
    QVERIFY(w->isVisible());
    // A failed check leaves the bugs table untouched.
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bugs")), bugs);
}

void TstBugEditorWindow::saveRefusedAfterTheFolderWasDeleted()
{
    Scene s;
    TfrmEditBug *w = s.open(s.f.windows, -1);
    type(child<QLineEdit>(w, "edCaption"), QStringLiteral("Зависает печать"));
    child<QPlainTextEdit>(w, "reDescription")->setPlainText(QStringLiteral("Подробности"));
    w->notesFrame()->editNoteText = [](const QString &, bool) { return std::optional<QString>(QStringLiteral("Вопрос")); };
    w->notesFrame()->AddNote();
    // Another user removes the category meanwhile; the database refuses bugs in it.
    s.dm.RunSQLFmt(QStringLiteral("update bug_folders set status = 'D' where folder_id = %d"), s.f.windows);
    // The trigger aborts any insert into bugs whose folder has status 'D'; its message becomes the
    // SQL error text shown to the user.
    native(s.db, QStringLiteral("create trigger folder_gone before insert on bugs when (select status from bug_folders "
                                "where folder_id = new.folder_id) = 'D' begin select raise(abort, 'Папка удалена'); end"));
    const int bugs = count(s.dm, QStringLiteral("select count(*) from bugs"));

    child<QPushButton>(w, "btnOK")->click();
    // Exactly one message, critical, carrying the trigger's text.
    QCOMPARE(s.db.ui.messages.size(), 1);
    QVERIFY2(s.db.ui.messages[0].text.contains(QStringLiteral("Папка удалена")), qPrintable(s.db.ui.messages[0].text));
    QCOMPARE(s.db.ui.messages[0].icon, UserInteraction::Critical);
    QVERIFY(w->isVisible());
    // The model is still new and the note insert is not kept either.
    QVERIFY(w->model().isNew());
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bugs")), bugs);
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bug_notes")), 0);
    // Everything typed is still there, and the status commands still wait for a saved bug.
    QCOMPARE(child<QLineEdit>(w, "edCaption")->text(), QStringLiteral("Зависает печать"));
    QCOMPARE(child<QPlainTextEdit>(w, "reDescription")->toPlainText(), QStringLiteral("Подробности"));
    // The note typed before the refused save is still in the tree.
    QCOMPARE(w->notesFrame()->tree()->topLevelItemCount(), 1);
    QVERIFY(!child<QAction>(w, "acComment")->isEnabled());
    QVERIFY(w->HasUnsavedWork());

    // Once the folder is back the same window saves.
    s.dm.RunSQLFmt(QStringLiteral("update bug_folders set status = 'A' where folder_id = %d"), s.f.windows);
    child<QPushButton>(w, "btnOK")->click();
    // Still only the one earlier message: the second OK succeeds silently and writes the bug and
    // its note once each.
    QCOMPARE(s.db.ui.messages.size(), 1);
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bugs where caption = 'Зависает печать'")), 1);
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bug_notes")), 1);
}

void TstBugEditorWindow::closingAsksOnlyAboutChanges_data()
{
    // change types "9" into the version; answerYes is the reply to the close question.
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("new bug, nothing typed") << false << false << true;
    QTest::newRow("new bug, typed, stay") << false << true << false;
    QTest::newRow("new bug, typed, leave") << false << true << true;
    QTest::newRow("saved bug, unchanged") << true << false << true;
    QTest::newRow("saved bug, changed, stay") << true << true << false;
}

void TstBugEditorWindow::closingAsksOnlyAboutChanges()
{
    QFETCH(bool, saved);
    QFETCH(bool, change);
    QFETCH(bool, answerYes);
    Scene s;
    // The stored bug's version is expected to be "1.0", checked at the end; the new-bug rows use
    // it only for that check.
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    TfrmEditBug *w = s.open(s.f.windows, saved ? bug : -1);
    if (change)
        type(child<QLineEdit>(w, "edVersion"), QStringLiteral("9"));
    // Exactly one answer is queued for the question, if one is asked.
    s.db.ui.buttonAnswers = {answerYes ? UserInteraction::Yes : UserInteraction::No};
    const int bugs = count(s.dm, QStringLiteral("select count(*) from bugs"));
    child<QPushButton>(w, "btnCancel")->click();
    // The question comes only after something was typed.
    QCOMPARE(s.db.ui.messages.size(), change ? 1 : 0);
    // The window stays open only when something was typed and the answer was No.
    QCOMPARE(w->isVisible(), change && !answerYes);
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bugs")), bugs);
    // Cancel never writes the typed version, even when the user agrees to leave.
    QCOMPARE(s.dm.GetOneValueFmt(QStringLiteral("select version from bugs where bug_id = %d"), bug).toString(),
             QStringLiteral("1.0"));
}

void TstBugEditorWindow::changingTheDescription_data()
{
    // The ReplicationState of the bug's current event: "I" refuses a change of description; "E"
    // and null allow it.
    QTest::addColumn<QString>("replication");
    QTest::addColumn<bool>("offered");
    QTest::newRow("taken over from the tracker") << "I" << false;
    QTest::newRow("sent to the tracker") << "E" << true;
    QTest::newRow("not marked") << "" << true;
}

void TstBugEditorWindow::changingTheDescription()
{
    QFETCH(QString, replication);
    QFETCH(bool, offered);
    Scene s;
    // The stored description has a CR LF break, checked below as shown in the dialog.
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"), QStringLiteral("Передан"), 0, {},
                               QStringLiteral("Первая строка\r\nвторая"));
    // An empty value becomes SQL null; the others are quoted letters.
    s.dm.RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = %s where bug_id = %d and is_current = 'Y'"),
                   replication.isEmpty() ? QStringLiteral("null") : QStringLiteral("'%1'").arg(replication), bug);
    TfrmEditBug *w = s.open(s.f.windows, bug);
    QStringList asked;
    // The memo dialog is replaced by a lambda that records title and text and returns a new text
    // with an apostrophe, to check that the stored text is quoted correctly.
    w->editMemoText = [&](const QString &title, const QString &text) {
        asked << title << text;
        return std::optional<QString>(QStringLiteral("Исправлено d'Artagnan"));
    };
    child<QAction>(w, "acChangeDescription")->trigger();
    // When refused, the dialog is never opened and the ExportedText message is shown instead.
    if (!offered) {
        QVERIFY(asked.isEmpty());
        QCOMPARE(s.db.ui.texts(), QStringList{BugEditorModel::ExportedText()});
        return;
    }
    // The dialog gets the text with CR LF turned into LF.
    QCOMPARE(asked, (QStringList{QStringLiteral("Описание ошибки"), QStringLiteral("Первая строка\nвторая")}));
    QVERIFY(s.db.ui.messages.isEmpty());
    // The current event's description is replaced by the returned text.
    QCOMPARE(s.dm.GetOneValueFmt(QStringLiteral("select description from bug_events where bug_id = %d and is_current = 'Y'"),
                                 bug)
                 .toString(),
             QStringLiteral("Исправлено d'Artagnan"));
    // The history shown is built again with the new text.
    QVERIFY(child<QPlainTextEdit>(w, "reDescription")->toPlainText().contains(QStringLiteral("Исправлено d'Artagnan")));
}

void TstBugEditorWindow::commentAddsAnEventInAnyStatus()
{
    Scene s;
    // No action leads anywhere from "Принят": every status command is off.
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"), QStringLiteral("Принят"));
    TfrmEditBug *w = s.open(s.f.windows, bug);
    for (QAction *a : w->statusActions())
        QVERIFY(!a->isEnabled());
    QStringList asked;
    // The status dialog is replaced by a lambda that builds the real TfrmStatusDescription, fills
    // its text and presses OK, returning whether the dialog was accepted.
    w->statusDialog = [&](int bugId, const QString &shownStatus, const QString &newStatus) {
        asked << shownStatus << newStatus;
        TfrmStatusDescription dialog(s.dm, bugId, shownStatus, newStatus, w);
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("memDescription"))->setPlainText(QStringLiteral("Уточнил шаги"));
        dialog.btnOKClick();
        return dialog.result() == QDialog::Accepted;
    };
    QVERIFY(child<QAction>(w, "acComment")->isEnabled());
    child<QAction>(w, "acComment")->trigger();
    // A comment passes the current status as both the shown and the new status.
    QCOMPARE(asked, (QStringList{QStringLiteral("Принят"), QStringLiteral("Принят")}));
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug)), 3);
    // The history shown is rebuilt and now holds the comment's text.
    QVERIFY(child<QPlainTextEdit>(w, "reDescription")->toPlainText().contains(QStringLiteral("Уточнил шаги")));
    // A comment is no status change: the editor stays open.
    QVERIFY(w->isVisible());
}

void TstBugEditorWindow::testStepButtonOpensTheRegisteredEditor()
{
    Scene s;
    // An arbitrary case id written into the step row; the editor hands it on together with the
    // step id.
    const int testCase = 41;
    const int step = s.f.insert(Fmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name) values (%d, '3', "
                                                   "'Нажать кнопку')"),
                                    testCase));
    // The bug is linked to the step, which enables the step button.
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"), QStringLiteral("Создан"), step);
    QList<int> opened;
    // stepEditor() returns a reference to a shared callback; the lambda records the ids it is
    // given.
    TfrmEditBug::stepEditor() = [&](TDM &, int stepId, int caseId, QWidget *) { opened << stepId << caseId; };
    TfrmEditBug *w = s.open(s.f.windows, bug);
    auto *button = child<QPushButton>(w, "btnTestStep");
    QVERIFY(button->isEnabled());
    QVERIFY(child<QComboBox>(w, "cbTestStep")->currentText().endsWith(QStringLiteral("Нажать кнопку")));
    button->click();
    // The click passes the step id first, then the case id.
    QCOMPARE(opened, (QList<int>{step, testCase}));
    // Without a step there is nothing to open.
    TfrmEditBug *other = s.open(s.f.windows, s.f.addBug(s.f.windows, QStringLiteral("Без шага")));
    // The callback is cleared because its lambda captures a local of this test, which is gone once
    // the test returns.
    TfrmEditBug::stepEditor() = nullptr;
    QVERIFY(!child<QPushButton>(other, "btnTestStep")->isEnabled());
}

void TstBugEditorWindow::duplicateField_data()
{
    // "#" is replaced in the test by the id of a real bug in another folder.
    QTest::addColumn<QString>("typed"); // "#" stands for an existing bug
    QTest::addColumn<QString>("message");
    QTest::newRow("existing bug") << "#" << "";
    QTest::newRow("no such bug") << "987654" << BugEditorModel::NoSuchBugText();
    QTest::newRow("not a number") << "12; delete from bugs" << BugStatusChange::DuplicateRefusedText();
}

void TstBugEditorWindow::duplicateField()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Scene s;
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    // The duplicate may lie in a different folder from the bug being edited.
    const int other = s.f.addBug(s.f.reports, QStringLiteral("Первая"));
    TfrmEditBug *w = s.open(s.f.windows, bug);
    auto *field = child<QLineEdit>(w, "edRelBugId");
    const QString text = typed == QLatin1String("#") ? QString::number(other) : typed;
    type(field, text);
    // type() does not move focus, so editingFinished is emitted by hand to run the check.
    emit field->editingFinished();
    // A refused entry shows its message, empties the field and leaves the model with nothing to
    // save.
    if (!message.isEmpty()) {
        QCOMPARE(s.db.ui.texts(), QStringList{message});
        QCOMPARE(field->text(), QString());
        QVERIFY(!w->model().NeedsSave());
        return;
    }
    QVERIFY(s.db.ui.messages.isEmpty());
    QCOMPARE(field->text(), text);
    // "Открыть" opens the duplicated bug in an editor of its own, one step down and right.
    child<QPushButton>(w, "btnOpenRelBug")->click();
    const QList<TfrmEditBug *> editors = TfrmEditBug::OpenEditors();
    QCOMPARE(editors.size(), 2);
    QCOMPARE(editors[1]->model().bugId(), other);
    QVERIFY(editors[1]->isVisible());
    // The offset is checked only when the first editor is not at x 0: with the first at (100, 50)
    // the second is expected at (120, 70).
    if (w->x() != 0)
        QCOMPARE(editors[1]->pos(), w->pos() + QPoint(20, 20));
    // OK stores the duplicate's id in rel_bug_id.
    child<QPushButton>(w, "btnOK")->click();
    QCOMPARE(s.dm.GetOneValueFmt(QStringLiteral("select rel_bug_id from bugs where bug_id = %d"), bug).toInt(), other);
}

void TstBugEditorWindow::notesPageShowsUnreadNotes()
{
    Scene s;
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    const int plain = s.f.addBug(s.f.windows, QStringLiteral("Без заметок"));
    // Notes: one read top-level, its unread answer, an unread top-level one, and an unread one
    // deleted below with status 'D'.
    const int first = s.addNote(bug, 0, QStringLiteral("Прочитанная"), QStringLiteral("2026-03-01 10:00:00"), true);
    s.addNote(bug, first, QStringLiteral("Ответ\nв две строки"), QStringLiteral("2026-03-01 11:00:00"), false);
    s.addNote(bug, 0, QStringLiteral("Новая"), QStringLiteral("2026-03-02 10:00:00"), false);
    const int gone = s.addNote(bug, 0, QStringLiteral("Удалённая"), QStringLiteral("2026-03-03 10:00:00"), false);
    s.dm.RunSQLFmt(QStringLiteral("update bug_notes set status = 'D' where bug_note_id = %d"), gone);

    TfrmEditBug *w = s.open(s.f.windows, bug);
    auto *pages = child<QTabWidget>(w, "pcMain");
    const int page = pages->indexOf(child<QWidget>(w, "tsNotes"));
    // The tab counts 2 unread notes: the answer and the second top-level one; the deleted note is
    // not counted.
    QCOMPARE(pages->tabText(page), QStringLiteral("  Заметки (2)  "));
    // The unread icon is kept as an image to compare with the icon of a bug without notes.
    const QImage unreadPicture = pages->tabIcon(page).pixmap(16, 16).toImage();
    QTreeWidget *tree = w->notesFrame()->tree();
    // The deleted note is not shown: two top-level items, the answer nested under the first and
    // expanded.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    QVERIFY(tree->topLevelItem(0)->isExpanded());
    // The item text starts with the author's name and the time in dd.MM.yyyy hh:mm form.
    QVERIFY(tree->topLevelItem(0)->text(0).startsWith(QStringLiteral("Петров 01.03.2026 10:00")));
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Текст заметок"));
    // The commands that add and read notes work only on their page.
    QVERIFY(!w->notesFrame()->acAddNote->isEnabled());
    pages->setCurrentIndex(page);
    QVERIFY(w->notesFrame()->acAddNote->isEnabled());
    QVERIFY(w->notesFrame()->acReadNote->isEnabled());

    TfrmEditBug *empty = s.open(s.f.windows, plain);
    auto *emptyPages = child<QTabWidget>(empty, "pcMain");
    // Without notes the tab shows no count and a different icon.
    QCOMPARE(emptyPages->tabText(page), QStringLiteral("  Заметки  "));
    QCOMPARE(empty->notesFrame()->tree()->topLevelItemCount(), 0);
    QVERIFY(emptyPages->tabIcon(page).pixmap(16, 16).toImage() != unreadPicture);
}

void TstBugEditorWindow::notesKeys()
{
    Scene s;
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    s.addNote(bug, 0, QStringLiteral("Сохранённая"), QStringLiteral("2026-03-01 10:00:00"), true);
    TfrmEditBug *w = s.open(s.f.windows, bug);
    TBugNotesFrame *notes = w->notesFrame();
    QTreeWidget *tree = notes->tree();
    child<QTabWidget>(w, "pcMain")->setCurrentWidget(child<QWidget>(w, "tsNotes"));
    // The window must be active so that key clicks reach the focused tree.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0));
    // Each editable dialog call takes the next text; a read-only call or an empty queue returns
    // nullopt, as a cancelled dialog would.
    QStringList typed{QStringLiteral("Ответ на сохранённую"), QStringLiteral("Новая заметка")};
    notes->editNoteText = [&](const QString &, bool readOnly) {
        return readOnly || typed.isEmpty() ? std::nullopt : std::optional<QString>(typed.takeFirst());
    };

    // Insert adds an answer to the current note.
    QTest::keyClick(tree, Qt::Key_Insert);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    QCOMPARE(TBugNotesFrame::noteOf(tree->topLevelItem(0)->child(0))->text, QStringLiteral("Ответ на сохранённую"));
    // An answer not yet saved ends its line with " <нет данных>".
    QVERIFY(tree->topLevelItem(0)->child(0)->text(0).endsWith(QStringLiteral(" <нет данных>")));
    // Ctrl+Insert adds a new top-level note.
    QTest::keyClick(tree, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(w->HasUnsavedWork());

    // A stored note stays whatever Delete says; a new one goes after the question.
    tree->setCurrentItem(tree->topLevelItem(0));
    // Delete on a stored note neither removes it nor asks anything.
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(s.db.ui.messages.isEmpty());
    tree->setCurrentItem(tree->topLevelItem(1));
    // Two answers are queued: No keeps the new note on the first Delete, Yes removes it on the
    // second.
    s.db.ui.buttonAnswers = {UserInteraction::No, UserInteraction::Yes};
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(tree->topLevelItemCount(), 1);
    // The delete question was asked once per Delete on the new note.
    QCOMPARE(s.db.ui.texts(), (QStringList{TBugNotesFrame::DeleteQuestionText(), TBugNotesFrame::DeleteQuestionText()}));

    // A stored note opens read-only; a new one can be edited, and OK stores it.
    tree->setCurrentItem(tree->topLevelItem(0));
    QList<bool> readOnlyAsked;
    notes->editNoteText = [&](const QString &, bool readOnly) {
        readOnlyAsked << readOnly;
        return readOnly ? std::nullopt : std::optional<QString>(QStringLiteral("Исправленный ответ"));
    };
    // The stored top-level note opens read-only, the unsaved answer editable; only the answer's
    // dialog returns new text.
    notes->acReadNote->trigger();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    notes->acReadNote->trigger();
    QCOMPARE(readOnlyAsked, (QList<bool>{true, false}));
    child<QPushButton>(w, "btnOK")->click();
    // The only note with a parent is the answer, saved by OK with its edited text.
    QCOMPARE(s.dm.GetOneValueFmt(QStringLiteral("select note from bug_notes where parent_note_id is not null")).toString(),
             QStringLiteral("Исправленный ответ"));
}

void TstBugEditorWindow::readMarkKeys_data()
{
    QTest::addColumn<int>("modifiers");
    // Unread after each key: Ctrl+R marks A, leaving A2 and B (2); Shift+Ctrl+R marks A and A2,
    // leaving B (1); Shift+Ctrl+Alt+R marks all (0).
    QTest::addColumn<int>("unreadAfter");
    // Notes: A (unread) with answer A1 (read) and A1's answer A2 (unread); B (unread).
    // The focus is on A.
    QTest::newRow("Ctrl+R: the focused note") << int(Qt::ControlModifier) << 2;
    QTest::newRow("Shift+Ctrl+R: its branch") << int(Qt::ShiftModifier | Qt::ControlModifier) << 1;
    QTest::newRow("Shift+Ctrl+Alt+R: every note") << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier) << 0;
}

void TstBugEditorWindow::readMarkKeys()
{
    QFETCH(int, modifiers);
    QFETCH(int, unreadAfter);
    Scene s;
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    const int a = s.addNote(bug, 0, QStringLiteral("A"), QStringLiteral("2026-03-01 10:00:00"), false);
    const int a1 = s.addNote(bug, a, QStringLiteral("A1"), QStringLiteral("2026-03-01 11:00:00"), true);
    s.addNote(bug, a1, QStringLiteral("A2"), QStringLiteral("2026-03-01 12:00:00"), false);
    s.addNote(bug, 0, QStringLiteral("B"), QStringLiteral("2026-03-02 10:00:00"), false);
    TfrmEditBug *w = s.open(s.f.windows, bug);
    auto *pages = child<QTabWidget>(w, "pcMain");
    const int page = pages->indexOf(child<QWidget>(w, "tsNotes"));
    // Three unread at the start: A, A2 and B.
    QCOMPARE(pages->tabText(page), QStringLiteral("  Заметки (3)  "));
    pages->setCurrentIndex(page);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTreeWidget *tree = w->notesFrame()->tree();
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0));

    QTest::keyClick(tree, Qt::Key_R, Qt::KeyboardModifiers(modifiers));
    // Marks are written at once, one row per note and user: A1's stays single.
    const int me = s.dm.CurrentUserId();
    // Read rows for the current user are 4 minus the unread ones because A1 already had one: for
    // Ctrl+R, A1 plus A is 2 rows, and 4 − 2 = 2.
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from bug_read_notes where user_id = %d"), me)), 4 - unreadAfter);
    // A1 keeps exactly one row even when its branch or every note is marked.
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from bug_read_notes where user_id = %d and bug_note_id = %d"),
                             me, a1)),
             1);
    QCOMPARE(w->model().notes().unreadCount(), unreadAfter);
    QCOMPARE(pages->tabText(page),
             unreadAfter ? QStringLiteral("  Заметки (%1)  ").arg(unreadAfter) : QStringLiteral("  Заметки  "));
    // Nothing of it waits for OK.
    QVERIFY(!w->HasUnsavedWork());
}

void TstBugEditorWindow::refusedReadMarkIsReported()
{
    Scene s;
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    s.addNote(bug, 0, QStringLiteral("A"), QStringLiteral("2026-03-01 10:00:00"), false);
    s.addNote(bug, 0, QStringLiteral("B"), QStringLiteral("2026-03-02 10:00:00"), false);
    TfrmEditBug *w = s.open(s.f.windows, bug);
    // The trigger aborts every insert into bug_read_notes with its own message.
    native(s.db, QStringLiteral("create trigger refuse before insert on bug_read_notes begin "
                                "select raise(abort, 'нет прав на запись'); end"));
    QTreeWidget *tree = w->notesFrame()->tree();
    // The second top-level note, B, is the one marked.
    tree->setCurrentItem(tree->topLevelItem(1));
    w->notesFrame()->acMarkRead->trigger();
    // The refusal is shown once, and the note, the count and the tab keep their unread state.
    QCOMPARE(s.db.ui.messages.size(), 1);
    QVERIFY(s.db.ui.messages[0].text.contains(QStringLiteral("нет прав на запись")));
    QCOMPARE(w->model().notes().unreadCount(), 2);
    QVERIFY(!TBugNotesFrame::noteOf(tree->topLevelItem(1))->read);
    auto *pages = child<QTabWidget>(w, "pcMain");
    QCOMPARE(pages->tabText(pages->indexOf(child<QWidget>(w, "tsNotes"))), QStringLiteral("  Заметки (2)  "));
    // The focus stays on the note the user was reading.
    QCOMPARE(w->notesFrame()->focusedNote(), TBugNotesFrame::noteOf(tree->topLevelItem(1)));
}

void TstBugEditorWindow::statusChangeClosesEveryEditor_data()
{
    QTest::addColumn<bool>("fromList");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("command in an editor") << false << true;
    QTest::newRow("command in the list") << true << true;
    QTest::newRow("dialog cancelled") << false << false;
}

void TstBugEditorWindow::statusChangeClosesEveryEditor()
{
    QFETCH(bool, fromList);
    QFETCH(bool, confirmed);
    Scene s;
    const int created = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    const int other = s.f.addBug(s.f.windows, QStringLiteral("Меню"), QStringLiteral("Передан"));
    // The windows folder is stored as the active node, where the list opens.
    s.db.dm().WriteActiveNode(QString::number(s.f.windows));
    QTemporaryDir dir;
    // The grid's layout file goes into a temporary folder, so the test writes no layout anywhere
    // else.
    TfrmMain *list = TfrmMain::CreateBugListWindow(s.dm);
    list->grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
    list->ShowBugList(0, 0);

    // Three editors: the bug whose status changes, another saved bug, and a new one with an
    // unsaved caption.
    TfrmEditBug *first = s.open(s.f.windows, created);
    TfrmEditBug *second = s.open(s.f.windows, other);
    TfrmEditBug *fresh = s.open(s.f.windows, -1);
    type(child<QLineEdit>(fresh, "edCaption"), QStringLiteral("Не сохранено"));
    // A picture added in the second editor is written before it closes.
    const int shot = second->model().screenshots().appendRow();
    second->model().screenshots().setValue(shot, QStringLiteral("screenshot"), QByteArray("JPEG"));

    QList<int> changed;
    // Stands in for the status dialog: records the bug id and, when confirmed, writes the new
    // status event through the fixture; returns confirmed.
    auto dialog = [&](int bugId, const QString &, const QString &newStatus) {
        changed << bugId;
        if (confirmed)
            s.f.addEvent(bugId, s.dm.CurrentUserId(), newStatus, QStringLiteral("2026-03-05 10:00:00"), false, {});
        return confirmed;
    };
    list->statusDialog = dialog;
    first->statusDialog = dialog;
    if (fromList) {
        QVERIFY(list->grid()->locate(QStringLiteral("bug_id"), created));
        // The list acts on its current row, located above; its first status action is "Снят".
        list->acInWorkExecute(list->statusActions()[0]); // "Снят"
    } else {
        QAction *withdraw = first->statusActions()[0];
        QCOMPARE(withdraw->text(), QStringLiteral("Снят"));
        QVERIFY(withdraw->isEnabled());
        withdraw->trigger();
    }
    // Only the bug whose status changed goes to the dialog.
    QCOMPARE(changed, QList<int>{created});
    // No question about the unsaved new bug: a status change closes every editor.
    QVERIFY(s.db.ui.messages.isEmpty());
    // A confirmed change closes all three editors; a cancelled dialog keeps all three.
    QCOMPARE(TfrmEditBug::OpenEditors().size(), confirmed ? 0 : 3);
    // The second editor's screenshot is written as its editor closes after a confirmed change.
    QCOMPARE(count(s.dm, Fmt(QStringLiteral("select count(*) from screenshots where bug_id = %d"), other)), confirmed ? 1 : 0);
    // The new bug's typed caption is never saved by that closing.
    QCOMPARE(count(s.dm, QStringLiteral("select count(*) from bugs where caption = 'Не сохранено'")), 0);
    TfrmMain::DestroyBugListWindow();
}

void TstBugEditorWindow::listCommandsOpenTheEditor()
{
    Scene s;
    const int bug = s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    const int tracked = s.f.addBug(s.f.reports, QStringLiteral("Из трекера"), QStringLiteral("Передан"), 0,
                                   QStringLiteral("WKP00000042"));
    s.db.dm().WriteActiveNode(QString::number(s.f.windows));
    QTemporaryDir dir;
    TfrmMain *list = TfrmMain::CreateBugListWindow(s.dm);
    list->grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
    // The first argument becomes the test step id of the editors the list opens, checked below as
    // 77.
    list->ShowBugList(77, 0);
    list->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(list));
    QVERIFY(list->grid()->locate(QStringLiteral("bug_id"), bug));
    auto *open = list->findChild<QAction *>(QStringLiteral("acOpenBug"));
    QVERIFY(open->isEnabled());

    // Enter on the row, a double-click, and the quick search each open an editor.
    list->grid()->view()->setFocus();
    // Return on the current row opens an editor on that bug.
    QTest::keyClick(list->grid()->view(), Qt::Key_Return);
    QCOMPARE(TfrmEditBug::OpenEditors().size(), 1);
    TfrmEditBug *byEnter = TfrmEditBug::OpenEditors()[0];
    QCOMPARE(byEnter->model().bugId(), bug);
    QCOMPARE(byEnter->model().testStepId(), 77);
    // A double-click on the same row opens a second editor for it.
    emit list->grid()->rowDoubleClicked(list->grid()->currentRow());
    QCOMPARE(TfrmEditBug::OpenEditors().size(), 2);
    // The quick search for "42" opens the tracker bug as the third editor.
    list->findEdit()->setText(QStringLiteral("42"));
    list->FindBug();
    QCOMPARE(TfrmEditBug::OpenEditors().size(), 3);
    QCOMPARE(TfrmEditBug::OpenEditors()[2]->model().bugId(), tracked);
    QVERIFY(s.db.ui.messages.isEmpty());

    // An editor saved with OK brings its change into the list.
    TfrmEditBug *e = TfrmEditBug::OpenEditors()[2];
    child<QLineEdit>(e, "edCaption")->clear();
    type(child<QLineEdit>(e, "edCaption"), QStringLiteral("Исправленное название"));
    child<QPushButton>(e, "btnOK")->click();
    // The check reads the list's current row, so it relies on the search having moved the cursor
    // to the found bug.
    QCOMPARE(list->bugs().value(list->grid()->currentRow(), QStringLiteral("caption")).toString(),
             QStringLiteral("Исправленное название"));
    TfrmMain::DestroyBugListWindow();
}

void TstBugEditorWindow::newBugCommandFollowsTheFolder()
{
    Scene s;
    s.f.addBug(s.f.windows, QStringLiteral("Кнопка"));
    // A folder under the project whose no_bug_add flag is 'Y'.
    const int closedFolder = s.f.addFolder(s.f.project, QStringLiteral("Архив"));
    s.dm.RunSQLFmt(QStringLiteral("update bug_folders set no_bug_add = 'Y' where folder_id = %d"), closedFolder);
    s.db.dm().WriteActiveNode(QString::number(s.f.project));
    QTemporaryDir dir;
    TfrmMain *list = TfrmMain::CreateBugListWindow(s.dm);
    list->grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
    // The first argument, 5, becomes the test_step_id of a new bug opened from the list.
    list->ShowBugList(5, 0);
    auto *newBug = list->findChild<QAction *>(QStringLiteral("acNewBug"));
    // A project holds categories, not bugs.
    QCOMPARE(list->folderView()->focusedFolderId(), s.f.project);
    // With the project focused the new-bug command is disabled.
    QVERIFY(!newBug->isEnabled());

    list->folderView()->setFocusedFolder(closedFolder);
    // On the closed folder the command is enabled, but triggering it only shows NoBugAddText and
    // opens no editor.
    QVERIFY(newBug->isEnabled());
    newBug->trigger();
    QCOMPARE(s.db.ui.texts(), QStringList{TfrmEditBug::NoBugAddText()});
    QVERIFY(TfrmEditBug::OpenEditors().isEmpty());

    // On a normal folder it opens a new bug in that folder with the list's step.
    list->folderView()->setFocusedFolder(s.f.reports);
    newBug->trigger();
    QCOMPARE(TfrmEditBug::OpenEditors().size(), 1);
    BugEditorModel &m = TfrmEditBug::OpenEditors()[0]->model();
    QVERIFY(m.isNew());
    QCOMPARE(m.folderId(), s.f.reports);
    QCOMPARE(m.value(QStringLiteral("test_step_id")).toInt(), 5);
    TfrmMain::DestroyBugListWindow();
}

void TstBugEditorWindow::textDialogs()
{
    // The description dialog: Enter confirms instead of breaking the line.
    TEditMemoForm memo;
    // With returns not wanted, plain Return accepts the dialog and Ctrl+Return breaks the line.
    memo.setWantReturns(false);
    memo.setText(QStringLiteral("Было"));
    auto *memoText = memo.findChild<QPlainTextEdit *>(QStringLiteral("memText"));
    type(memoText, QStringLiteral(" и стало"));
    QTest::keyClick(memoText, Qt::Key_Return, Qt::ControlModifier);
    type(memoText, QStringLiteral("ещё"));
    // Before Return the dialog is not accepted; its result is still the default, Rejected.
    QCOMPARE(memo.result(), int(QDialog::Rejected));
    QTest::keyClick(memoText, Qt::Key_Return);
    QCOMPARE(memo.result(), int(QDialog::Accepted));
    // The typed text joins the old one, the Ctrl+Return break kept as "\n".
    QCOMPARE(memo.text(), QStringLiteral("Было и стало\nещё"));

    // A stored note is shown read-only: no OK, no typing.
    TEditBlobTextForm note;
    note.setText(QStringLiteral("Заметка"));
    // Read-only disables OK and ignores typing, so the text stays as set.
    note.setReadOnly(true);
    QVERIFY(!note.findChild<QPushButton *>(QStringLiteral("btnOK"))->isEnabled());
    type(note.findChild<QPlainTextEdit *>(QStringLiteral("memText")), QStringLiteral("xx"));
    QCOMPARE(note.text(), QStringLiteral("Заметка"));
}

// QTEST_MAIN creates the application object the widgets need; the .moc include follows because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TstBugEditorWindow)
#include "tst_bug_editor_window.moc"
