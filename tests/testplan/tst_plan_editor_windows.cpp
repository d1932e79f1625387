// What only the editor windows do: controls that follow the lock and the rights,
// the save of a new test on leaving its first tab, the closing questions, the
// callbacks, and the release of the lock when the program closes its windows.

#include "editor_fixture.h"
#include "test_database.h"

#include "bugs/attachments_list_frame.h"
#include "data/dm.h"
#include "richtext/text_edit_frame.h"
#include "testplan/group_editor_window.h"
#include "testplan/review_frame.h"
#include "testplan/test_editor_window.h"
#include "testplan/test_steps_frame.h"
#include "widgets/unsaved_work.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

template <class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Deletes what closing left for the event loop.
void settle()
{
    // Runs only the pending deleteLater requests, so a window closed by a click is really deleted
    // and the checks after this see the effects of its deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Types the text as a user would (QTest::keyClicks knows only ASCII).
void typeText(QWidget *w, const QString &text)
{
    // Each character goes as a press and a release whose event text carries it, with no key code,
    // so Cyrillic reaches the widget as typed text.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// The group's name is a plain or a rich-text edit, as the installation says.
void typeGroupName(TTestCase_TreeEditF *editor, const QString &text)
{
    // Only one of the two controls exists, and child() would abort on the other.
    if (editor->model().useRtfNames())
        typeText(child<TframeTextEditF>(editor, "frName")->RichEdit(), text);
    else
        typeText(child<QLineEdit>(editor, "edName"), text);
}

// Deletes the windows a test left open while its database still exists.
struct WindowSweep
{
    // Declared after the database and the fixture, so as a local it is destroyed before them and
    // windows still reach their data while they close.
    ~WindowSweep()
    {
        // Deleting one window deletes its own child windows: guard each pointer.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
    }
};

} // namespace

class TstPlanEditorWindows : public QObject
{
    Q_OBJECT

private slots:
    void readOnlyEditorKeepsOtherLock();
    void reviewerSeesOnlyStateAndCommentEditable();
    void attachmentsTabListsTheTestsFiles_data();
    void attachmentsTabListsTheTestsFiles();
    void launcherCloseReleasesTheLock_data();
    void launcherCloseReleasesTheLock();
    void newTestIsSavedOnLeavingItsFirstTab();
    void newTestWithoutNameStaysOnFirstTab();
    void oneEditorPerTest();
    void templateFlag();
    void newGroupAttachmentsNeedASave();
    void groupOkCallsBackWithNewId();
    void richNameFallsBackToPlainName();
    void reviewFrameShowsHistoryAndChangesLastComment();
};

void TstPlanEditorWindows::readOnlyEditorKeepsOtherLock()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    plan.lockBy(plan.test, QStringLiteral("ivanov"));
    // One scripted No is queued before the editor opens on a test locked by someone else.
    db.ui.buttonAnswers = {UserInteraction::No};
    QList<int> called;
    // Arguments: not new, the test, its group, the callback and no parent.
    auto *editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, [&](int id) { called << id; }, nullptr);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Тест %1 Вход. [Только просмотр] Заблокировал(а) ivanov").arg(plan.test));
    QVERIFY(child<QLineEdit>(editor, "edName")->isReadOnly());
    QVERIFY(child<QLineEdit>(editor, "edTestNo")->isReadOnly());
    QVERIFY(!child<QComboBox>(editor, "cbState")->isEnabled());
    QVERIFY(child<TframeTextEditF>(editor, "frDescription")->RichEdit()->isReadOnly());
    QVERIFY(!editor->HasUnsavedWork());
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    // The callback gets the test id even from a read-only editor, and ivanov's lock is left as it
    // was.
    QCOMPARE(called, QList<int>{plan.test});
    QCOMPARE(plan.lockOf(plan.test), QStringLiteral("Y/ivanov"));
}

void TstPlanEditorWindows::reviewerSeesOnlyStateAndCommentEditable()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    // Must come before the editor opens, since as() replaces the data module that the editor would
    // hold.
    plan.as(QStringLiteral("reviewer"));
    auto *editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Согласование теста %1 Вход").arg(plan.test));
    QVERIFY(child<QLineEdit>(editor, "edName")->isReadOnly());
    QVERIFY(child<QComboBox>(editor, "cbState")->isEnabled());
    QVERIFY(child<QPushButton>(editor, "btnReviewComment")->isEnabled());
    QVERIFY(!child<QCheckBox>(editor, "cbTemplate")->isEnabled());
    QVERIFY(child<TframeTextEditF>(editor, "frDescription")->RichEdit()->isReadOnly());

    // Replaces the comment dialog with a fixed answer so the click needs no user.
    editor->reviewCommentEditor = [](const QString &) { return std::optional<QString>(QStringLiteral("Нужен шаг выхода")); };
    child<QPushButton>(editor, "btnReviewComment")->click();
    auto *state = child<QComboBox>(editor, "cbState");
    state->setCurrentIndex(state->findData(plan.commented));
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
    // emitted by hand to run the editor's reaction.
    emit state->activated(state->currentIndex());
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    QVERIFY(db.ui.messages.isEmpty());
    // The comment and the move to Commented are saved as one event by reviewer, and OK leaves the
    // test unlocked.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_events where comment = 'Нужен шаг выхода' "
                                       "and user_id = 'reviewer'")),
             1);
    QCOMPARE(plan.lockOf(plan.test), QStringLiteral("N/"));
}

void TstPlanEditorWindows::attachmentsTabListsTheTestsFiles_data()
{
    // The same files are listed for both logins; only the add button follows the right to edit.
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("canAdd");
    QTest::newRow("editor") << QStringLiteral("lead") << true;
    QTest::newRow("reviewer") << QStringLiteral("reviewer") << false;
}

void TstPlanEditorWindows::attachmentsTabListsTheTestsFiles()
{
    QFETCH(QString, login);
    QFETCH(bool, canAdd);
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    // A file of the test, one of a bug and one of a group with the same id: only the first belongs here.
    for (const char *type : {"C", "B", "T"})
        plan.dm().RunSQLFmt(QStringLiteral("insert into attachments (external_type, external_id, file_name) "
                                           "values ('%s', %d, 'log_%s.txt')"),
                            QString::fromLatin1(type), plan.test, QString::fromLatin1(type));
    plan.as(login);
    auto *editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    auto *tabs = child<QTabWidget>(editor, "pcMain");
    // The attachments tab carries an icon before it is ever shown, because the test has a file.
    QVERIFY(!tabs->tabIcon(2).isNull());
    tabs->setCurrentIndex(2);
    auto *frame = child<TAttachments_ListF>(editor, "frmAttachments");
    // Exactly one row: the file with type C of this test.
    QCOMPARE(frame->attachments().list().rowCount(), 1);
    QCOMPARE(frame->attachments().list().FieldValue(QStringLiteral("file_name")).toString(), QStringLiteral("log_C.txt"));
    QCOMPARE(child<QPushButton>(frame, "btnAdd")->isEnabled(), canAdd);
}

// The launcher asks every window, then closes those that agreed without asking again.
void TstPlanEditorWindows::launcherCloseReleasesTheLock_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");

    QTest::newRow("nothing edited") << false << true << true;
    QTest::newRow("edited, loss accepted") << true << true << true;
    QTest::newRow("edited, loss refused") << true << false << false;
}

void TstPlanEditorWindows::launcherCloseReleasesTheLock()
{
    QFETCH(bool, edited);
    QFETCH(bool, answer);
    QFETCH(bool, closes);

    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    // Held by QPointer so the check below can see whether closing deleted the window.
    QPointer<TTestCase_TestEditF> editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    // Opening an existing test as lead takes its lock.
    QCOMPARE(plan.lockOf(plan.test), QStringLiteral("Y/lead"));
    if (edited)
        typeText(child<QLineEdit>(editor, "edName"), QStringLiteral(" 2"));
    db.ui.buttonAnswers = {answer ? UserInteraction::Yes : UserInteraction::No};

    const QList<QWidget *> windows{editor.data()};
    // Asking and closing are two steps: CloseAgreed runs only when every window agreed and must
    // not ask again, which the single scripted answer and the message count make sure of.
    const bool agreed = UnsavedWork::QueryClose(windows);
    QCOMPARE(agreed, closes);
    QCOMPARE(db.ui.messages.size(), edited ? 1 : 0);
    if (edited)
        QCOMPARE(db.ui.messages[0].text, QStringLiteral("Пропадут внесенные в описание теста изменения. Продолжать?"));
    if (agreed)
        QVERIFY(UnsavedWork::CloseAgreed(windows));
    settle();
    QCOMPARE(editor.isNull(), closes);
    QCOMPARE(plan.lockOf(plan.test), closes ? QStringLiteral("N/") : QStringLiteral("Y/lead"));
    // Nothing was saved by closing.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where name = 'Вход'")), 1);
}

void TstPlanEditorWindows::newTestIsSavedOnLeavingItsFirstTab()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    QList<int> called;
    QWidget caller;
    // A new test: id 0, with a caller widget that lives for the whole test.
    auto *editor = TTestCase_TestEditF::OpenTestEditor(true, 0, plan.group, [&](int id) { called << id; }, &caller);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Добавление нового теста"));
    auto *tabs = child<QTabWidget>(editor, "pcMain");
    QCOMPARE(tabs->currentIndex(), 0);
    typeText(child<QLineEdit>(editor, "edName"), QStringLiteral("Выход"));
    // Leaving the first tab saves the new test: it gets an id, the title changes, the lock is
    // taken and the tab index is remembered.
    tabs->setCurrentIndex(1);
    QVERIFY(db.ui.messages.isEmpty());
    const int id = editor->model().testId();
    QVERIFY(id > 0);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Редактирование теста %1 Выход").arg(id));
    QCOMPARE(plan.lockOf(id), QStringLiteral("Y/lead"));
    QVERIFY(child<TtestSteps_List>(editor, "frSteps")->isVisibleTo(editor));
    QCOMPARE(TTestCase_TestEditF::LastTabIndex(), 1);

    // Back to the first tab, so the remembered index is 0 again when OK closes the window.
    tabs->setCurrentIndex(0);
    typeText(child<QLineEdit>(editor, "edTestNo"), QStringLiteral("2.1"));
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    // OK saves over the row made on leaving the tab, so there is still one test named Выход, now
    // with number 2.1.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where name = 'Выход'")), 1);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where test_no = '2.1'")), 1);
    QCOMPARE(plan.lockOf(id), QStringLiteral("N/"));
    QCOMPARE(called, QList<int>{id});

    // The next editor opens on the tab last shown.
    auto *next = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    // LastTabIndex was 1 after the switch above, but the editor was on tab 0 when it closed, so
    // the next one opens on 0.
    QCOMPARE(child<QTabWidget>(next, "pcMain")->currentIndex(), 0);
}

void TstPlanEditorWindows::newTestWithoutNameStaysOnFirstTab()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    auto *editor = TTestCase_TestEditF::OpenTestEditor(true, 0, plan.group, {}, nullptr);
    auto *tabs = child<QTabWidget>(editor, "pcMain");
    // With an empty name the switch is refused: the tab snaps back, one message is shown, the
    // focus goes to the name, and only the fixture's own test exists.
    tabs->setCurrentIndex(2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Необходимо заполнить обязательное поле!")});
    QCOMPARE(db.ui.focused, QList<QObject *>{child<QLineEdit>(editor, "edName")});
    QVERIFY(editor->model().isNew());
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases")), 1);
    // A new editor never saved closes without a lock to release and passes 0.
    QList<int> called;
    auto *other = TTestCase_TestEditF::OpenTestEditor(true, 0, plan.group, [&](int id) { called << id; }, nullptr);
    other->close();
    QCOMPARE(called, QList<int>{0});
}

void TstPlanEditorWindows::oneEditorPerTest()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    auto *first = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    // A second open of the same test returns the window already open.
    auto *second = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    QCOMPARE(second, first);
    // Its own lock is no reason to ask.
    QVERIFY(db.ui.messages.isEmpty());
}

void TstPlanEditorWindows::templateFlag()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    QList<int> opened;
    // The opener is set for the whole class; it is reset before the end because the lambda
    // captures a local list.
    TTestCase_TestEditF::SetTemplateParamsOpener([&](int id, QWidget *) { opened << id; });
    auto *editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, plan.group, {}, nullptr);
    auto *params = child<QPushButton>(editor, "btnTemplateParams");
    // The parameters button follows the template check box and opens the parameters for this test.
    QVERIFY(!params->isEnabled());
    child<QCheckBox>(editor, "cbTemplate")->click();
    QVERIFY(params->isEnabled());
    params->click();
    QCOMPARE(opened, QList<int>{plan.test});
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    TTestCase_TestEditF::SetTemplateParamsOpener({});
    // OK saved the flag as Y.
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select is_template from test_cases where test_case_id = %d"), plan.test).toString(),
             QStringLiteral("Y"));
}

void TstPlanEditorWindows::newGroupAttachmentsNeedASave()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    auto *editor = TTestCase_TreeEditF::OpenGroupEditor(true, plan.group, nullptr, {});
    auto *tabs = child<QTabWidget>(editor, "pcMain");
    // Tab 1 of a new group is refused until the group is saved.
    tabs->setCurrentIndex(1);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Предварительно надо сохранить изменения")});
}

void TstPlanEditorWindows::groupOkCallsBackWithNewId()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    QList<int> called;
    // A heap caller held by QPointer so it can be deleted while its editor stays open.
    QPointer<QWidget> caller = new QWidget;
    auto *editor = TTestCase_TreeEditF::OpenGroupEditor(true, plan.group, caller, [&](int id) { called << id; });
    child<QPushButton>(editor, "btnOK")->click();
    // OK with an empty name is refused with this message, and nothing is called back yet.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Необходимо заполнить наименование группы")});
    typeGroupName(editor, QStringLiteral("Раздел 2"));
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    QCOMPARE(called.size(), 1);
    // The callback got the new group's id, and the group sits under the fixture's group.
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select parent_tree_id from test_case_tree where test_case_tree_id = %d"), called[0]).toInt(),
             plan.group);

    // The caller is gone: nobody is called back.
    auto *second = TTestCase_TreeEditF::OpenGroupEditor(true, plan.group, caller, [&](int id) { called << id; });
    // The caller dies before OK: the save still happens, but the callback is skipped.
    delete caller;
    typeGroupName(second, QStringLiteral("Раздел 3"));
    child<QPushButton>(second, "btnOK")->click();
    settle();
    QCOMPARE(called.size(), 1);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_tree where name = 'Раздел 3'")), 1);
}

// A group saved with only its plain name, opened where names are rich text.
void TstPlanEditorWindows::richNameFallsBackToPlainName()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    // The rich-text mode is switched on before the editor opens and the group's rich name is
    // cleared, so the editor has only the plain name to show.
    db.dm().WriteSysParam(QStringLiteral("SYS"), QStringLiteral("USE_RTF_NAME"), QStringLiteral("Y"), QString());
    db.dm().RunSQLFmt(QStringLiteral("update test_case_tree set name_rtf = null where test_case_tree_id = %d"), plan.group);
    auto *editor = TTestCase_TreeEditF::OpenGroupEditor(false, plan.group, nullptr, {});
    QVERIFY(editor->model().useRtfNames());
    QCOMPARE(child<TframeTextEditF>(editor, "frName")->RichEdit()->toPlainText(), QStringLiteral("Группа 1"));
    // Filling the rich edit from the plain name does not count as unsaved work, and OK keeps the
    // name.
    QVERIFY(!editor->HasUnsavedWork());
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    QVERIFY(db.ui.messages.isEmpty());
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select name from test_case_tree where test_case_tree_id = %d"), plan.group).toString(),
             QStringLiteral("Группа 1"));
}

void TstPlanEditorWindows::reviewFrameShowsHistoryAndChangesLastComment()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    TFrameCommentaryF frame;
    // The frame is used without a window; it needs its data module before Load.
    frame.SetDataModule(&db.dm());
    frame.Load(ReviewHistory::Kind::Test, plan.test);
    QVERIFY(frame.IsHistoryEmpty());
    QVERIFY(!child<QPushButton>(&frame, "btnChangeLastComment")->isEnabled());

    // Writes one event for the test with the comment старый, so the history is no longer empty.
    db.dm().WriteStateEvent(false, plan.test, 0, 0, QStringLiteral("старый"));
    frame.Load(ReviewHistory::Kind::Test, plan.test);
    QVERIFY(frame.HistoryText().endsWith(QStringLiteral("старый\n")));
    frame.commentEditor = [](const QString &text) { return std::optional<QString>(text + QStringLiteral(" и новый")); };
    child<QPushButton>(&frame, "btnChangeLastComment")->click();
    QVERIFY(frame.HistoryText().endsWith(QStringLiteral("старый и новый\n")));

    // The comment tab's picture follows its text.
    QVERIFY(!frame.HasCommentImage());
    frame.CommentFrame()->SetData(QStringLiteral("замечание"));
    frame.UpdateCommentImage();
    QVERIFY(frame.HasCommentImage());
    // Text made only of line breaks and spaces counts as no comment, so the picture goes away.
    frame.CommentFrame()->SetData(QStringLiteral("\n \n"));
    frame.UpdateCommentImage();
    QVERIFY(!frame.HasCommentImage());
}

QTEST_MAIN(TstPlanEditorWindows)
#include "tst_plan_editor_windows.moc"
