// The single-test runner without its window: the state a run case takes from
// its steps, outcomes and their preconditions, retries, the bulk "not
// implemented", nested template runs and what their closing writes.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "data/velmora_exception.h"
#include "execution/run_case_runner.h"
#include "execution/run_case_state.h"

#include <QTextDocument>
#include <QtTest>

namespace {

// Runs f and returns the message of a VelmoraError it throws, or an empty string if nothing is
// thrown. Exceptions of other types are not caught and fail the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return {};
}

// Test "Вход" (steps 1, 2, 3) calls the template "Логин" (steps 1, 2) from its
// step 2 with user = "Иван"; the template's step 1 reads "Войти как <<user>>".
// Test "Выход" has steps 1 and 2, step 2 automatic.
struct RunPlan
{
    // dm is held next to the fixture so the state helpers can query it; a RunPlan must not outlive
    // the TDM it was built on.
    PlanFixture f;
    TDM &dm;
    int login = 0, enter = 0, leave = 0;
    int loginStep1 = 0, loginStep2 = 0;
    int enterStep1 = 0, enterStep2 = 0, enterStep3 = 0;
    int leaveStep1 = 0, leaveStep2 = 0;
    int run = 0, enterCase = 0, leaveCase = 0;

    // The plan is set up with SQL so the tests see known states. Step 1 of the template gets a
    // <<user>> placeholder, step 2 of "Вход" gets the parameter value that a nested run
    // substitutes, and step 2 of "Выход" is made automatic. The run holds two top-level NEW cases.
    explicit RunPlan(TDM &d) : f(d), dm(d)
    {
        const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Сеанс"));
        login = f.addTest(group, QStringLiteral("T1"), QStringLiteral("Логин"), true);
        loginStep1 = f.addStep(login, QStringLiteral("1"));
        loginStep2 = f.addStep(login, QStringLiteral("2"));
        // The <<user>> placeholder is filled from the calling step's parameter value;
        // nestedRunSubstitutesCallingValues checks the result.
        dm.RunSQLFmt(QStringLiteral("update test_steps set description = 'Войти как <<user>>' where test_step_id = %d"),
                     loginStep1);
        enter = f.addTest(group, QStringLiteral("1"), QStringLiteral("Вход"));
        enterStep1 = f.addStep(enter, QStringLiteral("1"));
        enterStep2 = f.addStep(enter, QStringLiteral("2"), login);
        enterStep3 = f.addStep(enter, QStringLiteral("3"));
        // The value is attached to the calling step, not the template, so it applies only to runs
        // entered from "Вход" step 2.
        f.addParValue(enterStep2, QStringLiteral("user"), QStringLiteral("Иван"));
        leave = f.addTest(group, QStringLiteral("2"), QStringLiteral("Выход"));
        leaveStep1 = f.addStep(leave, QStringLiteral("1"));
        leaveStep2 = f.addStep(leave, QStringLiteral("2"));
        // auto_test 'A' hides this step in manual-only mode, so a default runner lists one step of
        // "Выход" and refuses to execute this one.
        dm.RunSQLFmt(QStringLiteral("update test_steps set auto_test = 'A' where test_step_id = %d"), leaveStep2);
        const int package = f.addPackage(QStringLiteral("Сеанс"));
        run = f.insert(Fmt(QStringLiteral("insert into runs (test_lab_id, start_run, state, user_id) "
                                          "values (%d, '2026-03-01 09:00:00', 'NEW', 'planner')"),
                           package));
        // Both cases are inserted without template_run_step_id, so they are top-level cases, not
        // nested ones.
        enterCase = addCase(enter);
        leaveCase = addCase(leave);
    }
    // Each call adds another NEW case of the test to the same run and returns its id.
    int addCase(int test)
    {
        return f.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, state, user_id, lu_time) "
                                           "values (%d, %d, 'NEW', 'planner', '2026-03-01 09:00:00')"),
                            run, test));
    }
    // Reads the state from the database, so the test sees what the runner wrote, not what it holds
    // in memory.
    QString caseState(int runCase)
    {
        return dm.GetOneValueFmt(QStringLiteral("select state from run_cases where run_case_id = %d"), runCase).toString();
    }
    QString stepState(int runStep)
    {
        return dm.GetOneValueFmt(QStringLiteral("select run_state from run_steps where run_step_id = %d"), runStep)
            .toString();
    }
    // The ordering by run_step_id lists attempts in insertion order, oldest first, including
    // retries of one step.
    QStringList statesOf(int runCase)
    {
        QStringList states;
        ClientDataSet ds;
        dm.LoadDataSet(ds, Fmt(QStringLiteral("select run_state from run_steps where run_case_id = %d "
                                              "order by run_step_id"),
                               runCase));
        for (int r = 0; r < ds.rowCount(); ++r)
            states << ds.value(r, 0).toString();
        return states;
    }
};

} // namespace

// Each private slot is one Qt Test case; derivation_data feeds derivation.
class TestRunCaseRunner : public QObject
{
    Q_OBJECT
private slots:
    void derivation_data();
    void derivation();
    void unknownStateKeepsRunnerOpen();
    void outcomesFollowTheList();
    void outcomePreconditions();
    void retriedStepCountsNewestAttempt();
    void manualOnlyFilterChangesDerivation();
    void automaticStepRefused();
    void bulkNotImplementedTakesEarlierRetries();
    void nestedRunSubstitutesCallingValues();
    void nestedClosedAfterParentClosed();
    void nestedClosedWhileParentOnAnotherStep();
    void nestedClosedWhileParentOnCallingStep();
    void reentryReopensAndRetryCreatesNew();
    void runCaseNotFound();
    void quotesTheLogin();
};

// The rows pin the rules of Derive. No steps gives PASS, and PASS with FAIL gives MIX. FAIL wins
// over NT_I and SKIP, while NT_I wins over PASS. SKIP is ignored beside an outcome but stands
// alone and beats NT_I. A NEW or empty state next to an executed one gives STRT, but NEW with only
// NT_I or SKIP stays NEW.
void TestRunCaseRunner::derivation_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // An empty spec gives an empty list. Otherwise the spec is split on commas, so ",PASS" yields
    // an empty first state that counts like NEW.
    auto row = [](const char *name, const QString &states, const QString &expected) {
        QTest::newRow(name) << (states.isEmpty() ? QStringList() : states.split(QLatin1Char(','))) << expected;
    };
    row("no steps", {}, QStringLiteral("PASS"));
    row("pass+fail", QStringLiteral("PASS,FAIL"), QStringLiteral("MIX"));
    row("fail+nt_i", QStringLiteral("FAIL,NT_I"), QStringLiteral("FAIL"));
    row("pass+nt_i", QStringLiteral("PASS,NT_I"), QStringLiteral("NT_I"));
    row("pass+skip", QStringLiteral("PASS,SKIP"), QStringLiteral("PASS"));
    row("fail+skip", QStringLiteral("FAIL,SKIP"), QStringLiteral("FAIL"));
    row("skip alone", QStringLiteral("SKIP"), QStringLiteral("SKIP"));
    row("skip+nt_i", QStringLiteral("SKIP,NT_I"), QStringLiteral("SKIP"));
    row("new+pass", QStringLiteral("NEW,PASS"), QStringLiteral("STRT"));
    row("new+fail", QStringLiteral("NEW,FAIL"), QStringLiteral("STRT"));
    row("new+mix", QStringLiteral("NEW,MIX"), QStringLiteral("STRT"));
    row("empty+pass", QStringLiteral(",PASS"), QStringLiteral("STRT"));
    row("new+nt_i", QStringLiteral("NEW,NT_I"), QStringLiteral("NEW"));
    row("new+skip", QStringLiteral("NEW,SKIP"), QStringLiteral("NEW"));
    row("all new", QStringLiteral("NEW,NEW"), QStringLiteral("NEW"));
    row("strt alone", QStringLiteral("STRT"), QStringLiteral("STRT"));
    row("mix alone", QStringLiteral("MIX"), QStringLiteral("MIX"));
    row("mix+skip", QStringLiteral("MIX,SKIP"), QStringLiteral("MIX"));
    row("all pass", QStringLiteral("PASS,PASS"), QStringLiteral("PASS"));
}

void TestRunCaseRunner::derivation()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QCOMPARE(RunCaseState::Derive(steps), expected);
}

// A DONE record is written for step 3 before the runner opens. The Pass of step 1 is saved, but
// Close then throws in Derive. The runner must stay open and findable, and the case keeps NEW.
void TestRunCaseRunner::unknownStateKeepsRunnerOpen()
{
    QCOMPARE(errorOf([] { RunCaseState::Derive({QStringLiteral("PASS"), QStringLiteral("DONE")}); }),
             QStringLiteral("Не известное состояние DONE шага!"));

    TestDatabase db;
    RunPlan p(db.dm());
    p.f.insert(Fmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state, run_time, user_id) "
                                  "values (%d, %d, 'DONE', '2026-03-01 10:00:00', 'planner')"),
                   p.enterCase, p.enterStep3));
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.ExecuteStep();
    r.Pass(); // step 1, saved before the derivation fails
    QCOMPARE(errorOf([&] { r.Close(); }), QStringLiteral("Не известное состояние DONE шага!"));
    QVERIFY(!r.isClosed());
    // Find looks up an open runner by its run case id, so a Close that throws leaves the runner
    // registered.
    QCOMPARE(RunCaseRunner::Find(p.enterCase), &r);
    QCOMPARE(p.caseState(p.enterCase), QStringLiteral("NEW"));
    // DONE comes first because it was inserted before the runner wrote step 1.
    QCOMPARE(p.statesOf(p.enterCase), (QStringList{QStringLiteral("DONE"), QStringLiteral("PASS")}));
}

// Open makes the first listed step current. Pass saves the outcome, hides the step and moves to
// the next one. The calling step 2 offers EnterTemplate instead of outcomes, and Back leaves its
// NEW attempt saved.
void TestRunCaseRunner::outcomesFollowTheList()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    QCOMPARE(r.currentStep(), p.enterStep1);
    r.ExecuteStep();
    QVERIFY(r.canRecordOutcome());
    QVERIFY(!r.canRetry());
    QVERIFY(!r.canEnterTemplate());
    r.Pass();
    QVERIFY(!r.stepShown());
    QCOMPARE(r.currentStep(), p.enterStep2);
    r.ExecuteStep();
    QVERIFY(!r.canRecordOutcome());
    QVERIFY(r.canEnterTemplate());
    r.Back();
    r.setCurrentStep(p.enterStep3);
    r.ExecuteStep();
    // NotImplemented on the last step has no next step to move to.
    r.NotImplemented();
    // The last step stays current.
    QCOMPARE(r.currentStep(), p.enterStep3);
    // Showing a step that already has an outcome disables new outcomes and offers a retry instead.
    r.ExecuteStep();
    QCOMPARE(r.recordState(), QStringLiteral("NT_I"));
    QVERIFY(r.canRetry());
    QVERIFY(!r.canRecordOutcome());
    // Showing step 2 wrote its attempt, still NEW.
    QCOMPARE(p.statesOf(p.enterCase),
             (QStringList{QStringLiteral("PASS"), QStringLiteral("NEW"), QStringLiteral("NT_I")}));
    // The newest states are PASS, NEW and NT_I; a NEW beside PASS gives STRT.
    QCOMPARE(r.Close(), QStringLiteral("STRT"));
    QCOMPARE(p.caseState(p.enterCase), QStringLiteral("STRT"));
}

// Fail needs either an observed result or a bug linked to the step, and Skip needs a blocking bug.
// A refused outcome leaves the record at NEW.
void TestRunCaseRunner::outcomePreconditions()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.ExecuteStep();
    // Whitespace alone counts as no observed result.
    r.setObservedResult(QStringLiteral("   "));
    QCOMPARE(errorOf([&] { r.Fail(); }),
             QStringLiteral("При провале шага необходимо заполнить или наблюдаемый результат или занести выявленные ошибки."));
    // An editor's empty document is stored as RTF with no text: still nothing observed.
    r.setObservedResult(QStringLiteral("{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Arial;}} \\par \\par }"));
    QCOMPARE(errorOf([&] { r.Fail(); }),
             QStringLiteral("При провале шага необходимо заполнить или наблюдаемый результат или занести выявленные ошибки."));
    QCOMPARE(errorOf([&] { r.Skip(); }),
             QStringLiteral("Пропуск шага допускется только при указании ошибки, не позволяющей подготовить тестовую ситуацию"));
    QCOMPARE(r.recordState(), QStringLiteral("NEW"));

    // A bug linked to the step is enough to fail it.
    p.dm.RunSQLFmt(QStringLiteral("insert into bugs (caption, version, test_step_id) values ('Не входит', '1.0', %d)"),
                   p.enterStep1);
    // LastIdentity returns the id the previous insert produced, here the new bug's id.
    const int bug = p.dm.LastIdentity();
    // The bug is linked by test_step_id only, with no observed text, and that satisfies Fail.
    r.Fail();
    QCOMPARE(p.statesOf(p.enterCase), QStringList{QStringLiteral("FAIL")});

    r.setCurrentStep(p.enterStep3);
    r.ExecuteStep();
    r.setBlockingBug(bug);
    r.Skip();
    // Skip stores the blocking bug's id in the step's record.
    QCOMPARE(p.dm.GetOneValueFmt(QStringLiteral("select bug_id from run_steps where test_step_id = %d"), p.enterStep3)
                 .toInt(),
             bug);

    // An observed result with an apostrophe fails the step and is stored as typed.
    RunCaseRunner l(db.dm());
    l.Open(p.leaveCase);
    l.ExecuteStep();
    l.setObservedResult(QStringLiteral("Кнопка 'Выход' не видна"));
    l.Fail();
    QCOMPARE(p.dm.GetOneValueFmt(QStringLiteral("select comment from run_steps where run_case_id = %d"), p.leaveCase)
                 .toString(),
             QStringLiteral("Кнопка 'Выход' не видна"));
}

// After a Fail, Retry writes a new NEW attempt and shows it, so outcomes are allowed again. Close
// uses the newest attempt, PASS, not the earlier FAIL.
void TestRunCaseRunner::retriedStepCountsNewestAttempt()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.leaveCase);
    r.ExecuteStep();
    r.setObservedResult(QStringLiteral("Нет кнопки"));
    r.Fail();
    r.ExecuteStep();
    r.Retry();
    QVERIFY(r.stepShown());
    QCOMPARE(r.recordState(), QStringLiteral("NEW"));
    QVERIFY(r.canRecordOutcome());
    r.Pass();
    QCOMPARE(p.statesOf(p.leaveCase), (QStringList{QStringLiteral("FAIL"), QStringLiteral("PASS")}));
    QCOMPARE(r.Close(), QStringLiteral("PASS"));
}

// The first runner is destroyed before the second opens the same case. In manual-only mode the
// automatic step is not listed, so one PASS gives PASS. Listing all steps adds the automatic step
// with no record, so PASS plus not executed gives STRT.
void TestRunCaseRunner::manualOnlyFilterChangesDerivation()
{
    TestDatabase db;
    RunPlan p(db.dm());
    {
        RunCaseRunner r(db.dm());
        r.Open(p.leaveCase);
        QCOMPARE(r.steps().count(), 1);
        r.ExecuteStep();
        r.Pass();
        QCOMPARE(r.Close(), QStringLiteral("PASS"));
    }
    RunCaseRunner r(db.dm());
    r.Open(p.leaveCase);
    r.setManualOnly(false);
    QCOMPARE(r.steps().count(), 2);
    // The automatic step has no record: it counts as not executed.
    QCOMPARE(r.Close(), QStringLiteral("STRT"));
    QCOMPARE(p.caseState(p.leaveCase), QStringLiteral("STRT"));
}

// ExecuteStep refuses an automatic step even when it is listed, and refuses when no step is
// selected (id 0).
void TestRunCaseRunner::automaticStepRefused()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.leaveCase);
    r.setManualOnly(false);
    r.setCurrentStep(p.leaveStep2);
    QCOMPARE(errorOf([&] { r.ExecuteStep(); }), QStringLiteral("Не стоит выполнять вручную автоматьические тесты."));
    r.setCurrentStep(0);
    QCOMPARE(errorOf([&] { r.ExecuteStep(); }), QStringLiteral("Необходимо выбрать шаг теста!"));

    // A test whose every step is automatic lists nothing in manual mode.
    p.dm.RunSQLFmt(QStringLiteral("update test_steps set auto_test = 'A' where test_step_id = %d"), p.leaveStep1);
    RunCaseRunner e(db.dm());
    // A fresh case is opened after step 1 is made automatic, so both steps of the test are
    // automatic and the manual list is empty.
    e.Open(p.addCase(p.leave));
    QCOMPARE(errorOf([&] { e.CheckHasSteps(); }), QStringLiteral("По выбранному тесту нет шагов."));
}

// Step 1 gets PASS and then a NEW retry, step 2 is never shown, and step 3 gets FAIL.
// BulkNotImplemented turns the NEW retry into NT_I and writes NT_I for step 2 last. The newest
// states NT_I, NT_I and FAIL give FAIL.
void TestRunCaseRunner::bulkNotImplementedTakesEarlierRetries()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.ExecuteStep();
    r.Pass();
    // Step 1 retried and left at NEW: the earlier attempt is not the one the list shows.
    r.setCurrentStep(p.enterStep1);
    r.ExecuteStep();
    r.Retry();
    r.Back();
    r.setCurrentStep(p.enterStep3);
    r.ExecuteStep();
    r.setObservedResult(QStringLiteral("Нет"));
    r.Fail();
    r.BulkNotImplemented();
    // Step 2 got a record; the NEW retry of step 1 became NT_I; PASS and FAIL stay.
    QCOMPARE(p.statesOf(p.enterCase),
             (QStringList{QStringLiteral("PASS"), QStringLiteral("NT_I"), QStringLiteral("FAIL"), QStringLiteral("NT_I")}));
    QCOMPARE(r.Close(), QStringLiteral("FAIL"));
}

// The template's step_descr_macro is put before each step description, and both take the calling
// value for <<user>>.
void TestRunCaseRunner::nestedRunSubstitutesCallingValues()
{
    TestDatabase db;
    RunPlan p(db.dm());
    p.dm.RunSQLFmt(QStringLiteral("update test_cases set step_descr_macro = 'Открыть <<user>>: ' where test_case_id = %d"),
                   p.login);
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.setCurrentStep(p.enterStep2);
    r.ExecuteStep();
    // EnterTemplate creates the nested case linked to the calling record and returns its id.
    const int nestedCase = r.EnterTemplate();
    QVERIFY(nestedCase > 0);
    // The chain lists the calling step ids from the outer run inward. Here there is one level,
    // step 2 of "Вход".
    QCOMPARE(r.nestedChain(), QList<int>{p.enterStep2});
    RunCaseRunner n(db.dm());
    // The nested runner is opened with the parent's chain, which makes it nested and places it in
    // the parent's run.
    n.Open(nestedCase, r.nestedChain());
    QVERIFY(n.isNested());
    QCOMPARE(n.runId(), p.run);
    n.ExecuteStep();
    QTextDocument description, result, comment;
    n.ShowTexts(&description, &result, &comment);
    QCOMPARE(description.toPlainText(), QStringLiteral("Открыть Иван: Войти как Иван"));
    QCOMPARE(result.toPlainText(), QStringLiteral("Результат"));
}

// The parent closes with NEW, its only record being the calling one, and is destroyed. The nested
// runner still writes its derived PASS into the calling record in the database.
void TestRunCaseRunner::nestedClosedAfterParentClosed()
{
    TestDatabase db;
    RunPlan p(db.dm());
    auto r = std::make_unique<RunCaseRunner>(db.dm());
    r->Open(p.enterCase);
    r->setCurrentStep(p.enterStep2);
    r->ExecuteStep();
    const int nestedCase = r->EnterTemplate();
    // Right after EnterTemplate the current record is the calling step's run_steps row.
    const int callingRecord = r->recordId();
    RunCaseRunner n(db.dm());
    n.Open(nestedCase, r->nestedChain());
    QCOMPARE(r->Close(), QStringLiteral("NEW"));
    r.reset();
    n.ExecuteStep();
    n.Pass();
    n.ExecuteStep();
    n.Pass();
    QCOMPARE(n.Close(), QStringLiteral("PASS"));
    QCOMPARE(p.caseState(nestedCase), QStringLiteral("PASS"));
    QCOMPARE(p.stepState(callingRecord), QStringLiteral("PASS"));
}

// When the parent is showing a different step, the nested close writes STRT (PASS plus an
// unexecuted step) straight into the calling record. The parent's own open record stays NEW, and
// the parent's later work does not overwrite the calling record.
void TestRunCaseRunner::nestedClosedWhileParentOnAnotherStep()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.setCurrentStep(p.enterStep2);
    r.ExecuteStep();
    const int nestedCase = r.EnterTemplate();
    const int callingRecord = r.recordId();
    RunCaseRunner n(db.dm());
    n.Open(nestedCase, r.nestedChain());
    // Meanwhile the parent executes step 3 and leaves it open.
    r.setCurrentStep(p.enterStep3);
    r.ExecuteStep();
    n.ExecuteStep();
    n.Pass();
    QCOMPARE(n.Close(), QStringLiteral("STRT"));
    QCOMPARE(p.stepState(callingRecord), QStringLiteral("STRT"));
    QCOMPARE(r.recordState(), QStringLiteral("NEW"));
    r.Pass();
    r.setCurrentStep(p.enterStep1);
    r.ExecuteStep();
    r.Pass();
    QCOMPARE(p.stepState(callingRecord), QStringLiteral("STRT"));
    // Step 1 PASS, step 2 STRT and step 3 PASS give STRT.
    QCOMPARE(r.Close(), QStringLiteral("STRT"));
}

// When the parent is showing the calling record, the nested state MIX goes into the parent's
// in-memory record, which Back then saves.
void TestRunCaseRunner::nestedClosedWhileParentOnCallingStep()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.ExecuteStep();
    r.Pass();
    r.ExecuteStep();
    const int nestedCase = r.EnterTemplate();
    RunCaseRunner n(db.dm());
    n.Open(nestedCase, r.nestedChain());
    n.ExecuteStep();
    n.setObservedResult(QStringLiteral("Ошибка входа"));
    n.Fail();
    n.ExecuteStep();
    n.Pass();
    QCOMPARE(n.Close(), QStringLiteral("MIX"));
    // The parent shows the calling record: it takes the state and saves it on leaving.
    QCOMPARE(r.recordState(), QStringLiteral("MIX"));
    r.Back();
    QCOMPARE(p.stepState(r.recordId()), QStringLiteral("MIX"));
    r.setCurrentStep(p.enterStep3);
    r.ExecuteStep();
    r.Pass();
    // PASS, MIX and PASS give MIX.
    QCOMPARE(r.Close(), QStringLiteral("MIX"));
}

// Entering the template again from the same calling record reuses its nested case. A new attempt
// of the calling step, a new run_steps row, gets a new nested case.
void TestRunCaseRunner::reentryReopensAndRetryCreatesNew()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    r.Open(p.enterCase);
    r.setCurrentStep(p.enterStep2);
    r.ExecuteStep();
    const int first = r.EnterTemplate();
    {
        RunCaseRunner n(db.dm());
        n.Open(first, r.nestedChain());
        n.ExecuteStep();
        n.NotImplemented();
        n.ExecuteStep();
        n.NotImplemented();
        QCOMPARE(n.Close(), QStringLiteral("NT_I"));
    }
    r.Back();
    r.ExecuteStep();
    QCOMPARE(r.recordState(), QStringLiteral("NT_I"));
    QCOMPARE(r.EnterTemplate(), first);
    // A new attempt of the calling step (here written by another program instance)
    // gets its own nested run case.
    r.Back();
    p.dm.RunSQLFmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state, run_time, user_id) "
                                  "values (%d, %d, 'NEW', '2026-03-01 11:00:00', 'planner')"),
                   p.enterCase, p.enterStep2);
    // Reload rereads the step list so the runner sees the row inserted directly into the database.
    r.steps().Reload();
    r.ExecuteStep();
    // Back did not change the current step, so step 2 is shown again with its newest attempt, NEW.
    QCOMPARE(r.recordState(), QStringLiteral("NEW"));
    const int second = r.EnterTemplate();
    QVERIFY(second != first);
    QCOMPARE(p.dm.GetOneValueFmt(QStringLiteral("select count(*) from run_cases where test_case_id = %d"), p.login)
                 .toInt(),
             2);
}

// Opening an unknown run case throws, and the runner is never registered, so Find returns nullptr.
void TestRunCaseRunner::runCaseNotFound()
{
    TestDatabase db;
    RunPlan p(db.dm());
    RunCaseRunner r(db.dm());
    QCOMPARE(errorOf([&] { r.Open(99999); }), QStringLiteral("Не нашел тест по его run_case_id!"));
    QCOMPARE(RunCaseRunner::Find(99999), nullptr);
}

// The login contains an apostrophe. BulkNotImplemented marks the one manual step of "Выход" NT_I,
// and the case's user_id must hold the login exactly as set.
void TestRunCaseRunner::quotesTheLogin()
{
    TestDatabase db;
    RunPlan p(db.dm());
    db.dm().SetSqlLogin(QStringLiteral("o'brien"));
    RunCaseRunner r(db.dm());
    r.Open(p.leaveCase);
    r.BulkNotImplemented();
    QCOMPARE(r.Close(), QStringLiteral("NT_I"));
    QCOMPARE(p.dm.GetOneValueFmt(QStringLiteral("select user_id from run_cases where run_case_id = %d"), p.leaveCase)
                 .toString(),
             QStringLiteral("o'brien"));
}

// QTEST_GUILESS_MAIN runs the slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestRunCaseRunner)
#include "tst_run_case_runner.moc"
