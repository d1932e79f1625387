// The runner window: opening through the run window's entry point, one window
// per run case, an outcome through the buttons, a nested runner on a template,
// and an unknown step state keeping the window open.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "execution/run_case_runner_window.h"
#include "testplan/test_steps_frame.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

// Looks through every descendant button of w for an exact caption, counting only buttons that
// would be visible if w were shown, so a hidden button with the same text is skipped; returns null
// when none matches, which lets a test assert that a button is absent.
QPushButton *button(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisibleTo(w))
            return b;
    return nullptr;
}

// Builds a template test whose one step reads "Войти как <<user>>", a test "Вход" whose second
// step refers to that template with user set to "Иван", and a NEW run of a package holding one NEW
// run case of "Вход".
struct WindowPlan
{
    PlanFixture f;
    int login = 0, enter = 0, enterStep1 = 0, enterStep2 = 0, run = 0, enterCase = 0;
    explicit WindowPlan(TDM &dm) : f(dm)
    {
        const int group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Сеанс"));
        login = f.addTest(group, QStringLiteral("T1"), QStringLiteral("Логин"), true);
        const int loginStep = f.addStep(login, QStringLiteral("1"));
        // The description is written by SQL after the step exists; the nested runner test looks
        // for it with the placeholder replaced.
        dm.RunSQLFmt(QStringLiteral("update test_steps set description = 'Войти как <<user>>' where test_step_id = %d"),
                     loginStep);
        enter = f.addTest(group, QStringLiteral("1"), QStringLiteral("Вход"));
        enterStep1 = f.addStep(enter, QStringLiteral("1"));
        enterStep2 = f.addStep(enter, QStringLiteral("2"), login);
        f.addParValue(enterStep2, QStringLiteral("user"), QStringLiteral("Иван"));
        const int package = f.addPackage(QStringLiteral("Сеанс"));
        run = f.insert(Fmt(QStringLiteral("insert into runs (test_lab_id, start_run, state, user_id) "
                                          "values (%d, '2026-03-01 09:00:00', 'NEW', 'planner')"),
                           package));
        enterCase = f.insert(Fmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, state, user_id) "
                                                "values (%d, %d, 'NEW', 'planner')"),
                                 run, enter));
    }
};

} // namespace

class TestRunCaseRunnerWindow : public QObject
{
    Q_OBJECT
private slots:
    void openRecordCloseCallsDone();
    void nestedRunnerShowsSubstitutedStep();
    void unknownStateKeepsWindowOpen();
};

void TestRunCaseRunnerWindow::openRecordCloseCallsDone()
{
    TestDatabase db;
    WindowPlan p(db.dm());
    int done = 0;
    // The done callback stays with the window and runs when the window closes; the window is
    // reached afterwards through Find with the run case id.
    TtestRun_OneCaseF::OpenRunCase(db.dm(), p.enterCase, nullptr, [&] { ++done; });
    TtestRun_OneCaseF *w = TtestRun_OneCaseF::Find(p.enterCase);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Выполнение теста %1 Вход").arg(p.enter));
    QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), QStringLiteral("Описание теста"));
    QVERIFY(!button(w, QStringLiteral("Прервать выполнение тестов")));
    // A second open brings the same window forward and reports at once.
    TtestRun_OneCaseF::OpenRunCase(db.dm(), p.enterCase, nullptr, [&] { done += 10; });
    // Only the second callback has run so far (10, not 11): reopening an open run case calls it at
    // once, while the first one waits for the close.
    QCOMPARE(done, 10);

    // Forward leaves the description page and Execute starts the steps; the first step refers to
    // no template, so only Pass is enabled.
    w->btnForwardClick();
    w->btnExecuteClick();
    QVERIFY(button(w, QStringLiteral("Пройден"))->isEnabled());
    QVERIFY(!button(w, QStringLiteral("Войти в шаблон"))->isEnabled());
    w->btnPassClick();
    QCOMPARE(w->stepList()->CurrentStepId(), p.enterStep2);
    QCOMPARE(w->pages()->currentWidget()->findChild<TtestSteps_List *>(), w->stepList());

    // close() only schedules deletion; flushing DeferredDelete events destroys the window, so the
    // guard turns null, the first callback brings done to 11, and the run case has moved from NEW
    // to STRT.
    QPointer<TtestRun_OneCaseF> guard(w);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
    QCOMPARE(done, 11);
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select state from run_cases where run_case_id = %d"), p.enterCase)
                 .toString(),
             QStringLiteral("STRT"));
}

void TestRunCaseRunnerWindow::nestedRunnerShowsSubstitutedStep()
{
    TestDatabase db;
    WindowPlan p(db.dm());
    TtestRun_OneCaseF::OpenRunCase(db.dm(), p.enterCase, nullptr, {});
    TtestRun_OneCaseF *w = TtestRun_OneCaseF::Find(p.enterCase);
    // Selecting the step that refers to the template is what enables "Войти в шаблон" after
    // Execute.
    w->stepList()->SetCurrentStep(p.enterStep2);
    w->btnExecuteClick();
    QVERIFY(button(w, QStringLiteral("Войти в шаблон"))->isEnabled());
    w->btnEnterTemplateClick();
    const int nestedCase = w->runner().EnterTemplate();
    TtestRun_OneCaseF *n = TtestRun_OneCaseF::Find(nestedCase);
    QVERIFY(n);
    n->btnExecuteClick();
    bool found = false;
    for (QTextEdit *e : n->findChildren<QTextEdit *>())
        found = found || e->toPlainText() == QStringLiteral("Войти как Иван");
    QVERIFY(found);
    n->btnPassClick();
    n->close();
    // The parent still shows the calling step: it took the nested state.
    QCOMPARE(w->runner().recordState(), QStringLiteral("PASS"));
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestRunCaseRunnerWindow::unknownStateKeepsWindowOpen()
{
    TestDatabase db;
    WindowPlan p(db.dm());
    // A run step stored with the state 'OK', which the window reports as unknown.
    p.f.insert(Fmt(QStringLiteral("insert into run_steps (run_case_id, test_step_id, run_state, run_time, user_id) "
                                  "values (%d, %d, 'OK', '2026-03-01 10:00:00', 'planner')"),
                   p.enterCase, p.enterStep1));
    TtestRun_OneCaseF::OpenRunCase(db.dm(), p.enterCase, nullptr, {});
    QPointer<TtestRun_OneCaseF> w = TtestRun_OneCaseF::Find(p.enterCase);
    w->show();
    // close() returns false because the window refuses to close; even after flushing deferred
    // deletes it survives, and the single recorded message is the unknown-state text.
    QVERIFY(!w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w);
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Не известное состояние OK шага!")});
    // The window outlived the test's close, so it is deleted by hand while the database still
    // exists.
    delete w.data();
}

QTEST_MAIN(TestRunCaseRunnerWindow)
#include "tst_run_case_runner_window.moc"
