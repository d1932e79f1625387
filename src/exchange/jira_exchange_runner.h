#pragma once

#include "exchange/jira_service.h"
#include "exchange/jira_settings.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class TDM;

// What the exchange window does, without the window: one logged run at a time,
// the timer that repeats it and its intervals, the time-stamped log (also kept in
// a rotating file in the user's cache folder), the button states.
class JiraExchangeRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstInterval = 1800000;
    static constexpr int IntervalAfterSuccess = 3600000;
    static constexpr int IntervalAfterFailure = 600000;
    static constexpr qint64 LogFileLimit = 1024 * 1024;

    using ServiceFactory = std::function<std::shared_ptr<JiraService>(const JiraSettings &)>;

    explicit JiraExchangeRunner(TDM &dm, QObject *parent = nullptr);

    // By default the binding of the settings; tests put their own.
    void setServiceFactory(ServiceFactory factory) { m_factory = std::move(factory); }
    void setSettings(const JiraSettings &settings) { m_settings = settings; }
    const JiraSettings &settings() const { return m_settings; }
    // An empty path keeps the log in the window only.
    void setLogFile(const QString &path) { m_logFile = path; }
    QString logFile() const { return m_logFile; }
    static QString DefaultLogFile();

    QTimer &timer() { return m_timer; }
    bool isRunning() const { return m_inRun; }
    // Running state of the buttons: "Один раз" and "Начать" off, "Остановить" on.
    bool buttonsRunning() const { return m_buttonsRunning; }

    // Window commands
    void Show(bool autoStart);
    void RunOnce();
    void Start();
    void Stop();
    void TimerTick();

    // One run, logged; an error goes no further than the log. A call while a run
    // is in progress does nothing.
    void RunJiraExchangeLogged();
    void LogExchange(const QString &text);
    // Asks the run in progress to end before its next call.
    void Cancel() { m_cancel = true; }

signals:
    void lineLogged(const QString &line);
    void buttonsChanged(bool running);
    void runningChanged(bool running);

private:
    void setButtonsRunning(bool running);
    void appendToFile(const QString &line);
    static std::shared_ptr<JiraService> DefaultService(const JiraSettings &settings);

    TDM &m_dm;
    JiraSettings m_settings;
    ServiceFactory m_factory;
    QString m_logFile;
    QTimer m_timer;
    bool m_inRun = false;
    bool m_cancel = false;
    bool m_buttonsRunning = false;
};
