// The steps of a test: the list for planning and for a run, the step editor's
// checks, save, copy and paste, and what only its window does (moving between the
// steps of the owner's list, opening a step by id).

#include "editor_fixture.h"
#include "test_database.h"

#include "data/dm.h"
#include "data/store_master_detail.h"
#include "data/velmora_exception.h"
#include "richtext/rich_text.h"
#include "richtext/text_edit_frame.h"
#include "testplan/plan_editors.h"
#include "testplan/step_editor_model.h"
#include "testplan/step_editor_window.h"
#include "testplan/template_call_block.h"
#include "testplan/test_editor_window.h"
#include "testplan/test_steps.h"
#include "testplan/test_steps_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Looks up a descendant by object name; findChild searches recursively by default. A missing
// control aborts the whole run with qFatal, so a renamed widget fails at once instead of as a null
// dereference further on.
template <class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

void settle()
{
    // Runs the deleteLater requests already posted, so windows that closed themselves are really
    // destroyed. QPointers to them then read null, and their close callbacks have fired before the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Straight to SQLite, past the translator (triggers are no T-SQL the program sends).
void native(TestDatabase &db, const QString &sql)
{
    // Built on the same QSqlDatabase the fixture's data module uses, so a trigger created here
    // applies to the statements of the code under test.
    QSqlQuery q(db.connection().database());
    // Any SQL error aborts the run, because the later checks would mean nothing without the
    // trigger.
    if (!q.exec(sql))
        qFatal("%s", qPrintable(q.lastError().text()));
}

// Returns plan.insert's result, which callers use as the new test_step_id. Only name goes through
// QuoteSQL. autoTest and archive are placed in quotes as given, so callers pass single letters
// such as M, G, F, N or Y. An empty autoTest writes SQL null, which kindFromColumn shows is read
// as Manual.
int addStep(EditorFixture &plan, int testId, const QString &no, const QString &name, const QString &autoTest = QString(),
            const QString &archive = QStringLiteral("N"))
{
    return plan.insert(Fmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name, auto_test, is_archive) "
                                          "values (%d, '%s', '%s', %s, '%s')"),
                           testId, no, QuoteSQL(name),
                           autoTest.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + autoTest + QLatin1Char('\''),
                           archive));
}

// Deletes the windows a test left open while its database still exists.
struct WindowSweep
{
    // Declared after TestDatabase and EditorFixture in each test, so it is destroyed first, before
    // the fixture and its database.
    ~WindowSweep()
    {
        // The windows are gathered into QPointers before any delete. Deleting one window can
        // destroy others, and a pointer to a destroyed window reads null, so the later delete is a
        // no-op.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        // Flushes deleteLater calls made by the windows' destructors.
        settle();
    }
};

// Renders each row as "name:run_state", e.g. "Выход:" for a step with no result, so one
// QStringList comparison checks both the order and the states.
QStringList shownSteps(const TestSteps &steps)
{
    QStringList out;
    for (int i = 0; i < steps.count(); ++i)
        out << steps.value(i, QStringLiteral("name")).toString() + QLatin1Char(':')
                   + steps.value(i, QStringLiteral("run_state")).toString();
    return out;
}

} // namespace

// QtTest runs each private slot as a test function in declaration order. init runs before every
// one of them, and a slot with a _data twin runs once per row of its table.
class TstTestSteps : public QObject
{
    Q_OBJECT

private slots:
    // The copy buffer outlives a single model, because BufferHoldsStep and CopyToBuffer work on it
    // without an instance. Clearing it here keeps a copy from an earlier test from enabling Paste
    // or failing the empty-buffer check.
    void init() { StepEditorModel::CopyBuffer().ClearNodes(); }

    void planListKeepsOrderAndHidesDeleted();
    void runRows_data();
    void runRows();
    void saveNeedsNameOrDescription_data();
    void saveNeedsNameOrDescription();
    void unchangedSaveWritesNothing();
    void kindFromColumn_data();
    void kindFromColumn();
    void pasteSameStepTwice();
    void failedPasteLeavesNothing();

    void listInTestEditor();
    void listForRun_data();
    void listForRun();
    void navigationMessages();
    void editorCommands();
    void openStepById();
    void callingStepShowsItsTemplate();
};

// The steps are inserted out of order (step_no 2 before 1), so the list order comes from step_no
// and not from the id. The archived step 15 and the step of another test must both be left out.
void TstTestSteps::planListKeepsOrderAndHidesDeleted()
{
    TestDatabase db;
    EditorFixture plan(db);
    const int second = addStep(plan, plan.test, QStringLiteral("2"), QStringLiteral("Второй"));
    const int first = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Первый"));
    addStep(plan, plan.test, QStringLiteral("15"), QStringLiteral("Удалённый"), QString(), QStringLiteral("Y"));
    const int other = plan.addTest(plan.group, QStringLiteral("Другой"));
    addStep(plan, other, QStringLiteral("1"), QStringLiteral("Чужой"));

    TestSteps steps(plan.dm());
    steps.LoadPlan(plan.test);
    QCOMPARE(steps.count(), 2);
    QCOMPARE(steps.stepId(0), first);
    QCOMPARE(steps.stepId(1), second);
    // neighbour(id, true) gives the next step and neighbour(id, false) the previous one. 0 means
    // there is none, at either end of the list.
    QCOMPARE(steps.neighbour(first, true), second);
    QCOMPARE(steps.neighbour(second, true), 0);
    QCOMPARE(steps.neighbour(first, false), 0);
    // The plan list has no tester for a row; that column is only filled from results in the run
    // view.
    QCOMPARE(steps.tester(0), QString());

    // Deleting keeps the row, marked, and writes no change-log row.
    const int logBefore = plan.count(QStringLiteral("select count(*) from log_events"));
    // Delete needs only the data module and an id. Reload then repeats the last LoadPlan for the
    // same test.
    TestSteps::Delete(plan.dm(), first);
    steps.Reload();
    QCOMPARE(steps.count(), 1);
    QCOMPARE(steps.stepId(0), second);
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_steps where test_step_id = %d and is_archive = 'Y'"), first)), 1);
    QCOMPARE(plan.count(QStringLiteral("select count(*) from log_events")), logBefore);
}

// A step run three times, one never run, and an automatic step run once.
void TstTestSteps::runRows_data()
{
    // lastOnly keeps only the newest result of each step. manualOnly drops steps of an automatic
    // kind. A step never run is still listed, with an empty state.
    QTest::addColumn<bool>("lastOnly");
    QTest::addColumn<bool>("manualOnly");
    QTest::addColumn<QStringList>("shown");

    // Within a step, results run newest first. The "Skipped" result belongs to the other run case
    // and never shows. "Выход" has a null auto_test and still counts as manual.
    QTest::newRow("latest result, manual only") << true << true << QStringList{"Вход:Failed", "Выход:"};
    QTest::newRow("every result, newest first")
        << false << true << QStringList{"Вход:Failed", "Вход:Passed", "Вход:Blocked", "Выход:"};
    QTest::newRow("latest result, automatic too") << true << false << QStringList{"Вход:Failed", "Авто:Passed", "Выход:"};
    QTest::newRow("every result, automatic too")
        << false << false << QStringList{"Вход:Failed", "Вход:Passed", "Вход:Blocked", "Авто:Passed", "Выход:"};
}

void TstTestSteps::runRows()
{
    QFETCH(bool, lastOnly);
    QFETCH(bool, manualOnly);
    QFETCH(QStringList, shown);

    TestDatabase db;
    EditorFixture plan(db);
    const int login = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вход"), QStringLiteral("M"));
    const int gui = addStep(plan, plan.test, QStringLiteral("2"), QStringLiteral("Авто"), QStringLiteral("G"));
    addStep(plan, plan.test, QStringLiteral("3"), QStringLiteral("Выход"));
    // Two run cases of the same test, under runs 1 and 2. Only results whose run_case_id matches
    // the case passed to LoadRun may appear.
    const int runCase = plan.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id) values (1, %d)"), plan.test));
    const int otherCase = plan.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id) values (2, %d)"), plan.test));
    // user_id is written as 'd''artagnan', the SQL way of quoting an apostrophe. It reads back as
    // d'artagnan, which tester(0) checks.
    const auto run = [&](int caseId, int step, const QString &state, const QString &time) {
        plan.insert(Fmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state, run_time, user_id) "
                                       "values (%d, %d, '%s', '%s', 'd''artagnan')"),
                        caseId, step, state, time));
    };
    // The insert order is not the time order: Skipped comes before Failed. The newest-first order
    // therefore has to follow run_time.
    run(runCase, login, QStringLiteral("Blocked"), QStringLiteral("2026-03-01 10:00:00"));
    run(runCase, login, QStringLiteral("Passed"), QStringLiteral("2026-03-01 11:00:00"));
    run(otherCase, login, QStringLiteral("Skipped"), QStringLiteral("2026-03-01 11:30:00"));
    run(runCase, login, QStringLiteral("Failed"), QStringLiteral("2026-03-01 12:00:00"));
    run(runCase, gui, QStringLiteral("Passed"), QStringLiteral("2026-03-01 12:00:00"));

    TestSteps steps(plan.dm());
    steps.LoadRun(plan.test, runCase, lastOnly, manualOnly);
    QCOMPARE(shownSteps(steps), shown);
    // Row 0 is "Вход:Failed" in every data row, the 12:00 result. So its tester and step id are
    // the same whatever the filters.
    QCOMPARE(steps.tester(0), QStringLiteral("d'artagnan"));
    QCOMPARE(steps.stepId(0), login);
}

void TstTestSteps::saveNeedsNameOrDescription_data()
{
    QTest::addColumn<QString>("name");
    // The description holds RTF or plain text. An empty cell means the field is never set, so it
    // stays NULL.
    QTest::addColumn<QString>("description"); // RTF, empty = NULL
    QTest::addColumn<bool>("saved");

    QTest::newRow("name only") << "Открыть форму д'Артаньяна" << QString() << true;
    QTest::newRow("description only") << QString() << "{\\rtf1\\ansi\\deff0 Open the form\\par}" << true;
    QTest::newRow("plain description only") << QString() << "Open the form" << true;
    QTest::newRow("neither") << QString() << QString() << false;
    // Spaces in the name and an RTF body of only paragraph breaks both count as empty. The check
    // looks at trimmed plain text, not at raw length.
    QTest::newRow("blank name, description of line breaks") << "   " << "{\\rtf1\\ansi\\deff0 \\par\\par}" << false;
}

void TstTestSteps::saveNeedsNameOrDescription()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, saved);

    TestDatabase db;
    EditorFixture plan(db);
    StepEditorModel model(plan.dm());
    model.OpenNew(plan.test);
    // A freshly opened new record is not modified, so closing it untouched asks nothing (see
    // editorCommands).
    QVERIFY(!model.RecordModified());
    QCOMPARE(model.Caption(), QStringLiteral("Тест %1. Добавление шага").arg(plan.test));
    // step_no is set in every row, so only the name and the description decide whether validation
    // passes.
    model.setValue(QStringLiteral("step_no"), QStringLiteral("1"));
    if (!name.isEmpty())
        model.setValue(QStringLiteral("name"), name);
    if (!description.isEmpty())
        model.setValue(QStringLiteral("description"), description);
    // Validate returns the message to show, or no value when saving may go ahead. Save is only
    // reached after it passes.
    const auto failure = model.Validate();
    QCOMPARE(!failure.has_value(), saved);
    if (!saved) {
        QCOMPARE(*failure, QStringLiteral("Необходимо заполнить название шага или его описание!"));
        return;
    }
    model.Save();
    QVERIFY(!model.isNew());
    QVERIFY(!model.RecordModified());
    // After the first save the model holds the new id, is no longer new, and its caption changes
    // from "Добавление шага" to "Шаг <id>".
    QCOMPARE(model.Caption(), QStringLiteral("Шаг %1").arg(model.stepId()));
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_steps where test_step_id = %d and test_case_id = %d "
                                           "and is_archive = 'N' and user_id = 'lead'"),
                            model.stepId(), plan.test)),
             1);
    // In the description-only rows the stored name is NULL. toString turns it into an empty
    // string, which matches the empty expectation.
    QCOMPARE(plan.dm().GetOneValueFmt(QStringLiteral("select name from test_steps where test_step_id = %d"), model.stepId()).toString(),
             name.isEmpty() ? QString() : name);
}

void TstTestSteps::unchangedSaveWritesNothing()
{
    TestDatabase db;
    EditorFixture plan(db);
    const int step = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вход"));
    StepEditorModel model(plan.dm());
    model.Open(step);
    QVERIFY(!model.RecordModified());
    // Writing the value already loaded leaves the record unmodified. The save that follows then
    // adds no log_events row.
    model.setValue(QStringLiteral("name"), QStringLiteral("Вход"));
    QVERIFY(!model.RecordModified());
    model.Save();
    QCOMPARE(plan.count(QStringLiteral("select count(*) from log_events where table_name = 'test_steps'")), 0);

    // Choosing the kind already held changes nothing; another kind is written and logged.
    model.SetKind(StepEditorModel::Kind::Manual);
    QVERIFY(model.RecordModified()); // NULL becomes "M"
    model.SetKind(StepEditorModel::Kind::Gui);
    // Gui is a kind that carries an automatic step number, as kindFromColumn shows.
    model.setValue(QStringLiteral("auto_step_no"), QStringLiteral("7"));
    model.Save();
    QCOMPARE(plan.dm().GetOneValueFmt(QStringLiteral("select auto_test from test_steps where test_step_id = %d"), step).toString(),
             QStringLiteral("G"));
    // The earlier save wrote no log row. This one adds exactly one, even though auto_test and
    // auto_step_no both changed.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from log_events where table_name = 'test_steps'")), 1);
    model.SetKind(StepEditorModel::Kind::Gui);
    QVERIFY(!model.RecordModified());
}

void TstTestSteps::kindFromColumn_data()
{
    QTest::addColumn<QVariant>("autoTest");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("autoNo");

    // Only G and F map to automatic kinds. NULL, M and any other letter all fall back to Manual
    // and carry no automatic step number.
    QTest::newRow("NULL") << QVariant() << int(StepEditorModel::Kind::Manual) << false;
    QTest::newRow("M") << QVariant(QStringLiteral("M")) << int(StepEditorModel::Kind::Manual) << false;
    QTest::newRow("G") << QVariant(QStringLiteral("G")) << int(StepEditorModel::Kind::Gui) << true;
    QTest::newRow("F") << QVariant(QStringLiteral("F")) << int(StepEditorModel::Kind::Functional) << true;
    QTest::newRow("unknown letter") << QVariant(QStringLiteral("X")) << int(StepEditorModel::Kind::Manual) << false;
}

void TstTestSteps::kindFromColumn()
{
    QFETCH(QVariant, autoTest);
    QFETCH(int, kind);
    QFETCH(bool, autoNo);
    // The kind is compared as an int because the data column stores int, and QFETCH needs the
    // registered type.
    QCOMPARE(int(StepEditorModel::KindOf(autoTest)), kind);
    QCOMPARE(StepEditorModel::HasAutoStepNo(StepEditorModel::KindOf(autoTest)), autoNo);
}

void TstTestSteps::pasteSameStepTwice()
{
    TestDatabase db;
    EditorFixture plan(db);
    const int step = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Шаг д'Артаньяна"));
    // One value has an apostrophe and one is a lone question mark. Both must reach the copies
    // unchanged.
    for (const QString &v : {QStringLiteral("d'artagnan"), QStringLiteral("?")})
        plan.insert(Fmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value) values (%d, 'p', '%s')"),
                        step, QuoteSQL(v)));
    const int target = plan.addTest(plan.group, QStringLiteral("Приёмник"));

    StepEditorModel source(plan.dm());
    source.Open(step);
    QVERIFY(!StepEditorModel::BufferHoldsStep());
    source.CopyToBuffer();
    QVERIFY(StepEditorModel::BufferHoldsStep());

    StepEditorModel editor(plan.dm());
    editor.OpenNew(target);
    // Pasting inserts a new step into the test the editor is open on and switches the model to it.
    // The new id is returned and the model's test becomes the target, not the source's test.
    const int a = editor.PasteFromBuffer();
    QCOMPARE(editor.stepId(), a);
    QCOMPARE(editor.testId(), target);
    // The buffer is not used up by a paste: a second paste makes a further, separate copy.
    const int b = editor.PasteFromBuffer();
    QVERIFY(a != b && a != step && b != step);

    for (const int id : {a, b}) {
        QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_steps where test_step_id = %d and test_case_id = %d "
                                               "and name = 'Шаг д''Артаньяна'"),
                                id, target)),
                 1);
        QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_step_par_value where test_step_id = %d "
                                               "and par_value in ('d''artagnan', '?')"),
                                id)),
                 2);
    }
    // Each copy owns its values: changing one leaves the other and the source alone.
    plan.dm().RunSQLFmt(QStringLiteral("update test_step_par_value set par_value = 'x' where test_step_id = %d"), a);
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_step_par_value where test_step_id = %d and par_value = 'x'"), b)), 0);
    QCOMPARE(plan.count(Fmt(QStringLiteral("select count(*) from test_step_par_value where test_step_id = %d"), step)), 2);
    // The source plus two copies. Neither paste changed or replaced the source row.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_steps")), 3);
}

// A failure while the parameter values are written undoes the step as well.
void TstTestSteps::failedPasteLeavesNothing()
{
    TestDatabase db;
    EditorFixture plan(db);
    const int step = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вход"));
    plan.insert(Fmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value) values (%d, 'p', 'v')"), step));
    StepEditorModel model(plan.dm());
    model.Open(step);
    model.CopyToBuffer();
    // Created through native() because a trigger is SQLite syntax. raise(abort) makes every insert
    // into test_step_par_value fail, after the step row itself has been written.
    native(db, QStringLiteral("create trigger no_values before insert on test_step_par_value "
                              "begin select raise(abort, 'values refused'); end"));
    // Any std::exception is accepted. After it, the step count is back to one and the model still
    // points at the source step, not at a half-made copy.
    QVERIFY_THROWS_EXCEPTION(std::exception, model.PasteFromBuffer());
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_steps")), 1);
    QCOMPARE(model.stepId(), step);
}

// The test editor's steps tab: the list, its shared texts saved with the test,
// and the commands that need a step.
void TstTestSteps::listInTestEditor()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    const int step = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вход"));
    plan.dm().RunSQLFmt(QStringLiteral("update test_cases set step_descr_macro = 'Log in first' where test_case_id = %d"),
                        plan.test);
    // The steps list lives on the second tab of pcMain, which is made current before frSteps is
    // looked up.
    auto *editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, 0, nullptr, nullptr);
    child<QTabWidget>(editor, "pcMain")->setCurrentIndex(1);
    auto *list = child<TtestSteps_List>(editor, "frSteps");
    QCOMPARE(list->steps().count(), 1);
    QCOMPARE(list->CurrentStepId(), step);
    // The column holds plain text. The frame's value is turned back into plain text and trimmed
    // before the comparison, so any formatting the frame adds is ignored.
    QCOMPARE(RichText::plainText(list->DescrMacroFrame()->Value()).trimmed(), QStringLiteral("Log in first"));

    // Open and delete need a step.
    list->List()->setCurrentRow(-1);
    child<QPushButton>(list, "btnDelete")->click();
    // db.ui records every message shown, so the exact text of the notice can be compared.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Для выполнения действия необходимо выделить строку с шагом.")});

    // Add opens an editor for a new step; its save reloads the list.
    child<QPushButton>(list, "btnAdd")->click();
    // The new step editor is a separate top-level window. It is found by type among all top-level
    // widgets.
    TtestStep_EditF *stepEditor = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<TtestStep_EditF *>(w))
            stepEditor = e;
    QVERIFY(stepEditor);
    QCOMPARE(stepEditor->windowTitle(), QStringLiteral("Тест %1. Добавление шага").arg(plan.test));
    child<QLineEdit>(stepEditor, "edName")->setText(QStringLiteral("Выход"));
    // QLineEdit emits textEdited only for user input, not for setText. It is emitted by hand so
    // the editor takes the change as an edit.
    emit child<QLineEdit>(stepEditor, "edName")->textEdited(QStringLiteral("Выход"));
    child<QPushButton>(stepEditor, "btnOK")->click();
    // Lets the closing step editor be deleted. Meanwhile its save has reloaded the list, which now
    // shows two steps.
    settle();
    QCOMPARE(list->steps().count(), 2);

    // A shared text edited in the list is stored with the test.
    list->DescrMacroFrame()->RichEdit()->setPlainText(QStringLiteral("Log in as d'artagnan"));
    // setPlainText is a programmatic change, so the frame's modified flag is raised by hand, as a
    // user edit would.
    list->DescrMacroFrame()->SetModified(true);
    // OK on the test editor saves the test together with the shared text, then closes the window.
    // That is why it is reopened below.
    child<QPushButton>(editor, "btnOK")->click();
    settle();
    QCOMPARE(RichText::plainText(plan.dm().GetOneValueFmt(QStringLiteral("select step_descr_macro from test_cases where test_case_id = %d"),
                                                         plan.test))
                 .trimmed(),
             QStringLiteral("Log in as d'artagnan"));

    // Deleting asks first.
    editor = TTestCase_TestEditF::OpenTestEditor(false, plan.test, 0, nullptr, nullptr);
    child<QTabWidget>(editor, "pcMain")->setCurrentIndex(1);
    list = child<TtestSteps_List>(editor, "frSteps");
    db.ui.messages.clear();
    // buttonAnswers gives the reply to the next question. "No" keeps both steps; the second click,
    // answered "Yes", removes one.
    db.ui.buttonAnswers = {UserInteraction::No};
    child<QPushButton>(list, "btnDelete")->click();
    QCOMPARE(list->steps().count(), 2);
    db.ui.buttonAnswers = {UserInteraction::Yes};
    child<QPushButton>(list, "btnDelete")->click();
    QCOMPARE(list->steps().count(), 1);
    QCOMPARE(db.ui.texts(), (QStringList{QStringLiteral("Удалять запись?"), QStringLiteral("Удалять запись?")}));
}

// The runner's view: shared texts of the run case, their panels hidden when
// empty, and the switch between the newest and every result.
void TstTestSteps::listForRun_data()
{
    QTest::addColumn<QString>("descrMacro");
    QTest::addColumn<QString>("resultMacro");
    QTest::addColumn<bool>("descrShown");
    QTest::addColumn<bool>("resultShown");
    // pnlMacros, the area around both panels, is hidden only when both texts are empty.
    QTest::addColumn<bool>("areaShown");

    QTest::newRow("both") << "Log in" << "No errors" << true << true << true;
    QTest::newRow("actions only") << "Log in" << QString() << true << false << true;
    QTest::newRow("result only") << QString() << "No errors" << false << true << true;
    QTest::newRow("neither") << QString() << QString() << false << false << false;
}

void TstTestSteps::listForRun()
{
    QFETCH(QString, descrMacro);
    QFETCH(QString, resultMacro);
    QFETCH(bool, descrShown);
    QFETCH(bool, resultShown);
    QFETCH(bool, areaShown);

    TestDatabase db;
    EditorFixture plan(db);
    const int step = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вход"));
    const int runCase = plan.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id) values (1, %d)"), plan.test));
    // These results have no run_time. The view is still expected to show Failed, the last one
    // inserted, as the newest.
    for (const QString &state : {QStringLiteral("Blocked"), QStringLiteral("Passed"), QStringLiteral("Failed")})
        plan.insert(Fmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state) values (%d, %d, '%s')"),
                        runCase, step, state));
    ClientDataSet runCaseRecord;
    // The two texts are placed straight into the SQL between quotes, so the data rows contain no
    // apostrophes. An empty cell becomes '' and its panel stays hidden.
    plan.dm().LoadDataSet(runCaseRecord, QStringLiteral("select '%1' step_descr_macro, '%2' step_result_macro")
                                             .arg(descrMacro, resultMacro));
    // The record is positioned on its single row before ShowForRun reads it.
    runCaseRecord.first();

    // The owner is never shown. The list is parented to it and is deleted with it when the test
    // function returns.
    QWidget owner;
    auto *list = new TtestSteps_List(&owner);
    list->SetDataModule(&plan.dm());
    list->ShowForRun(plan.test, runCase, runCaseRecord);
    // isVisibleTo checks visibility relative to the list. isVisible would be false for every
    // panel, because no window here is shown.
    QCOMPARE(child<QWidget>(list, "pnlDescrMacro")->isVisibleTo(list), descrShown);
    QCOMPARE(child<QWidget>(list, "pnlResultMacro")->isVisibleTo(list), resultShown);
    QCOMPARE(child<QWidget>(list, "pnlMacros")->isVisibleTo(list), areaShown);
    QVERIFY(!child<QPushButton>(list, "btnAdd")->isVisibleTo(list));

    // The box starts checked, with one row (newest result only). Each click toggles between the
    // newest result and all three results.
    auto *lastState = child<QCheckBox>(list, "cbLastState");
    QVERIFY(lastState->isVisibleTo(list));
    QCOMPARE(list->List()->count(), 1);
    QCOMPARE(list->steps().value(0, QStringLiteral("run_state")).toString(), QStringLiteral("Failed"));
    lastState->click();
    QCOMPARE(list->List()->count(), 3);
    lastState->click();
    QCOMPARE(list->List()->count(), 1);
}

void TstTestSteps::navigationMessages()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    const int first = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Первый"));
    const int second = addStep(plan, plan.test, QStringLiteral("2"), QStringLiteral("Второй"));
    const int third = addStep(plan, plan.test, QStringLiteral("3"), QStringLiteral("Третий"));

    // A QPointer, so deleting the owner later can be seen. The list is its child and goes with it.
    QPointer<QWidget> owner = new QWidget;
    auto *list = new TtestSteps_List(owner);
    list->SetDataModule(&plan.dm());
    ClientDataSet testRecord;
    plan.dm().LoadDataSet(testRecord, Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), plan.test));
    list->ShowForPlan(plan.test, false, testRecord, false);

    QList<int> closed;
    auto *editor = TtestStep_EditF::OpenStepEditor(first, plan.test, false, [&](int id) { closed << id; }, list, owner, false);
    // Opening the same step again returns the existing window. The callback given the first time
    // stays in use, as the closing step shows.
    QCOMPARE(TtestStep_EditF::OpenStepEditor(first, plan.test, false, nullptr, list, owner, false), editor);
    // Moving back from the first step shows a message and leaves the editor on that step.
    child<QToolButton>(editor, "btnPrior")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Редактируется последний шаг!")});
    QCOMPARE(editor->stepId(), first);

    // An edit is saved on the way to the next step.
    child<QLineEdit>(editor, "edName")->setText(QStringLiteral("Первый'"));
    emit child<QLineEdit>(editor, "edName")->textEdited(QStringLiteral("Первый'"));
    // Next first saves the pending name, which ends in an apostrophe, and then loads the second
    // step into the same window.
    child<QToolButton>(editor, "btnNext")->click();
    QCOMPARE(editor->stepId(), second);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Шаг %1").arg(second));
    QCOMPARE(plan.dm().GetOneValueFmt(QStringLiteral("select name from test_steps where test_step_id = %d"), first).toString(),
             QStringLiteral("Первый'"));

    db.ui.messages.clear();
    // The third step is opened in its own window, with no list or owner.
    auto *other = TtestStep_EditF::OpenStepEditor(third, plan.test, false, nullptr, nullptr, nullptr, false);
    QVERIFY(other != editor);
    // Next from the second step would reach the third. Because that step is already open
    // elsewhere, the editor refuses with the message and stays where it is.
    child<QToolButton>(editor, "btnNext")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Уже открыта форма с редактирование шага %1 Используйте F11 для "
                                                       "получения списка открытых окон.")
                                            .arg(third)});
    QCOMPARE(editor->stepId(), second);

    db.ui.messages.clear();
    // Deleting the owner also removes its list. The editor has nothing left to move through and
    // says the test form is closed.
    delete owner.data();
    child<QToolButton>(editor, "btnNext")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Форма с тестом закрыта.")});

    // With no pending edits Cancel closes at once. The callback gets the step shown at that
    // moment, the second, not the one the window was opened on.
    child<QPushButton>(editor, "btnCancel")->click();
    settle();
    QCOMPARE(closed, QList<int>{second});
}

void TstTestSteps::callingStepShowsItsTemplate()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    const int tmpl = plan.addTest(plan.group, QStringLiteral("Вход как"));
    plan.dm().RunSQLFmt(QStringLiteral("update test_cases set is_template = 'Y', test_no = '7.1' where test_case_id = %d"), tmpl);
    const int caller = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вызов"));
    const int plain = addStep(plan, plan.test, QStringLiteral("2"), QStringLiteral("Обычный"));
    // A step with test_template_id set is one that calls that template test.
    plan.dm().RunSQLFmt(QStringLiteral("update test_steps set test_template_id = %d where test_step_id = %d"), tmpl, caller);

    auto *editor = TtestStep_EditF::OpenStepEditor(caller, plan.test, false, nullptr, nullptr, nullptr, false);
    auto *block = child<TemplateCallBlock>(editor, "frmTemplate");
    QVERIFY(block->isVisibleTo(editor));
    QCOMPARE(block->templateId(), tmpl);
    QCOMPARE(child<QLineEdit>(block, "edTemplateName")->text(), QStringLiteral("Вход как"));
    // A calling step takes its name from the template block, so its own name field is read-only. A
    // plain step has template id 0 and an editable name.
    QVERIFY(child<QLineEdit>(editor, "edName")->isReadOnly());

    auto *other = TtestStep_EditF::OpenStepEditor(plain, plan.test, false, nullptr, nullptr, nullptr, false);
    QCOMPARE(child<TemplateCallBlock>(other, "frmTemplate")->templateId(), 0);
    QVERIFY(!child<QLineEdit>(other, "edName")->isReadOnly());
}

void TstTestSteps::editorCommands()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    const int step = addStep(plan, plan.test, QStringLiteral("1"), QStringLiteral("Вход"));
    QList<int> bugLists;
    // bugListOpener is a shared hook. The lambda captures locals by reference, so it is reset
    // before they go out of scope.
    TtestStep_EditF::bugListOpener() = [&](int newBugStep, int listStep) { bugLists << newBugStep << listStep; };
    QList<int> closed;
    // A QPointer, so the window's deletion on close can be checked.
    QPointer<TtestStep_EditF> editor =
        TtestStep_EditF::OpenStepEditor(step, plan.test, false, [&](int id) { closed << id; }, nullptr, nullptr, false);
    // Paste starts disabled because init emptied the copy buffer.
    QVERIFY(!child<QPushButton>(editor, "btnPaste")->isEnabled());

    // Closing with an edit asks; "No" keeps the window and the edit.
    auto *name = child<QLineEdit>(editor, "edName");
    name->setText(QStringLiteral("Вход д'Артаньяна"));
    emit name->textEdited(name->text());
    db.ui.buttonAnswers = {UserInteraction::No};
    // "No" to the discard question keeps the window open with the edit, and the close callback is
    // not called.
    child<QPushButton>(editor, "btnCancel")->click();
    settle();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Пропадут внесенные в описание шага изменения. Продолжать?")});
    QVERIFY(closed.isEmpty());

    // Copy saves first, then offers the paste; the paste opens the new step of the same test.
    db.ui.messages.clear();
    // Copy writes the pending name to the database before the step goes into the buffer, and then
    // enables Paste.
    child<QPushButton>(editor, "btnCopy")->click();
    QCOMPARE(plan.dm().GetOneValueFmt(QStringLiteral("select name from test_steps where test_step_id = %d"), step).toString(),
             QStringLiteral("Вход д'Артаньяна"));
    QVERIFY(child<QPushButton>(editor, "btnPaste")->isEnabled());
    // The copy is made in the same test and opened in this window, so the window's step id and
    // caption change to the new step.
    child<QPushButton>(editor, "btnPaste")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Шаг скопирован успешно.")});
    const int copy = editor->stepId();
    QVERIFY(copy != step);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Шаг %1").arg(copy));
    QCOMPARE(name->text(), QStringLiteral("Вход д'Артаньяна"));

    child<QPushButton>(editor, "btnBugs")->click();
    // The bug-list button passes the current step as both arguments.
    QCOMPARE(bugLists, (QList<int>{copy, copy}));
    TtestStep_EditF::bugListOpener() = nullptr;

    // "Добавить" starts a new step in the same window; left untouched it closes without asking.
    child<QPushButton>(editor, "btnAdd")->click();
    QVERIFY(editor->model().isNew());
    QCOMPARE(editor->windowTitle(), QStringLiteral("Тест %1. Добавление шага").arg(plan.test));
    db.ui.messages.clear();
    // An empty new step fails validation. The message is shown and the window stays open.
    child<QPushButton>(editor, "btnOK")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Необходимо заполнить название шага или его описание!")});
    QVERIFY(editor->isVisible());
    db.ui.messages.clear();
    // An untouched new step closes without the discard question. The callback gets 0, since the
    // step has no id.
    child<QPushButton>(editor, "btnCancel")->click();
    settle();
    QVERIFY(!editor);
    QVERIFY(db.ui.messages.isEmpty());
    QCOMPARE(closed, QList<int>{0});
    // The original step plus its copy. The abandoned new step was never written.
    QCOMPARE(plan.count(QStringLiteral("select count(*) from test_steps")), 2);
}

void TstTestSteps::openStepById()
{
    TestDatabase db;
    EditorFixture plan(db);
    WindowSweep sweep;
    const int tmpl = plan.addTest(plan.group, QStringLiteral("Шаблон"));
    plan.dm().RunSQLFmt(QStringLiteral("update test_cases set is_template = 'Y' where test_case_id = %d"), tmpl);
    const int step = addStep(plan, tmpl, QStringLiteral("1"), QStringLiteral("Шаг шаблона"), QStringLiteral("F"));
    // Both lookups work from the step id alone, reading the owning test and its is_template flag.
    QCOMPARE(StepEditorModel::TestOfStep(plan.dm(), step), tmpl);
    QVERIFY(StepEditorModel::IsTemplateStep(plan.dm(), step));

    // Only the id is given. The editor finds the step's test itself and marks the model as a
    // template's step.
    auto *editor = TtestStep_EditF::OpenStepById(step);
    QCOMPARE(editor->testId(), tmpl);
    QVERIFY(editor->model().isTemplateTest());
    // The F kind is shown under its display name, and its automatic step number field is enabled.
    QCOMPARE(child<QComboBox>(editor, "cbAutoTest")->currentText(), QStringLiteral("Функционал"));
    QVERIFY(child<QLineEdit>(editor, "edAutoStepNo")->isEnabled());
    QVERIFY(editor->templateBlockHost()->layout());
    // A second open by id, and an open through PlanEditors, both return the same window instead of
    // a new one.
    QCOMPARE(TtestStep_EditF::OpenStepById(step), editor);
    // The plan tree's "ID шага" comes to the same window.
    PlanEditors editors;
    editors.OpenStepEditor(step, nullptr);
    QCOMPARE(TtestStep_EditF::FindEditor(step), editor);
    // Reopening through the other entry points left nothing unsaved in the window.
    QVERIFY(!editor->HasUnsavedWork());
    // An id with no step throws VelmoraError instead of opening an empty editor.
    QVERIFY_THROWS_EXCEPTION(VelmoraError, TtestStep_EditF::OpenStepById(step + 100));

    // Moving without a list of the owner's steps.
    child<QToolButton>(editor, "btnNext")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Форма с тестом закрыта.")});
}

// Builds the application object and runs the slots. The .moc include that follows is needed
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstTestSteps)
#include "tst_test_steps.moc"
