/*
 * Runs the JIRA exchange on a worker thread and drives its schedule, buttons, progress and log
 * from the runner's own thread. RunOnce, Start and the poll timer all go through
 * RunJiraExchangeLogged. It reads the password, login and page template on the calling thread,
 * packs them with the settings, the service factory and a sibling database connection into a
 * shared Run, and starts Work on a new QThread. Work sends log lines and progress back as queued
 * calls. When the thread finishes, runEnded collects the Run's result, and finishRun logs the end
 * and may schedule the next run. m_inRun keeps two runs from overlapping.
 */
#include "exchange/jira_exchange_runner.h"

#include "data/clock.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "exchange/browser_upload.h"
#include "exchange/html_wrapper.h"
#include "exchange/jira_error.h"
#include "exchange/jira_exchange.h"
#include "exchange/jira_password.h"
#include "exchange/jira_rest_service.h"
#include "exchange/jira_soap_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <atomic>

// What one run takes to its thread and brings back.
struct JiraExchangeRunner::Run
{
    // Set by Cancel on the runner's thread and read by the exchange's cancel check on the run's
    // thread, hence atomic.
    std::atomic<bool> cancel = false;
    JiraSettings settings;
    ServiceFactory factory;
    // Moved out at the start of Work, so after that the Run holds null here.
    std::unique_ptr<DbConnection> connection;
    QString login;
    QString password;
    QString pageTemplate;
    // Written by the run's thread, read once it has ended.
    bool ok = false;
    QString error;
    bool loginRefused = false;
};

// The settings are loaded once, here; the poll timer only starts once schedule is called.
JiraExchangeRunner::JiraExchangeRunner(TDM &dm, QObject *parent)
    : QObject(parent), m_dm(dm), m_settings(JiraSettings::Load()), m_factory(&JiraExchangeRunner::DefaultService)
{
    m_poll.setInterval(PollInterval);
    connect(&m_poll, &QTimer::timeout, this, &JiraExchangeRunner::PollSchedule);
}

JiraExchangeRunner::~JiraExchangeRunner()
{
    // Whoever listened may be half destroyed by now; the log file still gets the run's end.
    disconnect(this, nullptr, nullptr, nullptr);
    // A still running run is cancelled and waited for, and its queued calls, runEnded included,
    // are handled here, so the run's end still reaches the log file.
    StopAndWait();
    delete m_thread;
}

QString JiraExchangeRunner::DefaultLogFile()
{
    return UserCacheDir() + QStringLiteral("/jira_exchange.log");
}

// Any binding other than Rest gets the SOAP service.
std::shared_ptr<JiraService> JiraExchangeRunner::DefaultService(const JiraSettings &settings)
{
    if (settings.binding == JiraSettings::Rest)
        return std::make_shared<JiraRestService>(settings);
    return std::make_shared<JiraSoapService>(settings);
}

void JiraExchangeRunner::setButtonsRunning(bool running)
{
    m_buttonsRunning = running;
    emit buttonsChanged(running);
}

void JiraExchangeRunner::schedule(int interval)
{
    m_interval = interval;
    // Due time is now plus interval milliseconds; PollSchedule starts the run once that time has
    // passed.
    m_nextRun = Clock::now().addMSecs(interval);
    m_poll.start();
    emit scheduleChanged();
}

void JiraExchangeRunner::clearSchedule()
{
    m_nextRun = QDateTime();
    m_poll.stop();
    emit scheduleChanged();
}

int JiraExchangeRunner::minutesToNextRun() const
{
    if (!m_nextRun.isValid())
        return -1;
    const qint64 ms = qMax<qint64>(0, Clock::now().msecsTo(m_nextRun));
    // Rounded up to whole minutes: 61000 ms gives (61000+59999)/60000 = 2, and an overdue time
    // gives 0; -1 means nothing is scheduled.
    return int((ms + 59999) / 60000);
}

void JiraExchangeRunner::Show(bool autoStart)
{
    // Show turns the buttons on and schedules a run one interval away; it never starts a run at
    // once.
    if (!autoStart || m_inRun)
        return;
    setButtonsRunning(true);
    schedule(m_interval);
}

void JiraExchangeRunner::RunOnce()
{
    if (m_inRun)
        return;
    setButtonsRunning(true);
    clearSchedule();
    // A single run: the buttons go back to idle when it ends, and no schedule follows it.
    m_idleAfterRun = true;
    RunJiraExchangeLogged();
}

void JiraExchangeRunner::Start()
{
    if (m_inRun)
        return;
    setButtonsRunning(true);
    // After this run, finishRun schedules the next one as long as the buttons are still running.
    m_scheduleAfterRun = true;
    RunJiraExchangeLogged();
}

void JiraExchangeRunner::Stop()
{
    // Cleared before cancelling, so the ending run does not reschedule itself.
    m_scheduleAfterRun = false;
    setButtonsRunning(false);
    clearSchedule();
    Cancel();
}

void JiraExchangeRunner::Cancel()
{
    if (m_run)
        m_run->cancel = true;
}

void JiraExchangeRunner::TimerTick()
{
    RunJiraExchangeLogged();
}

void JiraExchangeRunner::PollSchedule()
{
    // This fires on every tick, not only when a run is due.
    emit scheduleChanged(); // the minutes shown move on
    if (m_inRun || !m_nextRun.isValid() || Clock::now() < m_nextRun)
        return;
    TimerTick();
}

void JiraExchangeRunner::RunJiraExchangeLogged()
{
    if (m_inRun)
        return;
    // A run the schedule was on for puts it back when it ends; none starts meanwhile.
    if (m_nextRun.isValid())
        m_scheduleAfterRun = true;
    m_nextRun = QDateTime();
    m_poll.stop();
    m_inRun = true;
    m_progressText = QStringLiteral("Начало обмена");
    m_progressDone = m_progressTotal = 0;
    emit runningChanged(true);
    emit scheduleChanged();
    LogExchange(QStringLiteral("Начало экспорта "));

    // Held both by m_run and by the thread's lambda, so it outlives whichever of them lets go
    // first.
    auto run = std::make_shared<Run>();
    try {
        // May ask the user: here, before the run leaves this thread.
        run->password = JiraPassword::Get(m_dm);
        run->login = m_dm.CurrentLogin();
        run->pageTemplate = m_dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("JIRA_URL"));
    } catch (const std::exception &e) {
        finishRun(false, QString::fromUtf8(e.what()));
        return;
    }
    run->settings = m_settings;
    run->factory = m_factory;
    // The run gets its own connection, which is opened on the run's thread in Work.
    run->connection = m_dm.Lumdax->sibling(QStringLiteral("JiraExchange"));
    m_run = run;
    m_thread = QThread::create([run, this] { Work(*run, this); });
    m_thread->setObjectName(QStringLiteral("JiraExchange"));
    // finished is emitted from the worker, so runEnded is queued to the runner's thread.
    connect(m_thread, &QThread::finished, this, &JiraExchangeRunner::runEnded);
    m_thread->start();
}

// On the run's thread: everything it opens it also closes, whatever happens.
void JiraExchangeRunner::Work(Run &run, JiraExchangeRunner *runner)
{
    // Queued to the runner's thread in the order they are made.
    const auto post = [runner](std::function<void()> f) {
        QMetaObject::invokeMethod(runner, std::move(f), Qt::QueuedConnection);
    };
    try {
        // Declared first, so it is closed and removed after everything that uses it.
        const std::unique_ptr<DbConnection> connection = std::move(run.connection);
        // The TDM is bound to the run's own connection, not to the runner's m_dm.
        TDM dm(connection.get());
        connection->open();
        dm.SetSqlLogin(run.login);
        const std::shared_ptr<JiraService> service = run.factory(run.settings);
        // Lines are stamped when the run makes them, not when the runner handles them.
        JiraExchange exchange(dm, *service, run.settings, [&post, runner](const QString &text) {
            const QString line = StampLine(text);
            post([runner, line] { runner->logLine(line); });
        });
        exchange.setPassword(run.password);
        // A reference is enough: the shared Run stays alive until the thread has ended.
        exchange.setCancelCheck([&run] { return run.cancel.load(); });
        exchange.setProgress([&post, runner](const QString &text, int done, int total) {
            post([runner, text, done, total] {
                // Drops updates that arrive when no run is marked as in progress, so a late update
                // cannot show over cleared progress.
                if (!runner->m_inRun)
                    return;
                runner->m_progressText = text;
                runner->m_progressDone = done;
                runner->m_progressTotal = total;
                emit runner->progressChanged(text, done, total);
            });
        });
        // Files too large for SOAP go through JIRA's attachment page when its address is
        // set; the run has its own browser (its driver process and network access belong
        // to this thread), closed with the run whatever happens.
        THTMLWrapper browser;
        browser.setDriverPath(run.settings.browserDriver);
        browser.setBrowserPath(run.settings.browserProgram);
        BrowserUpload upload(browser, run.pageTemplate);
        // Without a page template no upload is set, so large files are not sent through the
        // browser.
        if (!run.pageTemplate.isEmpty())
            exchange.setBrowserUpload([&upload](const QString &path, const QString &id) { upload.UploadThroughBrowser(path, id); });
        // Declared after browser and upload, so it closes the browser before either is destroyed.
        const auto closeBrowser = qScopeGuard([&browser] { browser.CloseBrowser(); });
        try {
            exchange.RunJiraExchange();
        } catch (const JiraError &e) {
            // A JiraError starting with "login:" marks a refused login; it is rethrown so the
            // outer catch records its text.
            run.loginRefused = e.message().startsWith(QStringLiteral("login:"));
            throw;
        }
        // ok is reached only when RunJiraExchange returned without throwing.
        run.ok = true;
    } catch (const std::exception &e) {
        run.error = QString::fromUtf8(e.what());
    } catch (...) {
        run.error = QStringLiteral("Обмен прерван неизвестной ошибкой");
    }
}

void JiraExchangeRunner::runEnded()
{
    // Returns when StopAndWait or a second finished call already cleared the thread.
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    // Moving m_run out leaves it empty, so a later Cancel does nothing.
    const std::shared_ptr<Run> run = std::move(m_run);
    // A refused login must not keep a mistyped password for the session.
    if (run->loginRefused)
        JiraPassword::Forget(m_dm);
    finishRun(run->ok, run->error);
}

void JiraExchangeRunner::finishRun(bool ok, const QString &error)
{
    if (ok)
        LogExchange(QStringLiteral("Конец экспорта "));
    else
        LogExchange(error);
    // The next scheduled run is one interval away, and that interval depends on this run's
    // outcome.
    m_interval = ok ? IntervalAfterSuccess : IntervalAfterFailure;
    m_inRun = false;
    m_progressText.clear();
    m_progressDone = m_progressTotal = 0;
    if (m_idleAfterRun)
        setButtonsRunning(false);
    m_idleAfterRun = false;
    // Rescheduled only when a schedule was wanted and Stop has not turned the buttons off
    // meanwhile.
    const bool again = m_scheduleAfterRun && m_buttonsRunning;
    m_scheduleAfterRun = false;
    if (again)
        schedule(m_interval);
    else
        emit scheduleChanged();
    emit progressChanged(QString(), 0, 0);
    emit runningChanged(false);
    emit runFinished(ok);
}

void JiraExchangeRunner::StopAndWait()
{
    if (!m_thread)
        return;
    Cancel();
    // Blocks the runner's thread until Work has returned.
    m_thread->wait();
    // What the run posted (its log lines, its end) is handled now, in order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QString JiraExchangeRunner::StampLine(const QString &text)
{
    const QDateTime now = Clock::now();
    // The line holds the day.month.year date, the time and the text, separated by single spaces.
    return now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"))
        + QLatin1Char(' ') + text;
}

void JiraExchangeRunner::LogExchange(const QString &text)
{
    logLine(StampLine(text));
}

void JiraExchangeRunner::logLine(const QString &line)
{
    emit lineLogged(line);
    appendToFile(line);
}

void JiraExchangeRunner::appendToFile(const QString &line)
{
    if (m_logFile.isEmpty())
        return;
    QFile file(m_logFile);
    // Above LogFileLimit the file becomes the ".1" copy. The older copy is removed first, since
    // rename does not overwrite, so only one old copy is kept.
    if (file.exists() && file.size() > LogFileLimit) {
        const QString old = m_logFile + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(m_logFile, old);
    }
    QDir().mkpath(QFileInfo(m_logFile).absolutePath());
    // When the file cannot be opened, the line is only emitted and not written.
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}
