// The exchange window and what it runs: one logged run on its own thread, the
// schedule on the program's clock and its three intervals, never two runs at once,
// stopping a run, progress while it goes on, the password prompt, the time-stamped
// log and its file.

#include "exchange_fixture.h"
#include "fake_jira_wire.h"
#include "memory_secret_store.h"

#include "bugs/bug_list_window.h"
#include "data/app_settings.h"
#include "data/clock.h"
#include "exchange/exchange_window.h"
#include "exchange/html_wrapper.h"
#include "exchange/jira_exchange_runner.h"
#include "exchange/jira_password.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>

namespace {

// Holds the run's thread at the nth call of one name until the test opens it, so
// the test can act while the run is in progress. Whatever happens to the test, the
// gate opens when it goes, so no run is left waiting.
class Gate
{
public:
    // Resets the count, so the nth call is counted from the moment of arming, not from the
    // service's life. Arming also replaces any earlier onCall hook of that service.
    void arm(FakeJira &jira, const QString &call, int nth = 1)
    {
        m_state->call = call;
        m_state->nth = nth;
        m_state->seen = 0;
        m_state->threadOfCall = nullptr;
        // The hook holds the shared State rather than this, so it stays valid even while the
        // service keeps it after the Gate is gone. Calls with other names, and earlier calls with
        // the same name, pass straight through.
        jira.onCall = [state = m_state](const QString &c) {
            if (c != state->call || ++state->seen != state->nth)
                return;
            state->threadOfCall = QThread::currentThread();
            state->reached.release();
            // Blocks the run's thread inside the service call until open() or the Gate's
            // destructor releases it.
            state->opened.acquire();
        };
    }
    // Polls while spinning the test thread's event loop, so queued signals from the run are still
    // delivered. Gives up after 10 s.
    bool waitReached() { return QTest::qWaitFor([this] { return m_state->reached.tryAcquire(); }, 10000); }
    void open() { m_state->opened.release(); }
    QThread *threadOfCall() const { return m_state->threadOfCall; }
    // Many permits, so a hook already blocked, or one reached later, passes at once.
    ~Gate() { m_state->opened.release(1000); }

private:
    struct State
    {
        QString call;
        int nth = 1;
        int seen = 0;
        // Atomic because the run's thread writes it and the test thread reads it.
        std::atomic<QThread *> threadOfCall = nullptr;
        QSemaphore reached;
        QSemaphore opened;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Each test builds its own fixture. The service is shared by every run of the runner, so call
// counts add up across runs.
struct RunnerFixture : ExchangeFixture
{
    // A keyring that reports no service, so the password comes only from the session value set in
    // the constructor.
    MemorySecretStore keyring{false};
    std::shared_ptr<FakeJira> service = std::make_shared<FakeJira>();
    JiraExchangeRunner runner{db.dm()};
    QStringList lines;
    // After the runner: opened before the runner waits for its run.
    Gate gate;

    RunnerFixture()
    {
        // With a session password set, runs never prompt, unless a test forgets it.
        JiraPassword::Set(QStringLiteral("secret"));
        // An empty file name keeps the log to the lineLogged signal collected below.
        runner.setLogFile(QString());
        runner.setServiceFactory([this](const JiraSettings &) { return service; });
        QObject::connect(&runner, &JiraExchangeRunner::lineLogged, [this](const QString &l) { lines << l; });
    }
    ~RunnerFixture() { JiraPassword::Forget(); }

    // Does what starts a run and waits until the run has ended.
    bool finished(const std::function<void()> &start)
    {
        // The spy is made before start(). A run that ends at once is not missed, and a start that
        // emits runFinished at once is caught by isEmpty before any wait.
        QSignalSpy spy(&runner, &JiraExchangeRunner::runFinished);
        start();
        return !spy.isEmpty() || spy.wait(20000);
    }
    bool runOnce()
    {
        return finished([this] { runner.RunOnce(); });
    }

    // The window, talking to this fixture's JIRA, with its log on screen only.
    TExportImportToClearQuestF *window(const QString &logFile = QString())
    {
        // Returns the program's single window; a second call gives the same one (see 974). Its
        // runner is pointed at this fixture's service every time.
        auto *w = TExportImportToClearQuestF::ShowJiraExchange(db.dm(), false);
        w->runner().setLogFile(logFile);
        // Captures a copy of the shared pointer rather than the fixture, so the window's runner
        // keeps the service alive on its own.
        w->runner().setServiceFactory([s = service](const JiraSettings &) { return s; });
        return w;
    }

    // The texts of the log lines, without their time stamps.
    QStringList texts() const
    {
        QStringList t;
        for (const QString &l : lines)
            t << l.section(QLatin1Char(' '), 2);
        return t;
    }
};

// Counts what reaches the progress window from a thread other than the interface's.
struct ThreadCheckingSink : MessageListSink
{
    // Atomic because the sink may be called from any thread.
    std::atomic<int> foreign = 0;
    void count()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++foreign;
    }
    void addLine(const QString &, int) override { count(); }
    void waitForClose() override { count(); }
    void showProgress(int, const QString &) override { count(); }
    void hideProgress() override { count(); }
};

// A fixed instant that the scheduling tests set the program's clock to, so next-run times can be
// compared exactly.
const QDateTime kStart(QDate(2026, 3, 5), QTime(9, 0, 0));

} // namespace

class TestExchangeWindow : public QObject
{
    Q_OBJECT

private slots:
    // Standard paths point at test locations for the whole run, including the settings file
    // rewritten in settingsWrittenByHand.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // An invalid QDateTime returns the program's clock to real time after each test.
    void cleanup() { Clock::setFixed(QDateTime()); }
    void oneRun_data();
    void oneRun();
    void runWorksOnItsOwnThreadAndConnection();
    void bindingsWorkOnTheRunsThread_data();
    void bindingsWorkOnTheRunsThread();
    void timerIntervals();
    void scheduleFollowsTheClock_data();
    void scheduleFollowsTheClock();
    void stopClearsTheSchedule();
    void autoStartWaitsForTheTimer();
    void runsNeverOverlap();
    void stopEndsTheRunBeforeItsNextCall();
    void windowStaysResponsiveAndShowsProgress();
    void closingDuringARunStopsItFirst();
    void runnerGoneDuringARunWaitsForIt();
    void logLineIsTimeStamped();
    void logFileIsRotated();
    void passwordIsAskedOnceAndForgottenWhenRefused();
    void windowButtonsAndLog();
    void bugListOpensTheWindow();
    void settingsWrittenByHand();
    void largeFileGoesThroughTheBrowserPage();
    void browserDriverFromSettings();
};

void TestExchangeWindow::oneRun_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("interval");
    QTest::newRow("good run") << "" << "Конец экспорта " << JiraExchangeRunner::IntervalAfterSuccess;
    // A failure of the first getProjects call is logged as "name: text", and it shortens the
    // interval.
    QTest::newRow("failed run") << "getProjects" << "getProjects: сбой сервера" << JiraExchangeRunner::IntervalAfterFailure;
}

void TestExchangeWindow::oneRun()
{
    QFETCH(QString, failing);
    QFETCH(QString, last);
    QFETCH(int, interval);
    RunnerFixture x;
    if (!failing.isEmpty())
        x.service->failOn(failing);

    QVERIFY(x.runOnce());

    QCOMPARE(x.texts().first(), QStringLiteral("Начало экспорта "));
    QCOMPARE(x.texts().last(), last);
    // Exactly one login per run, whether it succeeds or fails.
    QCOMPARE(x.service->count(QStringLiteral("login")), 1);
    // A single run leaves the timer and the buttons as they were before it.
    QVERIFY(!x.runner.isScheduled());
    QVERIFY(!x.runner.isRunning());
    QVERIFY(!x.runner.buttonsRunning());
    QCOMPARE(x.runner.interval(), interval);
}

void TestExchangeWindow::runWorksOnItsOwnThreadAndConnection()
{
    RunnerFixture x;
    // A bug waiting to be sent makes the run call createIssue, where the gate holds it halfway
    // through.
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Ждёт выгрузки"), QStringLiteral("Передан"));
    ThreadCheckingSink progressWindow;
    x.db.du().setMessageSink(&progressWindow);
    // Unsets the sink on every way out of the test, including a failed QVERIFY, which returns
    // early.
    const auto noSink = qScopeGuard([&x] { x.db.du().setMessageSink(nullptr); });
    x.gate.arm(*x.service, QStringLiteral("createIssue"));
    QSignalSpy finished(&x.runner, &JiraExchangeRunner::runFinished);
    x.runner.RunOnce();
    QVERIFY(x.gate.waitReached());
    // The service call ran on a thread other than the test's.
    QVERIFY(x.gate.threadOfCall() != QThread::currentThread());
    // The run's connection is its own; the interface thread's goes on working meanwhile.
    QVERIFY(QSqlDatabase::contains(QStringLiteral("JiraExchange")));
    // The held call has not returned, so no bug has an external id yet, and the test's own
    // connection still answers queries.
    QCOMPARE(x.value(QStringLiteral("select count(*) from bugs where external_id is not null")).toInt(), 0);
    x.gate.open();
    QVERIFY(finished.wait(20000));
    // The first argument of runFinished is true for a run that succeeded.
    QCOMPARE(finished.first().first().toBool(), true);
    // What the run wrote is seen here, and its connection is gone with it.
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).toString(),
             QStringLiteral("WKP-1"));
    // The run's named connection was removed when the run ended.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("JiraExchange")));
    // The interface's progress window was never reached from the run's thread.
    QCOMPARE(progressWindow.foreign.load(), 0);
}

void TestExchangeWindow::bindingsWorkOnTheRunsThread_data()
{
    QTest::addColumn<int>("binding");
    QTest::newRow("rest") << int(JiraSettings::Rest);
    QTest::newRow("soap") << int(JiraSettings::Soap);
}

void TestExchangeWindow::bindingsWorkOnTheRunsThread()
{
    // The program's own bindings, made on the run's thread, over HTTPS to the fake
    // JIRA that answers on this thread.
    QFETCH(int, binding);
    // The runner here is separate from the fixture's and has no service factory. It builds the
    // real binding from the settings and talks HTTPS to a server that answers on the test thread,
    // whose event loop spins inside finished.wait.
    RunnerFixture x;
    // The wire wraps the fixture's FakeJira object x.jira, not the x.service used by the fixture's
    // runner.
    FakeJiraWire wire(x.jira);
    JiraSettings settings;
    settings.binding = JiraSettings::Binding(binding);
    wire.configure(settings);
    settings.timeoutMs = 5000;
    JiraExchangeRunner runner(x.db.dm());
    runner.setLogFile(QString());
    runner.setSettings(settings);
    QStringList lines;
    QObject::connect(&runner, &JiraExchangeRunner::lineLogged, [&lines](const QString &l) { lines << l; });
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Окно не открывается"), QStringLiteral("Передан"));

    QSignalSpy finished(&runner, &JiraExchangeRunner::runFinished);
    runner.RunOnce();
    QVERIFY(finished.wait(20000));
    // On failure, the run's log is printed as the message.
    QVERIFY2(finished.first().first().toBool(), qPrintable(lines.join(QLatin1Char('\n'))));
    // The session password reached the server through the binding.
    QCOMPARE(x.jira.loggedPassword, QStringLiteral("secret"));
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).toString(),
             QStringLiteral("WKP-1"));
    QCOMPARE(x.jira.issue(QStringLiteral("WKP-1")).data.summary, QStringLiteral("Окно не открывается"));
}

void TestExchangeWindow::timerIntervals()
{
    RunnerFixture x;
    // FirstInterval applies before any run.
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::FirstInterval);

    // Start runs at once and then keeps a schedule.
    QVERIFY(x.finished([&] { x.runner.Start(); }));
    QVERIFY(x.runner.buttonsRunning());
    QVERIFY(x.runner.isScheduled());
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::IntervalAfterSuccess);

    // The timer fires: a failed run brings the next one closer.
    x.service->failOn(QStringLiteral("getStatuses"), 2);
    // The getStatuses failure set just above fails the second call of that name over the service's
    // life. Start's run made the first, so this tick's run is the one that fails.
    QVERIFY(x.finished([&] { x.runner.TimerTick(); }));
    QVERIFY(x.runner.isScheduled());
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::IntervalAfterFailure);
    QCOMPARE(x.texts().last(), QStringLiteral("getStatuses: сбой сервера"));

    QVERIFY(x.finished([&] { x.runner.TimerTick(); }));
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::IntervalAfterSuccess);
    // Three runs so far, one login each.
    QCOMPARE(x.service->count(QStringLiteral("login")), 3);

    x.runner.Stop();
    QVERIFY(!x.runner.isScheduled());
    QVERIFY(!x.runner.buttonsRunning());

    // "Один раз" while nothing repeats: one run, and the timer stays off.
    QVERIFY(x.runOnce());
    // 4 logins: the three earlier runs plus this single one.
    QVERIFY(!x.runner.isScheduled());
    QCOMPARE(x.service->count(QStringLiteral("login")), 4);
}

void TestExchangeWindow::scheduleFollowsTheClock_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("minutes");
    // The minutes equal the interval that applies: after success, after failure, or the first
    // interval when the window opens with auto-start.
    QTest::newRow("after a good run") << false << "" << 60;
    QTest::newRow("after a failed run") << false << "getProjects" << 10;
    QTest::newRow("opened with auto-start") << true << "" << 30;
}

void TestExchangeWindow::scheduleFollowsTheClock()
{
    QFETCH(bool, autoStart);
    QFETCH(QString, failing);
    QFETCH(int, minutes);
    RunnerFixture x;
    Clock::setFixed(kStart);
    if (!failing.isEmpty())
        x.service->failOn(failing);
    if (autoStart)
        x.runner.Show(true);
    else
        QVERIFY(x.finished([&] { x.runner.Start(); }));
    const int runsBefore = x.service->count(QStringLiteral("login"));
    // The clock stands still during the run, so the next run is kStart plus the interval.
    QCOMPARE(x.runner.nextRun(), kStart.addSecs(minutes * 60));
    QCOMPARE(x.runner.minutesToNextRun(), minutes);

    // One second before the due time nothing starts. 59 s left still shows as 1 minute, so the
    // minutes are rounded up.
    Clock::setFixed(kStart.addSecs(minutes * 60 - 1));
    x.runner.PollSchedule();
    QVERIFY(!x.runner.isRunning());
    QCOMPARE(x.runner.minutesToNextRun(), 1);

    // The failure is cleared so the due run succeeds and the success interval follows.
    x.service->clearFailure();
    Clock::setFixed(kStart.addSecs(minutes * 60));
    QVERIFY(x.finished([&] { x.runner.PollSchedule(); }));
    QCOMPARE(x.service->count(QStringLiteral("login")), runsBefore + 1);
    // The next one counts from the end of this one.
    QCOMPARE(x.runner.nextRun(), kStart.addSecs(minutes * 60).addMSecs(JiraExchangeRunner::IntervalAfterSuccess));
    // Counted from the fixed clock at the run's end, kStart plus minutes, plus
    // IntervalAfterSuccess in milliseconds.
    x.runner.Stop();
}

void TestExchangeWindow::stopClearsTheSchedule()
{
    RunnerFixture x;
    Clock::setFixed(kStart);
    QVERIFY(x.finished([&] { x.runner.Start(); }));
    QVERIFY(x.runner.isScheduled());
    x.runner.Stop();
    QVERIFY(!x.runner.isScheduled());
    // -1 when no run is scheduled.
    QCOMPARE(x.runner.minutesToNextRun(), -1);
    // The poll timer stops too. A poll a day later starts nothing, so only the run from Start
    // logged in.
    QVERIFY(!x.runner.pollTimer().isActive());
    Clock::setFixed(kStart.addDays(1));
    x.runner.PollSchedule();
    QVERIFY(!x.runner.isRunning());
    QCOMPARE(x.service->count(QStringLiteral("login")), 1);
}

void TestExchangeWindow::autoStartWaitsForTheTimer()
{
    RunnerFixture x;
    Clock::setFixed(kStart);
    // Auto-start schedules the first run but runs nothing yet: no log lines at all.
    x.runner.Show(true);
    QVERIFY(x.runner.buttonsRunning());
    QVERIFY(x.runner.isScheduled());
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::FirstInterval);
    QVERIFY(x.lines.isEmpty());

    // The real poll timer, shortened: it starts the exchange by itself once the time has come.
    QSignalSpy finished(&x.runner, &JiraExchangeRunner::runFinished);
    // Shortens the real poll timer. For 50 ms, with the clock still at kStart, polling starts
    // nothing.
    x.runner.pollTimer().setInterval(10);
    QTest::qWait(50);
    QVERIFY(x.lines.isEmpty());
    // Once the clock reaches the due time, the next tick of the poll timer starts the run by
    // itself.
    Clock::setFixed(kStart.addMSecs(JiraExchangeRunner::FirstInterval));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(x.service->count(QStringLiteral("logout")), 1);
    // The whole log of a successful run with nothing to send, in order.
    QCOMPARE(x.texts(), (QStringList{QStringLiteral("Начало экспорта "), QStringLiteral("Считываем изменения из JIRA"),
                                     QStringLiteral("Начинаем выгрузку новых событий"), QStringLiteral("Выгрузка приложений"),
                                     QStringLiteral("Выгрузка копий экранов"), QStringLiteral("Конец экспорта ")}));
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::IntervalAfterSuccess);
    x.runner.Stop();
}

void TestExchangeWindow::runsNeverOverlap()
{
    RunnerFixture x;
    QVERIFY(x.finished([&] { x.runner.Start(); }));
    // Armed after Start's run, so the first getStatuses counted is the one of the run started by
    // the tick.
    x.gate.arm(*x.service, QStringLiteral("getStatuses"));
    QSignalSpy finished(&x.runner, &JiraExchangeRunner::runFinished);
    x.runner.TimerTick();
    QVERIFY(x.gate.waitReached());
    // The schedule is off while a run goes on, and nothing starts a second one.
    QVERIFY(!x.runner.isScheduled());
    // Every way to start a run is tried while one is held, and each is ignored.
    x.runner.TimerTick();
    x.runner.RunJiraExchangeLogged();
    x.runner.RunOnce();
    x.runner.Start();
    x.runner.PollSchedule();
    x.gate.open();
    QVERIFY(finished.wait(20000));
    // Gives a second run, if one had started, time to report.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    // Two logins: Start's run and the held one.
    QCOMPARE(x.service->count(QStringLiteral("login")), 2);
    QCOMPARE(x.texts().count(QStringLiteral("Начало экспорта ")), 2);
    // After the held run the schedule resumes, because Start made the exchange repeat.
    QVERIFY(x.runner.isScheduled());
    QVERIFY(x.runner.buttonsRunning());
    x.runner.Stop();
}

void TestExchangeWindow::stopEndsTheRunBeforeItsNextCall()
{
    RunnerFixture x;
    x.bugs.addBug(x.bugs.windows, QStringLiteral("Ждёт выгрузки"), QStringLiteral("Передан"));
    // The run is held at getSavedFilters, and Stop is pressed while it waits.
    x.gate.arm(*x.service, QStringLiteral("getSavedFilters"));
    QSignalSpy finished(&x.runner, &JiraExchangeRunner::runFinished);
    x.runner.Start();
    QVERIFY(x.gate.waitReached());
    x.runner.Stop();
    x.gate.open();
    QVERIFY(finished.wait(20000));
    // false: an interrupted run is reported as not successful.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(x.texts().last(), QStringLiteral("Обмен прерван пользователем"));
    QCOMPARE(x.service->count(QStringLiteral("getIssuesFromFilter")), 1);
    // The bug waiting to be sent is never created.
    QCOMPARE(x.service->count(QStringLiteral("createIssue")), 0);
    // Even an interrupted run logs out as its last call.
    QCOMPARE(x.service->calls.last(), QStringLiteral("logout"));
    // Stop also drops the schedule that Start set up.
    QVERIFY(!x.runner.isScheduled());
    QVERIFY(!x.runner.buttonsRunning());
}

void TestExchangeWindow::windowStaysResponsiveAndShowsProgress()
{
    RunnerFixture x;
    for (int i = 1; i <= 3; ++i)
        x.bugs.addBug(x.bugs.windows, QStringLiteral("Новая ошибка %1").arg(i), QStringLiteral("Передан"));
    auto *w = x.window();
    // Tracks the window, which may delete itself, so the final delete happens only while it still
    // exists.
    QPointer<TExportImportToClearQuestF> guard(w);
    auto *stop = w->findChild<QPushButton *>(QStringLiteral("btnStop"));
    auto *state = w->findChild<QLabel *>(QStringLiteral("lblState"));
    auto *text = w->findChild<QLabel *>(QStringLiteral("lblProgress"));
    auto *bar = w->findChild<QProgressBar *>(QStringLiteral("pbProgress"));
    QVERIFY(stop && state && text && bar);
    QVERIFY(!bar->isVisible());

    // The second new bug waits in JIRA as long as the test wants.
    x.gate.arm(*x.service, QStringLiteral("createIssue"), 2);
    QSignalSpy finished(&w->runner(), &JiraExchangeRunner::runFinished);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnStart")), Qt::LeftButton);
    // The gate was armed at the second createIssue, so the run is held halfway through the three
    // new bugs, and progress shows 2 of 3.
    QVERIFY(x.gate.waitReached());

    // Meanwhile the interface thread goes on handling events.
    bool ticked = false;
    // Fires only if the interface thread's event loop runs while the run is blocked.
    QTimer::singleShot(10, w, [&ticked] { ticked = true; });
    QTRY_VERIFY(ticked);
    QCOMPARE(state->text(), QStringLiteral("Идёт обмен..."));
    // QTRY because progress reaches the labels later than the gate, delivered to the interface
    // thread.
    QTRY_COMPARE(text->text(), QStringLiteral("Выгрузка новых ошибок: ошибка 2 из 3"));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 3);
    QCOMPARE(bar->value(), 2);
    // An optional pause set from the environment; zero or unset skips it.
    if (const int pause = qEnvironmentVariableIntValue("VELMORA_SHOW_PROGRESS_MS"))
        QTest::qWait(pause); // time to take a picture of the window

    // "Остановить" ends the run before its next call: the third bug is not sent.
    QVERIFY(stop->isEnabled());
    // The stop button is pressed while the second createIssue is still held.
    QTest::mouseClick(stop, Qt::LeftButton);
    x.gate.open();
    QVERIFY(finished.wait(20000));
    // The held second call completed; the third bug was never sent. Exactly two bugs have external
    // ids.
    QCOMPARE(x.service->count(QStringLiteral("createIssue")), 2);
    QCOMPARE(x.value(QStringLiteral("select count(*) from bugs where external_id is not null")).toInt(), 2);
    QVERIFY(!bar->isVisible());
    // With no schedule after the run, the state label is emptied.
    QCOMPARE(state->text(), QString());
    delete guard;
}

void TestExchangeWindow::closingDuringARunStopsItFirst()
{
    RunnerFixture x;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("exchange.log"));
    auto *w = x.window(file);
    QPointer<TExportImportToClearQuestF> guard(w);
    x.gate.arm(*x.service, QStringLiteral("getStatuses"));
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnStart")), Qt::LeftButton);
    QVERIFY(x.gate.waitReached());

    // Out of sight at once, freed once the run has ended.
    QVERIFY(!w->close());
    // Closing during a run is refused: the window hides, stays alive, and is still the single
    // instance.
    QVERIFY(!w->isVisible());
    QVERIFY(guard);
    QCOMPARE(TExportImportToClearQuestF::Instance(), w);
    x.gate.open();
    // After the run ends, the window deletes itself and the instance is cleared.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 20000);
    QCOMPARE(TExportImportToClearQuestF::Instance(), nullptr);
    QCOMPARE(x.service->calls.last(), QStringLiteral("logout"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
    QVERIFY(logged.first().endsWith(QStringLiteral("Начало экспорта ")));
    // The log file ends with the interruption line, so closing stops the run instead of abandoning
    // it.
    QVERIFY(logged.last().endsWith(QStringLiteral("Обмен прерван пользователем")));
}

void TestExchangeWindow::runnerGoneDuringARunWaitsForIt()
{
    // What the program's exit does with an exchange that is still going on.
    RunnerFixture x;
    // Logs to a real file so the runner's last lines can be read after it is gone.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("exchange.log"));
    // A runner of its own, owned here, so the test can destroy it while its run is held.
    auto runner = std::make_unique<JiraExchangeRunner>(x.db.dm());
    runner->setLogFile(file);
    runner->setServiceFactory([&x](const JiraSettings &) { return x.service; });
    x.gate.arm(*x.service, QStringLiteral("getStatuses"));
    runner->Start();
    QVERIFY(x.gate.waitReached());
    // The call in progress comes back only once the runner is being destroyed.
    std::unique_ptr<QThread> opener(QThread::create([&x] {
        // Opens the gate from another thread after 200 ms, because the test thread is blocked in
        // reset() while the destructor waits for the run.
        QThread::msleep(200);
        x.gate.open();
    }));
    opener->start();
    runner.reset();
    opener->wait();
    // The run's connection is removed, logout is sent, and nothing after the held getStatuses is
    // called.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("JiraExchange")));
    QCOMPARE(x.service->calls.last(), QStringLiteral("logout"));
    QCOMPARE(x.service->count(QStringLiteral("getSavedFilters")), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
    // Exactly two lines: the start and the interruption.
    QCOMPARE(logged.size(), 2);
    QVERIFY(logged.last().endsWith(QStringLiteral("Обмен прерван пользователем")));
}

void TestExchangeWindow::logLineIsTimeStamped()
{
    RunnerFixture x;
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    x.runner.LogExchange(QStringLiteral("Проверка"));
    // The stamp is the date as dd.MM.yyyy and the time as HH:mm:ss, then a space and the text.
    QCOMPARE(x.lines, QStringList{QStringLiteral("05.03.2026 14:07:09 Проверка")});
}

void TestExchangeWindow::logFileIsRotated()
{
    QTemporaryDir dir;
    RunnerFixture x;
    // The logs subdirectory does not exist yet, so the runner must create it.
    const QString file = dir.filePath(QStringLiteral("logs/exchange.log"));
    x.runner.setLogFile(file);
    // 1000 copies of a two-byte UTF-8 character: 600 lines write more than 1.2 MB, with their
    // stamps.
    const QString text(1000, QChar(u'ж'));
    for (int i = 0; i < 600; ++i)
        x.runner.LogExchange(text);
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".1")));
    QVERIFY(QFileInfo(file + QStringLiteral(".1")).size() > JiraExchangeRunner::LogFileLimit);
    QVERIFY(QFileInfo(file).size() <= JiraExchangeRunner::LogFileLimit);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The new file starts with a whole line, so rotation happens between lines, never inside one.
    QVERIFY(QString::fromUtf8(f.readLine()).trimmed().endsWith(text));
}

void TestExchangeWindow::passwordIsAskedOnceAndForgottenWhenRefused()
{
    RunnerFixture x;
    // With the session password forgotten, the runner must prompt. The queued answer is what the
    // prompt returns.
    JiraPassword::Forget();
    x.db.ui.promptAnswers = {QStringLiteral("typed-1")};
    QVERIFY(x.runOnce());
    QCOMPARE(x.service->loggedPassword, QStringLiteral("typed-1"));
    QVERIFY(x.runOnce()); // kept for the session: no second question
    QCOMPARE(x.service->count(QStringLiteral("login")), 2);
    // The typed password never appears in the log.
    QVERIFY(!x.texts().join(QLatin1Char('\n')).contains(QStringLiteral("typed-1")));

    // JIRA refuses it: it is forgotten and asked again next time.
    x.service->failOn(QStringLiteral("login"), 3, QStringLiteral("Invalid username or password"));
    // The third login is refused. The run still finishes, and the password is forgotten.
    QVERIFY(x.runOnce());
    x.db.ui.promptAnswers = {std::nullopt};
    // The prompt is cancelled: the run ends with the missing-password message and never logs in,
    // so the login count stays 3.
    QVERIFY(x.runOnce());
    QCOMPARE(x.texts().last(), QStringLiteral("Не задан пароль пользователя JIRA"));
    QCOMPARE(x.service->count(QStringLiteral("login")), 3);

    // An older installation with the password in the database still works.
    x.db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"), QStringLiteral("stored"), QString());
    // With no session password, the value stored in the database under EXP/USER_PWD is used.
    QVERIFY(x.runOnce());
    QCOMPARE(x.service->loggedPassword, QStringLiteral("stored"));
}

void TestExchangeWindow::windowButtonsAndLog()
{
    RunnerFixture x;
    auto *w = x.window();
    // Only one window exists: a second call returns it.
    QCOMPARE(TExportImportToClearQuestF::ShowJiraExchange(x.db.dm(), false), w);
    auto *run = w->findChild<QPushButton *>(QStringLiteral("btnRun"));
    auto *start = w->findChild<QPushButton *>(QStringLiteral("btnStart"));
    auto *stop = w->findChild<QPushButton *>(QStringLiteral("btnStop"));
    auto *log = w->findChild<QPlainTextEdit *>(QStringLiteral("mmLog"));
    QVERIFY(run && start && stop && log && w->findChild<QCheckBox *>(QStringLiteral("cbAttach")));
    QCOMPARE(run->text(), QStringLiteral("Один раз"));
    QVERIFY(run->isEnabled() && start->isEnabled() && !stop->isEnabled());

    // The failure is logged as "getComponents: нет прав", with the text given here.
    x.service->failOn(QStringLiteral("getComponents"), 1, QStringLiteral("нет прав"));
    QSignalSpy finished(&w->runner(), &JiraExchangeRunner::runFinished);
    QTest::mouseClick(run, Qt::LeftButton);
    // Checked right after the click, before the run ends: while it runs, only the stop button is
    // active.
    QVERIFY(!run->isEnabled() && !start->isEnabled() && stop->isEnabled());
    QVERIFY(finished.wait(20000));
    const QStringList shown = log->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].endsWith(QStringLiteral("Начало экспорта ")));
    QVERIFY(shown[1].endsWith(QStringLiteral("getComponents: нет прав")));
    QVERIFY(run->isEnabled() && !stop->isEnabled());

    // A fixed clock makes the next-run time, and so the state text, exact.
    Clock::setFixed(kStart);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!run->isEnabled() && !start->isEnabled() && stop->isEnabled());
    QVERIFY(finished.wait(20000));
    // After a run started by the start button, the buttons stay in the repeating state.
    QVERIFY(!run->isEnabled() && !start->isEnabled() && stop->isEnabled());
    QVERIFY(w->runner().isScheduled());
    auto *state = w->findChild<QLabel *>(QStringLiteral("lblState"));
    QCOMPARE(state->text(), QStringLiteral("Следующий обмен через 60 мин"));
    // The minutes left count down with the clock.
    Clock::setFixed(kStart.addSecs(59 * 60 + 1));
    // 59 min 1 s later, 59 s are left, which the label rounds up to 1 minute.
    w->runner().PollSchedule();
    QCOMPARE(state->text(), QStringLiteral("Следующий обмен через 1 мин"));
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(run->isEnabled() && !stop->isEnabled());
    QVERIFY(!w->runner().isScheduled());
    QCOMPARE(state->text(), QString());

    QPointer<TExportImportToClearQuestF> guard(w);
    // An idle window closes and is deleted later, hence QTRY.
    w->close();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(TExportImportToClearQuestF::Instance(), nullptr);
}

void TestExchangeWindow::bugListOpensTheWindow()
{
    ExchangeFixture x;
    // Without an opener, the list's exchange action is disabled. The inner scope destroys that
    // first list.
    TfrmMain::exchangeOpener = nullptr;
    {
        TfrmMain list(x.db.dm());
        QAction *exchange = list.findChild<QAction *>(QStringLiteral("acExchange"));
        QVERIFY(exchange);
        QVERIFY(!exchange->isEnabled());
    }
    TfrmMain::exchangeOpener = [&x] { TExportImportToClearQuestF::ShowJiraExchange(x.db.dm(), false); };
    TfrmMain list(x.db.dm());
    QAction *exchange = list.findChild<QAction *>(QStringLiteral("acExchange"));
    QCOMPARE(exchange->text(), QStringLiteral("Выгрузить/Загрузить"));
    QVERIFY(exchange->isEnabled());
    exchange->trigger();
    TExportImportToClearQuestF *w = TExportImportToClearQuestF::Instance();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Экспорт / импорт"));
    // Opened by the list, the window waits: no run, no timer.
    QVERIFY(!w->runner().isScheduled());
    // Deletes the window directly and clears the static opener so later tests start from none.
    delete w;
    TfrmMain::exchangeOpener = nullptr;
}

void TestExchangeWindow::settingsWrittenByHand()
{
    const QString path = AppSettings::FilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Without the file, Load gives the defaults checked below.
    QFile::remove(path);
    JiraSettings defaults = JiraSettings::Load();
    QCOMPARE(defaults.binding, JiraSettings::Soap);
    QCOMPARE(defaults.serverUrl, QString());
    QCOMPARE(defaults.projectKey, QStringLiteral("WKP"));
    QCOMPARE(defaults.filterName, QStringLiteral("НеЗакрытое"));
    QCOMPARE(defaults.folderFieldId, QStringLiteral("customfield_10021"));
    QCOMPARE(defaults.loginFieldId, QStringLiteral("customfield_10020"));

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A hand-written file with CRLF line ends, another section, spaces around values, the binding
    // in capitals, a filter name in raw UTF-8 bytes and a non-numeric timeout.
    f.write("[General]\r\nother=1\r\n\r\n[jira]\r\nserver_url = https://jira.example.org/ \r\nbinding=REST\r\n"
            "project_key=ABC\r\nfilter_name=\xd0\x9e\xd1\x82\xd0\xba\xd1\x80\xd1\x8b\xd1\x82\xd1\x8b\xd0\xb5 "
            "\xd0\xbc\xd0\xbd\xd0\xbe\xd0\xb9\r\ntimeout_ms=soon\r\nbrowser_driver= /opt/driver/chromedriver \r\n");
    f.close();
    const JiraSettings s = JiraSettings::Load();
    QCOMPARE(s.binding, JiraSettings::Rest);
    QCOMPARE(s.serverUrl, QStringLiteral("https://jira.example.org/"));
    QCOMPARE(s.projectKey, QStringLiteral("ABC"));
    QCOMPARE(s.filterName, QStringLiteral("Открытые мной"));
    QCOMPARE(s.folderFieldId, QStringLiteral("customfield_10021"));
    // An unparsable timeout keeps the default.
    QCOMPARE(s.timeoutMs, JiraSettings().timeoutMs);
    QCOMPARE(s.browserDriver, QStringLiteral("/opt/driver/chromedriver"));
    // A key absent from the file keeps its empty default.
    QCOMPARE(s.browserProgram, QString());
    QFile::remove(path);
}

void TestExchangeWindow::largeFileGoesThroughTheBrowserPage()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromedriver")).isEmpty())
        QSKIP("chromedriver is not installed (package chromium-driver)");
    RunnerFixture x;
    FakeHttpServer page;
    QByteArray received;
    QByteArray pagePath;
    // Pages under /secure/ serve the form and record their path. /upload keeps the posted file,
    // cut at the CRLF before the boundary. Any other path gets 404.
    page.handler = [&](const FakeHttpServer::Request &r) -> FakeHttpServer::Response {
        const QByteArray head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
        if (r.path.startsWith("/upload")) {
            const QByteArray type = r.headers.value("content-type");
            const QByteArray boundary = "\r\n--" + type.mid(type.indexOf("boundary=") + 9);
            const qsizetype start = r.body.indexOf("\r\n\r\n", r.body.indexOf("name=\"filename.1\"")) + 4;
            received = r.body.mid(start, r.body.indexOf(boundary, start) - start);
            return {200, "text/html; charset=utf-8",
                    head + "Эта страница позволяет Вам управлять вложениями в отдельных запросах.</body></html>"};
        }
        if (!r.path.startsWith("/secure/"))
            return {404, "text/plain", ""};
        pagePath = r.path;
        return {200, "text/html; charset=utf-8",
                head + "<form method=\"post\" enctype=\"multipart/form-data\" action=\"/upload\">"
                       "<input type=\"file\" name=\"filename.1\"><input type=\"submit\" value=\"Приложить\">"
                       "</form></body></html>"};
    };
    // The attachment page template kept in the database; the check at 1111 shows %s replaced by
    // the issue's id.
    x.db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("JIRA_URL"),
                            page.url() + QStringLiteral("/secure/AttachFile!default.jspa?id=%s"), QString());
    const QString key = x.service->addIssue(QStringLiteral("Передан в ПЛВ"));
    // A bug linked to an existing issue gets its attachments sent during the run.
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    QByteArray bytes(150001, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13);
    // A 150001-byte attachment with position-dependent bytes, so any change shows in the
    // comparison.
    x.addFile(QStringLiteral("attachments"), bug, QStringLiteral("большой.bin"), bytes);

    // The local page answers on this thread while the run drives the browser on its own.
    QVERIFY(x.finished([&] { x.runner.RunJiraExchangeLogged(); }));
    // The page server answers on the test thread, whose event loop spins while the run drives the
    // browser.
    QVERIFY2(x.texts().contains(QStringLiteral("Конец экспорта ")), qPrintable(x.lines.join(QLatin1Char('\n'))));
    QCOMPARE(pagePath, "/secure/AttachFile!default.jspa?id=" + x.service->issue(key).data.id.toUtf8());
    QVERIFY(received == bytes);
    // The run had a browser of its own: the program-wide one was never opened.
    QVERIFY(!THTMLWrapper::instance().isOpen());
}

void TestExchangeWindow::browserDriverFromSettings()
{
    RunnerFixture x;
    QTemporaryDir dir;
    JiraSettings settings;
    // A driver path inside an empty temporary directory, so it cannot exist.
    settings.browserDriver = dir.filePath(QStringLiteral("missing-chromedriver"));
    x.runner.setSettings(settings);
    x.db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("JIRA_URL"),
                            QStringLiteral("http://127.0.0.1:9/attach?id=%s"), QString());
    const QString key = x.service->addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    x.addFile(QStringLiteral("attachments"), bug, QStringLiteral("большой.bin"), QByteArray(150001, 'x'));

    QVERIFY(x.finished([&] { x.runner.RunJiraExchangeLogged(); }));
    // The driver named in the settings is the one tried; its absence is a message, not a hang.
    QVERIFY2(x.texts().last().contains(settings.browserDriver), qPrintable(x.lines.join(QLatin1Char('\n'))));
    // The failed run brings the next one closer, as any failure does.
    QCOMPARE(x.runner.interval(), JiraExchangeRunner::IntervalAfterFailure);
}

// A widget application, unlike the browser test, because these tests show windows.
QTEST_MAIN(TestExchangeWindow)
#include "tst_exchange_window.moc"
