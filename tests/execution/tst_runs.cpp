// Runs: the list of runs, the run window's cases with their previous states, the
// completion check, starting runners for one or all new cases, and saving the run.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "data/clock.h"
#include "data/velmora_exception.h"
#include "execution/run_list.h"
#include "execution/run_window.h"
#include "execution/run_window_model.h"
#include "widgets/data_grid.h"

#include <QPushButton>
#include <QtTest>

namespace {

// Runs f and returns the message of a VelmoraError it throws, or an empty string when it returns
// normally; any other exception passes through.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return {};
}

// Tests "Вход" (1), "Выход" (2), "Пароль" (3), a template and an archived test
// (5), all in one package.
struct RunPlan
{
    PlanFixture f;
    int group = 0, enter = 0, leave = 0, password = 0, tmpl = 0, archived = 0, package = 0;

    explicit RunPlan(TDM &dm) : f(dm)
    {
        group = f.addGroup(0, QStringLiteral("7"), QStringLiteral("Сеанс"));
        enter = f.addTest(group, QStringLiteral("1"), QStringLiteral("Вход"));
        leave = f.addTest(group, QStringLiteral("2"), QStringLiteral("Выход"));
        password = f.addTest(group, QStringLiteral("3"), QStringLiteral("Пароль"));
        tmpl = f.addTest(group, QStringLiteral("4"), QStringLiteral("Шаблон"), true);
        archived = f.addTest(group, QStringLiteral("5"), QStringLiteral("Старый"));
        package = f.addPackage(QStringLiteral("Сеанс"));
    }
    // An empty endRun gives SQL null for end_run; any other text is put in quotes as a literal.
    // Every run starts NEW with the same start time, so the runs differ only by their ids.
    int addRun(const QString &endRun = {})
    {
        const QString end = endRun.isEmpty() ? QStringLiteral("null") : QStringLiteral("'") + endRun + QStringLiteral("'");
        return f.insert(Fmt(QStringLiteral("insert into runs (test_lab_id, start_run, end_run, state, user_id, lu_time) "
                                           "values (%d, '2026-03-01 09:00:00', %s, 'NEW', 'planner', "
                                           "'2026-03-01 09:00:00')"),
                            package, end));
    }
    // A zero templateRunStep and a null state both become SQL null, while an empty QString becomes
    // '' — the completion check treats the two cases as separate rows.
    int addCase(int run, int test, const QVariant &state, int templateRunStep = 0)
    {
        const QString t = templateRunStep ? QString::number(templateRunStep) : QStringLiteral("null");
        const QString s = state.isNull() ? QStringLiteral("null") : QStringLiteral("'") + state.toString() + QStringLiteral("'");
        return f.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, template_run_step_id, state, "
                                           "user_id, lu_time) values (%d, %d, %s, %s, 'planner', '2026-03-01 09:00:00')"),
                            run, test, t, s));
    }
    QVariant endRun(int run)
    {
        return f.dm.GetOneValueFmt(QStringLiteral("select end_run from runs where test_run_id = %d"), run);
    }
};

// Linear scan over the loaded rows; returns -1 when the run case is not listed, for example a
// nested template case.
int rowOfCase(const ClientDataSet &ds, int runCase)
{
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, QStringLiteral("run_case_id")).toInt() == runCase)
            return r;
    return -1;
}

// Records what the runner hook was asked to open and lets a test close runners.
struct RunnerSpy
{
    QList<int> opened;
    QList<bool> withCancel;
    QHash<int, std::function<void()>> done;
    RunnerSpy()
    {
        TtestRuns_RunF::runCaseOpener() = [this](TDM &, int runCase, QWidget *, bool cancel, std::function<void()> d) {
            opened << runCase;
            withCancel << cancel;
            done.insert(runCase, std::move(d));
        };
    }
    ~RunnerSpy() { TtestRuns_RunF::runCaseOpener() = nullptr; }
};

// Closes the run window left open, while its database still exists.
struct RunWindowCloser
{
    // Declared after the TestDatabase, so it is destroyed first and closes and deletes the single
    // open run window while its data is still there.
    ~RunWindowCloser()
    {
        if (TtestRuns_RunF *w = TtestRuns_RunF::openWindow()) {
            w->close();
            delete w;
        }
    }
};

} // namespace

class TestRuns : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Qt Test calls cleanup after every test function, so a clock fixed by one test never
        // leaks into the next.
        Clock::setFixed({});
    }

    // Each row's states are paired in order with five test slots, so a row holds at most five
    // states; the slots repeat two tests, so one run can hold two cases of the same test.
    void completionCheck_data()
    {
        QTest::addColumn<QVariantList>("states");
        QTest::addColumn<bool>("nestedNew");
        QTest::addColumn<bool>("complete");
        const QVariantList finished = {QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("MIX"),
                                       QStringLiteral("NT_I"), QStringLiteral("SKIP")};
        QTest::newRow("every case finished") << finished << false << true;
        QTest::newRow("one new") << QVariantList{QStringLiteral("PASS"), QStringLiteral("NEW")} << false << false;
        QTest::newRow("one started") << QVariantList{QStringLiteral("STRT"), QStringLiteral("FAIL")} << false << false;
        QTest::newRow("one empty text") << QVariantList{QStringLiteral("PASS"), QString(QLatin1String(""))} << false << false;
        QTest::newRow("one without state") << QVariantList{QStringLiteral("PASS"), QVariant()} << false << false;
        QTest::newRow("no cases") << QVariantList{} << false << true;
        // A nested run of a template is not listed, so it does not hold the run open.
        QTest::newRow("unfinished nested run") << QVariantList{QStringLiteral("PASS")} << true << true;
    }
    void completionCheck()
    {
        QFETCH(QVariantList, states);
        QFETCH(bool, nestedNew);
        QFETCH(bool, complete);
        TestDatabase db;
        RunPlan p(db.dm());
        const int run = p.addRun();
        const QList<int> tests = {p.enter, p.leave, p.password, p.enter, p.leave};
        for (int i = 0; i < states.size(); ++i)
            p.addCase(run, tests[i], states[i]);
        if (nestedNew) {
            // The nested case gets a template_run_step_id pointing at a step that refers to the
            // template; only such a case can be left NEW without blocking completion.
            const int step = p.f.addStep(p.enter, QStringLiteral("1"), p.tmpl);
            p.addCase(run, p.tmpl, QStringLiteral("NEW"), step);
        }
        // With the clock fixed, the end time written on save can be compared exactly.
        Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(14, 30, 5)));
        RunWindowModel m(db.dm(), run);
        m.Load();
        QCOMPARE(m.CheckCompletion(), complete);
        // Only marked in the record; written when the window saves.
        QVERIFY(p.endRun(run).isNull());
        m.Save();
        if (complete)
            QCOMPARE(p.endRun(run).toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(14, 30, 5)));
        else
            QVERIFY(p.endRun(run).isNull());
    }

    // Once a run has an end_run, a later check returns false even though every case is finished,
    // after Load and after LoadCases alike, and saving keeps the first end time (2 March 10:00,
    // not 5 March 18:00).
    void completionKeepsFirstValue()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int run = p.addRun();
        p.addCase(run, p.enter, QStringLiteral("PASS"));
        Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        {
            RunWindowModel m(db.dm(), run);
            m.Load();
            QVERIFY(m.CheckCompletion());
            m.Save();
        }
        Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(18, 0)));
        RunWindowModel m(db.dm(), run);
        m.Load();
        QVERIFY(!m.CheckCompletion());
        m.LoadCases();
        QVERIFY(!m.CheckCompletion());
        m.Save();
        QCOMPARE(p.endRun(run).toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    }

    // old_state is the state of the highest-numbered other run case of the same test in any run,
    // including later ones. For the enter case, first (PASS) and second (FAIL) are the others, and
    // second wins; for the leave case, the later MIX case wins.
    void casesAndPreviousState()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int first = p.addRun();
        p.addCase(first, p.enter, QStringLiteral("PASS"));
        const int second = p.addRun();
        p.addCase(second, p.enter, QStringLiteral("FAIL"));
        const int current = p.addRun();
        const int enterCase = p.addCase(current, p.enter, QStringLiteral("NEW"));
        const int leaveCase = p.addCase(current, p.leave, QStringLiteral("NEW"));
        const int step = p.f.addStep(p.enter, QStringLiteral("1"), p.tmpl);
        p.addCase(current, p.tmpl, QStringLiteral("NEW"), step);
        // A later run of the same test counts too: the highest other run case wins.
        const int later = p.addRun();
        const int laterCase = p.addCase(later, p.leave, QStringLiteral("MIX"));

        RunWindowModel m(db.dm(), current);
        m.Load();
        const ClientDataSet &cases = m.cases();
        QCOMPARE(cases.rowCount(), 2); // the nested template run is never listed
        QCOMPARE(cases.value(rowOfCase(cases, enterCase), QStringLiteral("old_state")).toString(), QStringLiteral("FAIL"));
        QCOMPARE(cases.value(rowOfCase(cases, leaveCase), QStringLiteral("old_state")).toString(), QStringLiteral("MIX"));
        QCOMPARE(cases.value(rowOfCase(cases, enterCase), QStringLiteral("group_no")).toString(), QStringLiteral("7"));

        RunWindowModel l(db.dm(), later);
        l.Load();
        QCOMPARE(l.cases().rowCount(), 1);
        // The leave test's case in the current run is its latest other case.
        QCOMPARE(l.cases().value(rowOfCase(l.cases(), laterCase), QStringLiteral("old_state")).toString(),
                 QStringLiteral("NEW"));

        // Seen from the first run, the current run's case is the latest other one.
        RunWindowModel fresh(db.dm(), first);
        fresh.Load();
        QCOMPARE(fresh.cases().value(0, QStringLiteral("old_state")).toString(), QStringLiteral("NEW"));
        // A test with no case in any other run gets an empty old_state.
        const int lone = p.addRun();
        p.addCase(lone, p.password, QStringLiteral("NEW"));
        RunWindowModel never(db.dm(), lone);
        never.Load();
        QVERIFY(never.cases().value(0, QStringLiteral("old_state")).toString().isEmpty());
    }

    // Four NEW cases and one PASS. RunAllNew walks the rows in the model's order, takes a
    // predicate saying whether a case already has a runner, and takes the opener to call for each
    // NEW case.
    void runAllNew()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int run = p.addRun();
        const int a = p.addCase(run, p.enter, QStringLiteral("NEW"));
        const int b = p.addCase(run, p.leave, QStringLiteral("PASS"));
        const int c = p.addCase(run, p.password, QStringLiteral("NEW"));
        const int d = p.addCase(run, p.archived, QStringLiteral("NEW"));
        Q_UNUSED(b);
        RunWindowModel m(db.dm(), run);
        m.Load();

        QList<int> newInOrder;
        for (int r = 0; r < m.cases().rowCount(); ++r)
            if (m.cases().value(r, QStringLiteral("state")).toString() == QLatin1String("NEW"))
                newInOrder << m.RunCaseOf(r);
        // The NEW cases are compared as a set here, because their order is whatever the model
        // lists; the walk below must follow that same order.
        QCOMPARE(QSet<int>(newInOrder.begin(), newInOrder.end()), (QSet<int>{a, c, d}));

        QList<int> opened;
        m.RunAllNew([](int) { return false; }, [&](int rc) { opened << rc; });
        QCOMPARE(opened, newInOrder);

        // The walk stops at the first case that already has a runner.
        opened.clear();
        const int openOne = newInOrder[1];
        // With the second NEW case reported as open, only the first gets a runner: the walk stops
        // at that case instead of skipping it.
        m.RunAllNew([&](int rc) { return rc == openOne; }, [&](int rc) { opened << rc; });
        QCOMPARE(opened, newInOrder.mid(0, 1));

        // An archived test ends the walk with its error; the runners before it stay.
        db.dm().RunSQLFmt(QStringLiteral("update test_cases set is_archive = 'Y' where test_case_id = %d"), p.password);
        // LoadCases re-reads the cases so the archive flag is seen; the walk then opens the cases
        // listed before c and throws the error naming the password test's id.
        m.LoadCases();
        opened.clear();
        const QString error = errorOf([&] { m.RunAllNew([](int) { return false; }, [&](int rc) { opened << rc; }); });
        QCOMPARE(error, QStringLiteral("Тест %1 удален - исполнение не предусмотрено.").arg(p.password));
        QCOMPARE(opened, newInOrder.mid(0, newInOrder.indexOf(c)));
    }

    void saveLogsCommentAsTyped()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int run = p.addRun();
        p.addCase(run, p.enter, QStringLiteral("NEW"));
        RunWindowModel m(db.dm(), run);
        m.Load();
        // The apostrophe checks that the comment reaches the table exactly as typed; the save also
        // writes exactly one log_events row keyed by the run id.
        m.record().setValue(0, QStringLiteral("comment"), QStringLiteral("стенд O'Brien"));
        m.Save();
        QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select comment from runs where test_run_id = %d"), run).toString(),
                 QStringLiteral("стенд O'Brien"));
        QCOMPARE(db.dm()
                     .GetOneValueFmt(QStringLiteral("select count(*) from log_events where table_name = 'runs' and "
                                                    "table_key = %d"),
                                     run)
                     .toInt(),
                 1);
    }

    void listHidesDeleted()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int older = p.addRun();
        const int newer = p.addRun();
        RunList list(db.dm());
        // Load(true) hides deleted runs and lists the newest first, named after the package;
        // Load(false) lists deleted runs again.
        list.Load(true);
        QCOMPARE(list.runs().rowCount(), 2);
        QCOMPARE(list.RunOf(0), newer);
        QCOMPARE(list.runs().value(0, QStringLiteral("name")).toString(), QStringLiteral("Сеанс"));
        list.DeleteRun(newer);
        list.Load(true);
        QCOMPARE(list.runs().rowCount(), 1);
        QCOMPARE(list.RunOf(0), older);
        list.Load(false);
        QCOMPARE(list.runs().rowCount(), 2);
    }

    // One run window per program: a second open warns and shows the first, whatever run.
    void oneRunWindow()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int first = p.addRun();
        const int second = p.addRun();
        ScriptedInteraction si;
        ScopedInteraction scope(&si);
        RunWindowCloser closer;
        // OpenRunWindow returns the already open window for any run id, shows one warning, and
        // keeps the first run. closing a run without cases marks it complete and saves end_run.
        TtestRuns_RunF *w = TtestRuns_RunF::OpenRunWindow(db.dm(), first);
        QVERIFY(si.messages.isEmpty());
        QCOMPARE(TtestRuns_RunF::OpenRunWindow(db.dm(), second), w);
        QCOMPARE(w->model().runId(), first);
        QCOMPARE(si.texts(), QStringList{QStringLiteral("Тесты уже выполняются. Одновременное выполнение двух тестов одним "
                                                        "человеком просто не реально, давайте не будем путаться!")});
        // The run without cases is complete; closing saves it and frees the slot.
        Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 15)));
        QPointer<TtestRuns_RunF> guard(w);
        QVERIFY(w->close());
        // The slot is free as soon as close returns, but the deletion happens later in the event
        // loop, hence QTRY_VERIFY.
        QVERIFY(!TtestRuns_RunF::openWindow());
        QTRY_VERIFY(!guard);
        QVERIFY(!p.endRun(first).isNull());
        TtestRuns_RunF *again = TtestRuns_RunF::OpenRunWindow(db.dm(), second);
        QCOMPARE(again->model().runId(), second);
        QCOMPARE(si.messages.size(), 1);
    }

    // "Выполнение тестов" opens every new case's runner at once, with the cancel
    // button; a closed runner refreshes its row and the completion check runs.
    void windowRunsNewCases()
    {
        TestDatabase db;
        RunPlan p(db.dm());
        const int run = p.addRun();
        const QList<int> cases = {p.addCase(run, p.enter, QStringLiteral("NEW")),
                                  p.addCase(run, p.leave, QStringLiteral("NEW")),
                                  p.addCase(run, p.password, QStringLiteral("NEW"))};
        ScriptedInteraction si;
        ScopedInteraction scope(&si);
        RunnerSpy spy;
        RunWindowCloser closer;
        TtestRuns_RunF *w = TtestRuns_RunF::OpenRunWindow(db.dm(), run);
        // Each click walks the NEW cases through the hook with the cancel flag set; the second
        // click opens nothing, since the runners of the first are still counted as open.
        w->findChild<QPushButton *>(QStringLiteral("btnRunAll"))->click();
        QCOMPARE(QSet<int>(spy.opened.begin(), spy.opened.end()), QSet<int>(cases.begin(), cases.end()));
        QCOMPARE(spy.withCancel, (QList<bool>{true, true, true}));
        // Their runners are still open: a second walk opens nothing.
        w->findChild<QPushButton *>(QStringLiteral("btnRunAll"))->click();
        QCOMPARE(spy.opened.size(), 3);
        QVERIFY(si.messages.isEmpty());

        // The state is written to the database before each done callback runs, because the
        // callback re-reads that case's row; after the last one, the completion check sets end_run
        // in the record.
        for (int rc : cases) {
            db.dm().RunSQLFmt(QStringLiteral("update run_cases set state = 'PASS' where run_case_id = %d"), rc);
            spy.done.value(rc)();
        }
        QVERIFY(!w->isRunnerOpen(cases[0]));
        const int row = rowOfCase(w->model().cases(), cases[0]);
        QCOMPARE(w->model().cases().value(row, QStringLiteral("state")).toString(), QStringLiteral("PASS"));
        QVERIFY(!w->model().record().value(0, QStringLiteral("end_run")).isNull());

        // Running one test of an archived case: the error, no runner.
        db.dm().RunSQLFmt(QStringLiteral("update test_cases set is_archive = 'Y' where test_case_id = %d"), p.enter);
        w->RefreshCases();
        w->grid()->setCurrentRow(rowOfCase(w->model().cases(), cases[0]));
        // With the enter test archived, running its one case shows the error and calls the hook no
        // more.
        w->btnRunOneClick();
        QCOMPARE(spy.opened.size(), 3);
        QCOMPARE(si.texts(), QStringList{QStringLiteral("Тест %1 удален - исполнение не предусмотрено.").arg(p.enter)});
    }
};

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
