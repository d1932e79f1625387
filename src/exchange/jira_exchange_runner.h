#pragma once

#include "exchange/jira_service.h"
#include "exchange/jira_settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QThread;
class TDM;

// What the exchange window does, without the window: one logged run at a time,
// the schedule that repeats it and its intervals, the time-stamped log (also kept
// in a rotating file in the user's cache folder), the button states.
//
// A run works on a thread of its own with its own database connection and JIRA
// service, so the interface stays responsive; what may ask the user (the JIRA
// password) is settled on the interface thread before the run starts and after
// it ended. Log lines and progress come back as queued signals, in order.
class JiraExchangeRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstInterval = 1800000;
    static constexpr int IntervalAfterSuccess = 3600000;
    static constexpr int IntervalAfterFailure = 600000;
    // How often the schedule is compared with the clock.
    static constexpr int PollInterval = 1000;
    static constexpr qint64 LogFileLimit = 1024 * 1024;

    // Called on the run's thread: the service it makes belongs to that thread.
    using ServiceFactory = std::function<std::shared_ptr<JiraService>(const JiraSettings &)>;

    explicit JiraExchangeRunner(TDM &dm, QObject *parent = nullptr);
    // A run in progress is asked to stop and waited for.
    ~JiraExchangeRunner() override;

    // By default the binding of the settings; tests put their own.
    void setServiceFactory(ServiceFactory factory) { m_factory = std::move(factory); }
    void setSettings(const JiraSettings &settings) { m_settings = settings; }
    const JiraSettings &settings() const { return m_settings; }
    // An empty path keeps the log in the window only.
    void setLogFile(const QString &path) { m_logFile = path; }
    QString logFile() const { return m_logFile; }
    static QString DefaultLogFile();

    // The schedule: the moment of the next run by Clock (invalid: none) and the
    // interval it was set from (the next one after a run is set by the run's outcome).
    QDateTime nextRun() const { return m_nextRun; }
    bool isScheduled() const { return m_nextRun.isValid(); }
    int interval() const { return m_interval; }
    // Whole minutes left until the next run, rounded up; -1 without a schedule.
    int minutesToNextRun() const;
    QTimer &pollTimer() { return m_poll; }

    bool isRunning() const { return m_inRun; }
    // Running state of the buttons: "Один раз" and "Начать" off, "Остановить" on.
    bool buttonsRunning() const { return m_buttonsRunning; }
    // The last progress the run in progress reported (empty between runs).
    QString progressText() const { return m_progressText; }
    int progressDone() const { return m_progressDone; }
    int progressTotal() const { return m_progressTotal; }

    // Window commands; each returns at once, the run goes on by itself.
    void Show(bool autoStart);
    void RunOnce();
    void Start();
    void Stop();
    // The timer fired: one run.
    void TimerTick();
    // Starts the run when the schedule is due (what the poll timer does).
    void PollSchedule();

    // Starts one run, logged; its error goes no further than the log. A call while
    // a run is in progress does nothing.
    void RunJiraExchangeLogged();
    void LogExchange(const QString &text);
    // Asks the run in progress to end before its next call.
    void Cancel();
    // Blocks until the run in progress has ended (it is asked to stop first). For
    // the program's exit; the queued end of the run is still delivered.
    void StopAndWait();

signals:
    void lineLogged(const QString &line);
    void buttonsChanged(bool running);
    void runningChanged(bool running);
    void progressChanged(const QString &text, int done, int total);
    void scheduleChanged();
    void runFinished(bool ok);

private:
    struct Run;

    void setButtonsRunning(bool running);
    void schedule(int interval);
    void clearSchedule();
    void runEnded();
    void finishRun(bool ok, const QString &error);
    void logLine(const QString &line);
    void appendToFile(const QString &line);
    static QString StampLine(const QString &text);
    static void Work(Run &run, JiraExchangeRunner *runner);
    static std::shared_ptr<JiraService> DefaultService(const JiraSettings &settings);

    TDM &m_dm;
    JiraSettings m_settings;
    ServiceFactory m_factory;
    QString m_logFile;
    QTimer m_poll;
    QDateTime m_nextRun;
    int m_interval = FirstInterval;
    QThread *m_thread = nullptr;
    std::shared_ptr<Run> m_run;
    bool m_inRun = false;
    // The schedule is set again when the run ends ("Начать", or a run the schedule started).
    bool m_scheduleAfterRun = false;
    // "Один раз": the buttons go back to idle when the run ends.
    bool m_idleAfterRun = false;
    bool m_buttonsRunning = false;
    QString m_progressText;
    int m_progressDone = 0;
    int m_progressTotal = 0;
};
