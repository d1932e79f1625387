// The test and group editors' logic on a real database: the edit lock and its
// breaking, read-only and review-only openings, the transition rights, saving with
// the state event in one transaction (and its rollback), the shared state
// operations, the review history and the execution history.

#include "editor_fixture.h"
#include "test_database.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"
#include "testplan/group_editor_model.h"
#include "testplan/review_history.h"
#include "testplan/run_history.h"
#include "testplan/test_editor_model.h"
#include "testplan/test_editor_state.h"
#include "testplan/test_lock.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using Answers = QList<UserInteraction::Button>;
// Registers the list of scripted button answers as a metatype so a QTest data column can hold it;
// both addColumn and QFETCH need a registered type.
Q_DECLARE_METATYPE(Answers)

namespace {

// Short names for the two answers put into db.ui.buttonAnswers, which the scripted UI hands back
// in order, one per question the code under test asks.
constexpr auto Yes = UserInteraction::Yes;
constexpr auto No = UserInteraction::No;

// Straight to SQLite, past the translator (triggers are no T-SQL the program sends).
void native(TestDatabase &db, const QString &sql)
{
    // Runs the statement on the raw QSqlDatabase of the test connection, so SQLite-only syntax
    // such as CREATE TRIGGER reaches the engine unchanged. Any failure stops the whole run through
    // qFatal, because the checks that follow would mean nothing without the trigger.
    QSqlQuery q(db.connection().database());
    if (!q.exec(sql))
        qFatal("%s", qPrintable(q.lastError().text()));
}

// Runs f and returns the message of any VelmoraError it throws, or an empty string when it returns
// normally. Other exception types are not caught here. Tests compare the result with the exact
// user message, or only check that it is non-empty when the cause is a database abort.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TstTestEditor : public QObject
{
    Q_OBJECT

private slots:
    // Every test function starts with the clock fixed, so times written by the code under test can
    // be predicted. cleanup passes a null QDateTime to clear the fixed time again.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    // Each _data function fills a table for the function of the same name without the suffix, and
    // QTest runs that function once per row.
    void lockOnOpening_data();
    void lockOnOpening();
    void reviewerMayChangeStateAndComment();
    void newTestNeedsThePlanRight();
    void editorRefusesStateWithoutTransitionRight_data();
    void editorRefusesStateWithoutTransitionRight();
    void emptyNameIsRefused();
    void unchangedSaveWritesNoStateEvent();
    void newTestSavedTwiceStaysOneRecord();
    void failedSaveRollsBackEverything_data();
    void failedSaveRollsBackEverything();
    void modifiedTracksChangesSinceOpening();
    void historyCoversTestAndItsSteps();
    void quitReleasesOnlyOwnHeldLocks();

    void changeTestState_data();
    void changeTestState();
    void changeTestStateIsAllOrNothing();
    void stateIdByNameQuotes();

    void newGroupUnderParent();
    void groupChecks_data();
    void groupChecks();
    void groupWithoutPlanRight();

    void reviewHistoryText();
    void changeLastComment();

    void runHistoryOfTestAndStep();
};

// What each answer to the two lock questions leaves.
void TstTestEditor::lockOnOpening_data()
{
    // Lock states are compared as "flag/user" strings built by the fixture: "Y/name" means locked
    // by that login, "N/" means free with no holder.
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("lockedBy");   // empty: not locked
    // The answers are used in order, and questions is how many message boxes the editor must
    // raise. For example, Yes then No agrees to the first question but refuses the second, so the
    // lock stays with its holder and the editor opens read-only.
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("lockWhileOpen");
    QTest::addColumn<QString>("lockAfterClose");

    // With no prior lock nobody is asked, the opener takes the lock and Close frees it. The second
    // row checks that a login containing a quote is written into the lock correctly.
    QTest::newRow("free") << "lead" << QString() << Answers{} << 0 << false << "Y/lead" << "N/";
    QTest::newRow("free, login with a quote") << "d'artagnan" << QString() << Answers{} << 0 << false << "Y/d'artagnan" << "N/";
    // A No at the first question ends the dialogue after one message box.
    QTest::newRow("kept at the first question") << "lead" << "ivanov" << Answers{No} << 1 << true << "Y/ivanov" << "Y/ivanov";
    QTest::newRow("kept at the second question") << "lead" << "ivanov" << Answers{Yes, No} << 2 << true << "Y/ivanov" << "Y/ivanov";
    // Two Yes answers break the other user's lock: the lock moves to the opener, the editor is
    // writable, and Close frees it.
    QTest::newRow("broken") << "lead" << "ivanov" << Answers{Yes, Yes} << 2 << false << "Y/lead" << "N/";
}

void TstTestEditor::lockOnOpening()
{
    QFETCH(QString, login);
    QFETCH(QString, lockedBy);
    QFETCH(Answers, answers);
    QFETCH(int, questions);
    QFETCH(bool, readOnly);
    QFETCH(QString, lockWhileOpen);
    QFETCH(QString, lockAfterClose);

    TestDatabase db;
    EditorFixture plan(db);
    plan.as(login);
    // Only rows that name a holder lock the test as another user before the editor opens.
    if (!lockedBy.isEmpty())
        plan.lockBy(plan.test, lockedBy);
    db.ui.buttonAnswers = answers;
    {
        // The braces let the editor's destructor run before the last check, so comparing the lock
        // once more after the block shows that destruction after Close changes nothing.
        TestEditorModel editor(db.dm());
        editor.Open(false, plan.test, plan.group);
        QCOMPARE(db.ui.messages.size(), questions);
        // On a locked test the first message must be the lock question naming the holder. The
        // read-only caption also names the holder.
        if (questions > 0)
            QCOMPARE(db.ui.messages[0].text,
                     QStringLiteral("Выбранная Вами запись заблокирована %1 для редактирования. Снять блокировку?").arg(lockedBy));
        QCOMPARE(editor.isReadOnly(), readOnly);
        // In these rows a read-only opening also reports review-only. A free opening by lead
        // reports neither.
        QCOMPARE(editor.isReviewOnly(), readOnly);
        QCOMPARE(plan.lockOf(plan.test), lockWhileOpen);
        const QString caption = readOnly
            ? QStringLiteral("Тест %1 Вход. [Только просмотр] Заблокировал(а) %2").arg(plan.test).arg(lockedBy)
            : QStringLiteral("Редактирование теста %1 Вход").arg(plan.test);
        QCOMPARE(editor.Caption(), caption);

        // A read-only editor saves nothing, whatever was typed.
        editor.setValue(QStringLiteral("name"), QStringLiteral("Другое"));
        // Save on a read-only editor must skip the write rather than fail: the renamed row count
        // is 0 in read-only rows and 1 otherwise.
        editor.Save();
        QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where name = 'Другое'")), readOnly ? 0 : 1);
        editor.Close();
        QCOMPARE(plan.lockOf(plan.test), lockAfterClose);
    }
    QCOMPARE(plan.lockOf(plan.test), lockAfterClose);
}

void TstTestEditor::reviewerMayChangeStateAndComment()
{
    TestDatabase db;
    EditorFixture plan(db);
    // The reviewer lacks the plan right (canEditPlan is false), yet gets a writable review-only
    // editor that holds the lock under its own login.
    plan.as(QStringLiteral("reviewer"));
    TestEditorModel editor(db.dm());
    editor.Open(false, plan.test, plan.group);
    QVERIFY(!editor.canEditPlan());
    QVERIFY(editor.isReviewOnly());
    QVERIFY(!editor.isReadOnly());
    QCOMPARE(editor.Caption(), QStringLiteral("Согласование теста %1 Вход").arg(plan.test));
    QCOMPARE(plan.lockOf(plan.test), QStringLiteral("Y/reviewer"));

    // The reviewer changes only the state, to Commented, and adds a comment containing a quote.
    // Validate returning an empty optional means the change is accepted.
    editor.setValue(QStringLiteral("test_case_state_id"), plan.commented);
    editor.reviewComment = QStringLiteral("Шаг 3 не проверяет O'Brien");
    QVERIFY(!editor.Validate());
    editor.Save();
    // plan.count returns the first column of the first row as an int. Here it reads the state id,
    // not a count.
    QCOMPARE(plan.count(QStringLiteral("select test_case_state_id from test_cases where name = 'Вход'")), plan.commented);
    // The event row stores the state at opening, the new state, the comment with its quote intact,
    // and the login as user_id. mid(0, 4) keeps just the four selected columns.
    QVariantList event = db.dm().GetOneRecordFmt(
        QStringLiteral("select old_state_id, new_state_id, comment, user_id from test_case_events where test_case_id = %d"),
        plan.test);
    QCOMPARE(event.mid(0, 4), (QVariantList{plan.draft, plan.commented, QStringLiteral("Шаг 3 не проверяет O'Brien"),
                                           QStringLiteral("reviewer")}));
    editor.Close();
    QCOMPARE(plan.lockOf(plan.test), QStringLiteral("N/"));
}

void TstTestEditor::newTestNeedsThePlanRight()
{
    TestDatabase db;
    EditorFixture plan(db);
    plan.as(QStringLiteral("reviewer"));
    TestEditorModel editor(db.dm());
    // Opening a new test (true, id 0) without the plan right throws the no-rights message from
    // Open itself.
    QCOMPARE(errorOf([&] { editor.Open(true, 0, plan.group); }), QStringLiteral("У Вас нет полномочий на добавление записи"));
}

void TstTestEditor::editorRefusesStateWithoutTransitionRight_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("newState");
    QTest::addColumn<bool>("allowed");

    // From Draft the reviewer may move a test only to Commented, while lead may also set Ready.
    QTest::newRow("reviewer, allowed transition") << "reviewer" << "Commented" << true;
    QTest::newRow("reviewer, other transition") << "reviewer" << "Ready" << false;
    QTest::newRow("lead") << "lead" << "Ready" << true;
}

void TstTestEditor::editorRefusesStateWithoutTransitionRight()
{
    QFETCH(QString, login);
    QFETCH(QString, newState);
    QFETCH(bool, allowed);

    TestDatabase db;
    EditorFixture plan(db);
    plan.as(login);
    TestEditorModel editor(db.dm());
    editor.Open(false, plan.test, plan.group);
    editor.setValue(QStringLiteral("test_case_state_id"), plan.state(newState));
    const auto failure = editor.Validate();
    // Validate returns an empty optional when the state is allowed, so !failure equals allowed. On
    // refusal, the field is State, so the form can point at that input.
    QCOMPARE(!failure, allowed);
    if (!allowed) {
        QVERIFY(failure->field == TestEditorModel::Field::State);
        QCOMPARE(failure->message, QStringLiteral("У Вас нет полномочий для установки нового состояния"));
    }
}

void TstTestEditor::emptyNameIsRefused()
{
    TestDatabase db;
    EditorFixture plan(db);
    TestEditorModel editor(db.dm());
    editor.Open(true, 0, plan.group);
    // A name of only blanks counts as empty, so the required-field check must trim the name before
    // testing it.
    editor.setValue(QStringLiteral("name"), QStringLiteral("   "));
    const auto failure = editor.Validate();
    QVERIFY(failure);
    QVERIFY(failure->field == TestEditorModel::Field::Name);
    QCOMPARE(failure->message, QStringLiteral("Необходимо заполнить обязательное поле!"));
}

void TstTestEditor::unchangedSaveWritesNoStateEvent()
{
    TestDatabase db;
    EditorFixture plan(db);
    TestEditorModel editor(db.dm());
    editor.Open(false, plan.test, plan.group);
    // With the state unchanged, a comment made only of whitespace is treated as no comment, and
    // Save writes no test_case_events row at all.
    editor.reviewComment = QStringLiteral("  \n ");
    editor.Save();
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_events")), 0);
}

// The first save on leaving the first tab, then OK.
void TstTestEditor::newTestSavedTwiceStaysOneRecord()
{
    TestDatabase db;
    EditorFixture plan(db);
    TestEditorModel editor(db.dm());
    // A new test opens with the adding caption and the default state, takes its group from Open,
    // and holds no lock because it has no record id yet.
    editor.Open(true, 0, plan.group);
    QCOMPARE(editor.Caption(), QStringLiteral("Добавление нового теста"));
    QCOMPARE(editor.state(), plan.draft); // the state marked as default
    QCOMPARE(editor.value(QStringLiteral("test_case_tree_id")).toInt(), plan.group);
    QVERIFY(!editor.holdsLock());
    editor.setValue(QStringLiteral("name"), QStringLiteral("Выход"));
    editor.setValue(QStringLiteral("test_case_state_id"), plan.ready);
    editor.reviewComment = QStringLiteral("Готов");
    // The first Save inserts the row, locks the new id under the login, clears the new flag and
    // switches the caption to the edit form with the id.
    editor.Save();
    const int id = editor.testId();
    // The new id comes from the growing identity, so it lies above the fixture's test.
    QVERIFY(id > plan.test);
    QVERIFY(!editor.isNew());
    QCOMPARE(editor.Caption(), QStringLiteral("Редактирование теста %1 Выход").arg(id));
    QCOMPARE(plan.lockOf(id), QStringLiteral("Y/lead"));

    editor.setValue(QStringLiteral("test_no"), QStringLiteral("1.2"));
    // The second Save must update the same row: testId is unchanged and only one row carries the
    // name.
    editor.Save();
    QCOMPARE(editor.testId(), id);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where name = 'Выход'")), 1);
    QVariantList row = db.dm().GetOneRecordFmt(
        QStringLiteral("select test_no, coverage_sort, version, is_archive, is_template from test_cases where test_case_id = %d"), id);
    // Besides test_no, the insert wrote the defaults coverage_sort "M", version 1, and "N" for
    // both flags.
    QCOMPARE(row.mid(0, 5), (QVariantList{QStringLiteral("1.2"), QStringLiteral("M"), 1, QStringLiteral("N"), QStringLiteral("N")}));
    // One state event with the comment (not repeated by the second save), one insert entry.
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_case_events where test_case_id = %d and old_state_id = %d "
                                           "and new_state_id = %d and comment = 'Готов'"),
                            id, plan.draft, plan.ready)),
             1);
    // The event is written once, with the comment, at the first Save. The second Save leaves the
    // state as saved, so no further event is added and the table holds exactly one row.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_events")), 1);
    // The insert is logged as one 'I' entry in log_events keyed by the new id.
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from log_events where table_name = 'test_cases' and table_key = %d "
                                           "and operation = 'I'"),
                            id)),
             1);
    editor.Close();
    QCOMPARE(plan.lockOf(id), QStringLiteral("N/"));
}

void TstTestEditor::failedSaveRollsBackEverything_data()
{
    QTest::addColumn<bool>("isNew");
    // The two rows abort at different points: on an existing test the event is written before the
    // update fails, and on a new test the insert happens before the event fails. Both must leave
    // nothing behind.
    QTest::newRow("existing test: the update fails after the event") << false;
    QTest::newRow("new test: the event fails after the insert") << true;
}

void TstTestEditor::failedSaveRollsBackEverything()
{
    QFETCH(bool, isNew);
    TestDatabase db;
    EditorFixture plan(db);
    // The insert trigger blocks every event. The update trigger fires only when the new name is
    // the one typed below, so other updates of test_cases still work.
    if (isNew)
        native(db, QStringLiteral("create trigger refuse_event before insert on test_case_events "
                                      "begin select raise(abort, 'event refused'); end"));
    else
        native(db, QStringLiteral("create trigger refuse_update before update on test_cases when new.name = 'Сбой' "
                                      "begin select raise(abort, 'update refused'); end"));
    // The row count before opening proves that the insert on the new-test path was undone.
    const int testsBefore = plan.count(QStringLiteral("select count(*) from test_cases"));
    TestEditorModel editor(db.dm());
    editor.Open(isNew, isNew ? 0 : plan.test, plan.group);
    editor.setValue(QStringLiteral("name"), QStringLiteral("Сбой"));
    editor.setValue(QStringLiteral("test_case_state_id"), plan.ready);
    // Save throws a VelmoraError for the trigger's abort, so errorOf returns a non-empty message.
    QVERIFY(!errorOf([&] { editor.Save(); }).isEmpty());

    // Nothing from the failed transaction survives: no row, renamed row, event or log entry, and
    // no transaction is left open.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases")), testsBefore);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where name = 'Сбой'")), 0);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_events")), 0);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from log_events")), 0);
    QVERIFY(!db.dm().InTransaction());
    // The editor is as before the save: still new (or still the same test), edits kept.
    QCOMPARE(editor.isNew(), isNew);
    QCOMPARE(editor.stateAtOpening(), plan.draft);
    QCOMPARE(editor.value(QStringLiteral("name")).toString(), QStringLiteral("Сбой"));
    QVERIFY(editor.RecordModified());

    // Once the cause is gone the same editor saves.
    native(db, isNew ? QStringLiteral("drop trigger refuse_event") : QStringLiteral("drop trigger refuse_update"));
    editor.Save();
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_cases where name = 'Сбой'")), 1);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_events")), 1);
    editor.Close();
}

void TstTestEditor::modifiedTracksChangesSinceOpening()
{
    TestDatabase db;
    EditorFixture plan(db);
    // Clearing is_template through dm gives the editor a record with the flag missing.
    db.dm().RunSQLFmt(QStringLiteral("update test_cases set is_template = null where test_case_id = %d"), plan.test);
    TestEditorModel editor(db.dm());
    editor.Open(false, plan.test, plan.group);
    // The missing flag is read as "N" without counting as an edit.
    QCOMPARE(editor.value(QStringLiteral("is_template")).toString(), QStringLiteral("N"));
    QVERIFY(!editor.RecordModified());
    // RecordModified compares current values with those at opening, so setting the flag back to
    // false makes the record unmodified again. A non-empty review comment alone also counts as a
    // change.
    editor.SetTemplate(true);
    QVERIFY(editor.RecordModified());
    editor.SetTemplate(false);
    QVERIFY(!editor.RecordModified());
    editor.reviewComment = QStringLiteral("замечание");
    QVERIFY(editor.RecordModified());
}

void TstTestEditor::historyCoversTestAndItsSteps()
{
    TestDatabase db;
    EditorFixture plan(db);
    TDM &dm = db.dm();
    // A second test with its own step gives rows the history query must leave out: changes of
    // other tests and of their steps.
    const int other = plan.addTest(plan.group, QStringLiteral("Чужой"));
    const int step = plan.insert(Fmt(QStringLiteral("insert into test_steps (test_case_id, name) values (%d, 'Шаг')"), plan.test));
    const int otherStep = plan.insert(Fmt(QStringLiteral("insert into test_steps (test_case_id, name) values (%d, 'Шаг')"), other));
    // WriteLogEvent adds the header row, and the detail row is linked through LastIdentity, which
    // must still be that header's id. The field name tells which change the query returned.
    auto logChange = [&](const QString &table, int key, const QString &field) {
        dm.WriteLogEvent(table, key, QStringLiteral("U"));
        dm.RunSQLFmt(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) values (%d, '%s', 'a', 'b')"),
                     dm.LastIdentity(), field);
    };
    logChange(QStringLiteral("test_cases"), plan.test, QStringLiteral("name"));
    logChange(QStringLiteral("test_steps"), step, QStringLiteral("step_no"));
    logChange(QStringLiteral("test_cases"), other, QStringLiteral("other"));
    logChange(QStringLiteral("test_steps"), otherStep, QStringLiteral("other"));

    ClientDataSet lines;
    // HistorySql(plan.test) must return exactly the test's own change and its step's change. The
    // two rows marked "other" belong to the second test and its step.
    dm.LoadDataSet(lines, TestEditorModel::HistorySql(plan.test));
    QStringList fields;
    for (lines.first(); !lines.eof(); lines.next())
        fields << lines.FieldText(QStringLiteral("field_name"));
    // Sorting makes the check independent of the order the query returns.
    fields.sort();
    QCOMPARE(fields, (QStringList{QStringLiteral("name"), QStringLiteral("step_no")}));
}

void TstTestEditor::quitReleasesOnlyOwnHeldLocks()
{
    TestDatabase db;
    EditorFixture plan(db);
    // A login with a quote checks the quoting in the lock statements.
    plan.as(QStringLiteral("d'artagnan"));
    const int second = plan.addTest(plan.group, QStringLiteral("Второй"));
    const int third = plan.addTest(plan.group, QStringLiteral("Третий"));
    // SetTestLock with "Y" records the id in the held list and "N" removes it. The third test is
    // locked and then released, so it is not held.
    TestLock::SetTestLock(db.dm(), plan.test, QStringLiteral("Y"));
    TestLock::SetTestLock(db.dm(), second, QStringLiteral("Y"));
    TestLock::SetTestLock(db.dm(), third, QStringLiteral("Y"));
    TestLock::SetTestLock(db.dm(), third, QStringLiteral("N"));
    // Someone broke the second lock meanwhile and holds the test now.
    plan.lockBy(second, QStringLiteral("ivanov"));
    // Held lists the ids in the order they were locked.
    QCOMPARE(TestLock::Held(), (QList<int>{plan.test, second}));
    // ReleaseAll frees only locks the login still owns. The first test becomes free, the second
    // keeps the other user's lock, no message is shown and the held list is emptied.
    TestLock::ReleaseAll(db.dm());
    QCOMPARE(plan.lockOf(plan.test), QStringLiteral("N/"));
    QCOMPARE(plan.lockOf(second), QStringLiteral("Y/ivanov"));
    QCOMPARE(plan.lockOf(third), QStringLiteral("N/"));
    QVERIFY(db.ui.messages.isEmpty());
    QVERIFY(TestLock::Held().isEmpty());
}

void TstTestEditor::changeTestState_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("changed");

    // The reviewer may move a test from Draft to Commented only, and is refused even Commented
    // when starting from Designed. Group rows use the tree tables. Lead may move a group from
    // Ready to Working.
    QTest::newRow("test, allowed") << "reviewer" << false << "Draft" << "Commented" << false << true;
    QTest::newRow("test, refused") << "reviewer" << false << "Draft" << "Ready" << false << false;
    // With silent set, a refusal returns false without throwing.
    QTest::newRow("test, refused silently") << "reviewer" << false << "Draft" << "Ready" << true << false;
    QTest::newRow("test, refused from another state") << "reviewer" << false << "Designed" << "Commented" << false << false;
    QTest::newRow("group, allowed") << "reviewer" << true << "Draft" << "Commented" << false << true;
    QTest::newRow("group, refused") << "reviewer" << true << "Ready" << "Commented" << false << false;
    QTest::newRow("group, lead") << "lead" << true << "Ready" << "Working" << false << true;
}

void TstTestEditor::changeTestState()
{
    QFETCH(QString, login);
    QFETCH(bool, isGroup);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, silent);
    QFETCH(bool, changed);

    TestDatabase db;
    EditorFixture plan(db);
    const QString table = isGroup ? QStringLiteral("test_case_tree") : QStringLiteral("test_cases");
    const QString key = isGroup ? QStringLiteral("test_case_tree_id") : QStringLiteral("test_case_id");
    const int id = isGroup ? plan.group : plan.test;
    const int fromId = plan.state(from);
    const int toId = plan.state(to);
    // The starting state is set directly, before switching login, so the setup needs no rights.
    db.dm().RunSQL(QStringLiteral("update %1 set test_case_state_id = %2 where %3 = %4").arg(table).arg(fromId).arg(key).arg(id));
    plan.as(login);

    bool result = false;
    // When ChangeTestState throws, the assignment never runs and result stays false.
    const QString error = errorOf([&] { result = TestState::ChangeTestState(db.dm(), id, toId, isGroup, silent); });
    QCOMPARE(result, changed);
    // No error is expected when the state changed, or when silent suppressed the refusal.
    // Otherwise the no-rights message is expected.
    QCOMPARE(error, changed || silent ? QString() : QStringLiteral("У Вас нет полномочий на изменение состояния теста на выбранное."));
    // The row must hold toId after a change and still hold fromId after a refusal.
    QCOMPARE(plan.count(QStringLiteral("select test_case_state_id from %1 where %2 = %3").arg(table, key).arg(id)),
             changed ? toId : fromId);
    const QString events = isGroup ? QStringLiteral("test_case_tree_events") : QStringLiteral("test_case_events");
    // A change writes one event with the old and new ids into the test or tree events table. A
    // refusal writes none.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from %1 where %2 = %3 and old_state_id = %4 and new_state_id = %5")
                            .arg(events, key)
                            .arg(id)
                            .arg(fromId)
                            .arg(toId)),
             changed ? 1 : 0);
    // A change also logs exactly one log_event_dtl row for test_case_state_id on that table, and a
    // refusal logs none.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from log_event_dtl d, log_events e where e.log_event_id = d.log_event_id "
                                       "and e.table_name = '%1' and d.field_name = 'test_case_state_id'")
                            .arg(table)),
             changed ? 1 : 0);
}

void TstTestEditor::changeTestStateIsAllOrNothing()
{
    TestDatabase db;
    EditorFixture plan(db);
    // This trigger blocks every update of test_cases, so the state change fails after any earlier
    // writes in its transaction.
    native(db, QStringLiteral("create trigger refuse_update before update on test_cases "
                              "begin select raise(abort, 'update refused'); end"));
    // silent is true here, yet an error still comes out: silent only hides a refused transition,
    // not a database failure.
    QVERIFY(!errorOf([&] { TestState::ChangeTestState(db.dm(), plan.test, plan.ready, false, true); }).isEmpty());
    // The failure is rolled back as a whole: no open transaction, no event, no log, and the state
    // is still draft.
    QVERIFY(!db.dm().InTransaction());
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_events")), 0);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from log_events")), 0);
    QCOMPARE(plan.count(QStringLiteral("select test_case_state_id from test_cases where name = 'Вход'")), plan.draft);
}

void TstTestEditor::stateIdByNameQuotes()
{
    TestDatabase db;
    EditorFixture plan(db);
    const int odd = 100;
    // The state name with an apostrophe is inserted with the quote doubled. StateIdByName must
    // quote the name it looks up to find id 100.
    db.dm().RunSQL(QStringLiteral("insert into test_case_states (test_case_state_id, name, description) values (100, 'Don''t run', '-')"));
    QCOMPARE(TestState::StateIdByName(db.dm(), QStringLiteral("Don't run")), odd);
    QCOMPARE(TestState::StateIdByName(db.dm(), QStringLiteral("Ready")), plan.ready);
    // A name built with quotes and SQL text is looked up as one literal name, matches no state,
    // and StateIdByName throws instead of returning Ready's id.
    QVERIFY(!errorOf([&] { TestState::StateIdByName(db.dm(), QStringLiteral("x' or name = 'Ready")); }).isEmpty());
}

// A new group's history starts empty and its first event
// carries its own new id.
void TstTestEditor::newGroupUnderParent()
{
    TestDatabase db;
    EditorFixture plan(db);
    // An older event of another group with the id the new group will not get.
    db.dm().WriteStateEvent(true, plan.group, plan.draft, plan.ready, QString());
    GroupEditorModel editor(db.dm());
    // Open(true, parent) starts a new group under plan.group, with parent_tree_id set and Ready as
    // the default state.
    editor.Open(true, plan.group);
    QVERIFY(editor.isNew());
    QCOMPARE(editor.value(QStringLiteral("parent_tree_id")).toInt(), plan.group);
    QCOMPARE(editor.state(), plan.ready); // the folder default
    QTextDocument history;
    // For the unsaved group Load finds no events: it returns false and leaves the document empty.
    QVERIFY(!ReviewHistory::Load(db.dm(), ReviewHistory::Kind::Group, editor.groupId(), &history));
    QVERIFY(history.toPlainText().isEmpty());

    editor.setValue(QStringLiteral("test_case_state_id"), plan.working());
    editor.reviewComment = QStringLiteral("Начали");
    // Validate and Save take the name apart from the fields. Save returns the new id and stores
    // the name trimmed.
    QVERIFY(!editor.Validate(QStringLiteral("  Раздел 2 ")));
    const int id = editor.Save(QStringLiteral("  Раздел 2 "));
    QVERIFY(id > plan.group);
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select name from test_case_tree where test_case_tree_id = %d"), id).toString(),
             QStringLiteral("Раздел 2"));
    // The first event goes from the default Ready to Working with the comment, under the new
    // group's own id.
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_case_tree_events where test_case_tree_id = %d "
                                           "and old_state_id = %d and new_state_id = %d and comment = 'Начали'"),
                            id, plan.ready, plan.working())),
             1);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_tree_events")), 2);

    // A top-level group has no parent.
    GroupEditorModel top(db.dm());
    // Open(true, 0) starts a top-level group. After saving there are two rows with a null parent,
    // so a parent of 0 is stored as null.
    top.Open(true, 0);
    QVERIFY(top.value(QStringLiteral("parent_tree_id")).isNull() || top.value(QStringLiteral("parent_tree_id")).toInt() == 0);
    // The fixture starts with exactly one root group.
    QVERIFY(db.dm().GetOneValue(QStringLiteral("select count(*) from test_case_tree where parent_tree_id is null")).toInt() == 1);
    top.Save(QStringLiteral("Верх"));
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_tree where parent_tree_id is null")), 2);
}

void TstTestEditor::groupChecks_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state"); // empty: none
    QTest::addColumn<QString>("message");

    // The blank-name row uses a space and a tab. The planner may set Working but not Commented,
    // and keeping the state at opening (Ready) needs no transition right.
    QTest::newRow("blank name") << "lead" << " \t" << "Ready" << "Необходимо заполнить наименование группы";
    QTest::newRow("no state") << "lead" << "Раздел" << "" << "Необходимо указать состояние";
    QTest::newRow("fine") << "lead" << "Раздел" << "Working" << "";
    QTest::newRow("transition allowed") << "planner" << "Раздел" << "Working" << "";
    QTest::newRow("transition refused") << "planner" << "Раздел" << "Commented"
                                        << "У Вас нет полномочий для установки нового состояния";
    QTest::newRow("state kept") << "planner" << "Раздел" << "Ready" << "";
}

void TstTestEditor::groupChecks()
{
    QFETCH(QString, login);
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, message);

    TestDatabase db;
    EditorFixture plan(db);
    plan.as(login);
    GroupEditorModel editor(db.dm());
    editor.Open(false, plan.group);
    // An empty state column sets a null QVariant, which triggers the missing-state message.
    editor.setValue(QStringLiteral("test_case_state_id"), state.isEmpty() ? QVariant() : QVariant(plan.state(state)));
    const auto failure = editor.Validate(name);
    // The message is empty when Validate returns no failure.
    QCOMPARE(failure ? failure->message : QString(), message);
}

void TstTestEditor::groupWithoutPlanRight()
{
    TestDatabase db;
    EditorFixture plan(db);
    plan.as(QStringLiteral("reviewer"));
    // Without the plan right the reviewer cannot add a group: Open(true, ...) throws.
    GroupEditorModel added(db.dm());
    QCOMPARE(errorOf([&] { added.Open(true, plan.group); }), QStringLiteral("У Вас нет полномочий на добавление записи"));

    GroupEditorModel editor(db.dm());
    // An existing group opens read-only for the reviewer. Save still returns the group id but
    // writes neither the new number nor the new name.
    editor.Open(false, plan.group);
    QVERIFY(editor.isReadOnly());
    editor.setValue(QStringLiteral("number"), QStringLiteral("9"));
    QCOMPARE(editor.Save(QStringLiteral("Другое имя")), plan.group);
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select name from test_case_tree where test_case_tree_id = %d"), plan.group).toString(),
             QStringLiteral("Группа 1"));
}

// Newest first; a comment-only row has no arrow; comment lines in blue
// followed by an empty line.
void TstTestEditor::reviewHistoryText()
{
    TestDatabase db;
    EditorFixture plan(db);
    TDM &dm = db.dm();
    // The helper inserts an event with an explicit lu_time. A null comment is written as SQL null,
    // any other through QuoteSQL inside quotes.
    auto event = [&](const QString &time, const QString &user, int from, int to, const QString &comment) {
        dm.RunSQLFmt(QStringLiteral("insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, comment, lu_time) "
                                    "values (%d, '%s', %d, %d, %s, '%s')"),
                     plan.test, user, from, to, comment.isNull() ? QStringLiteral("null") : QLatin1Char('\'') + QuoteSQL(comment) + QLatin1Char('\''), time);
    };
    event(QStringLiteral("2026-01-05 09:00:00"), QStringLiteral("lead"), plan.draft, plan.designed, QString());
    // A comment-only row has both state ids at -1. Its comment holds two lines joined by CR LF and
    // a doubled quote, written in raw SQL.
    dm.RunSQLFmt(QStringLiteral("insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, comment, lu_time) "
                                "values (%d, 'reviewer', -1, -1, 'Шаг 2: нет результата'||char(13)||char(10)||'Шаг 3: O''Brien', "
                                "'2026-01-06 14:30:05')"),
                 plan.test);
    // A comment of blanks on a transition shows no comment lines, so the Designed --> Ready line
    // stands alone in the expected text.
    event(QStringLiteral("2026-01-07 08:00:00"), QStringLiteral("lead"), plan.designed, plan.ready, QStringLiteral("   "));
    // Another test's event stays out.
    dm.RunSQLFmt(QStringLiteral("insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, comment, lu_time) "
                                "values (%d, 'x', -1, -1, 'чужое', '2026-01-08 08:00:00')"),
                 plan.addTest(plan.group, QStringLiteral("Другой")));

    // Another test's event was inserted just above, and it must not appear in this test's history.
    QTextDocument history;
    // Load returns true when events exist. Lines run newest first as date, time, user and "from
    // --> to". A comment-only row ends after the user and a space, and its comment is split at CR
    // LF and followed by an empty line.
    QVERIFY(ReviewHistory::Load(dm, ReviewHistory::Kind::Test, plan.test, &history));
    QCOMPARE(history.toPlainText(),
             QStringLiteral("07.01.2026 08:00:00 lead Designed --> Ready\n"
                            "06.01.2026 14:30:05 reviewer \n"
                            "Шаг 2: нет результата\n"
                            "Шаг 3: O'Brien\n"
                            "\n"
                            "05.01.2026 09:00:00 lead Draft --> Designed"));
    // Every fragment must be in 10-point type, and only the comment lines, whose blocks start with
    // the step text, take CommentColor. The two comment lines give a count of exactly 2.
    int blue = 0;
    for (QTextBlock b = history.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QCOMPARE(f.fontPointSize(), 10.0);
            const bool isBlue = f.foreground().color() == ReviewHistory::CommentColor();
            QCOMPARE(isBlue, b.text().startsWith(QStringLiteral("Шаг")));
            blue += isBlue;
        }
    }
    QCOMPARE(blue, 2);
}

void TstTestEditor::changeLastComment()
{
    TestDatabase db;
    EditorFixture plan(db);
    TDM &dm = db.dm();
    const auto kind = ReviewHistory::Kind::Group;
    QStringList shown;
    std::optional<QString> answer;
    // The callback records each text it is shown and returns the scripted answer. std::nullopt
    // means the edit was cancelled.
    auto editor = [&](const QString &text) {
        shown << text;
        return answer;
    };
    // With no events for the group, ChangeLastComment throws the not-found message before the
    // callback is ever called.
    QCOMPARE(errorOf([&] { ReviewHistory::ChangeLastComment(dm, kind, plan.group, true, editor); }),
             QStringLiteral("Не нашел последний комментарий"));
    QVERIFY(shown.isEmpty());

    // Two comment events are written, and LastIdentity gives the id of the newer one, which the
    // change must target.
    dm.WriteStateEvent(true, plan.group, 0, 0, QStringLiteral("первый"));
    dm.WriteStateEvent(true, plan.group, 0, 0, QStringLiteral("второй"));
    const int newest = dm.LastIdentity();
    const QString before = QStringLiteral("2026-03-02 10:15:30");

    answer = std::nullopt; // cancelled
    // Both a cancel and an unchanged answer return false without writing. Each time, the callback
    // is shown the newest comment.
    QVERIFY(!ReviewHistory::ChangeLastComment(dm, kind, plan.group, false, editor));
    answer = QStringLiteral("второй"); // unchanged
    QVERIFY(!ReviewHistory::ChangeLastComment(dm, kind, plan.group, false, editor));
    QCOMPARE(shown, (QStringList{QStringLiteral("второй"), QStringLiteral("второй")}));

    // After the login switch and a new clock time, the accepted answer has a quote, "--" and a
    // newline. It must replace the newest comment exactly and set user_id and lu_time to the
    // reviewer and the new time, while the older comment keeps its original user.
    plan.as(QStringLiteral("reviewer"));
    Clock::setFixed(QDateTime(QDate(2026, 3, 3), QTime(9, 0, 0)));
    answer = QStringLiteral("it's ' -- fixed\nдве строки");
    QVERIFY(ReviewHistory::ChangeLastComment(db.dm(), kind, plan.group, false, editor));
    QVariantList row = db.dm().GetOneRecordFmt(QStringLiteral("select comment, user_id, lu_time from test_case_tree_events where tree_event_id = %d"),
                                               newest);
    QCOMPARE(row.value(0).toString(), *answer);
    QCOMPARE(row.value(1).toString(), QStringLiteral("reviewer"));
    QCOMPARE(row.value(2).toDateTime(), QDateTime(QDate(2026, 3, 3), QTime(9, 0, 0)));
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_case_tree_events where comment = 'первый' and user_id <> 'reviewer'")), 1);
    Q_UNUSED(before);
}

void TstTestEditor::runHistoryOfTestAndStep()
{
    TestDatabase db;
    EditorFixture plan(db);
    // One step and two labs (the second archived), then three runs. Each run has one run_case of
    // the test and one run_step.
    const int step = plan.insert(Fmt(QStringLiteral("insert into test_steps (test_case_id, name) values (%d, 'Шаг')"), plan.test));
    const int lab1 = plan.insert(QStringLiteral("insert into test_labs (name, is_archive) values ('Пакет А', 'N')"));
    const int lab2 = plan.insert(QStringLiteral("insert into test_labs (name, is_archive) values ('Пакет Б', 'Y')"));
    // The helper returns the run id. In the step history, state is the step's run_state,
    // run_result is the run_steps comment, and comment is the run's comment, as the expected
    // strings show.
    auto run = [&](int lab, const QString &comment, const QString &state, const QString &stepState) {
        const int r = plan.insert(Fmt(QStringLiteral("insert into runs (test_lab_id, comment, state) values (%d, '%s', 'NEW')"), lab, comment));
        const int rc = plan.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, state, lu_time) "
                                                      "values (%d, %d, '%s', '2026-02-01 10:00:00')"),
                                       r, plan.test, state));
        plan.insert(Fmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state, comment) values (%d, %d, '%s', 'итог')"),
                        rc, step, stepState));
        return r;
    };
    const int r1 = run(lab1, QStringLiteral("первый"), QStringLiteral("PASS"), QStringLiteral("PASS"));
    run(lab2, QStringLiteral("второй"), QStringLiteral("FAIL"), QStringLiteral("FAIL"));
    run(lab1, QStringLiteral("третий"), QStringLiteral("MIX"), QStringLiteral("SKIP"));
    // A run of another test.
    const int other = plan.addTest(plan.group, QStringLiteral("Другой"));
    // A run_case of another test inside the first run must not be counted, so the test still has 3
    // rows.
    plan.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, state) values (%d, %d, 'FAIL')"), r1, other));

    RunHistory tests;
    tests.Load(db.dm(), RunHistory::Kind::Test, plan.test);
    // The test history has one row per run_case of the test. Packages lists each lab name once,
    // the archived lab included, even though the first lab has two runs. Test rows have no
    // run_result column.
    QCOMPARE(tests.rows().rowCount(), 3);
    QCOMPARE(tests.Packages(), (QStringList{QStringLiteral("Пакет А"), QStringLiteral("Пакет Б")}));
    QCOMPARE(tests.rows().indexOf(QStringLiteral("run_result")), -1);

    RunHistory steps;
    // The step history finds the step's three run_steps, one in each run.
    steps.Load(db.dm(), RunHistory::Kind::Step, step);
    QCOMPARE(steps.rows().rowCount(), 3);
    QStringList states;
    for (int r = 0; r < steps.rows().rowCount(); ++r)
        states << steps.rows().value(r, QStringLiteral("state")).toString() + QLatin1Char('/')
                + steps.rows().value(r, QStringLiteral("run_result")).toString() + QLatin1Char('/')
                + steps.rows().value(r, QStringLiteral("comment")).toString();
    // Sorting makes the check independent of row order.
    states.sort();
    QCOMPARE(states, (QStringList{QStringLiteral("FAIL/итог/второй"), QStringLiteral("PASS/итог/первый"),
                                  QStringLiteral("SKIP/итог/третий")}));
}

// Generates a main() on a QCoreApplication that runs every private slot of TstTestEditor, each
// with init before it and cleanup after it.
QTEST_GUILESS_MAIN(TstTestEditor)
#include "tst_test_editor.moc"
