#include "exchange/jira_exchange_runner.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "exchange/browser_upload.h"
#include "exchange/html_wrapper.h"
#include "exchange/jira_error.h"
#include "exchange/jira_exchange.h"
#include "exchange/jira_password.h"
#include "exchange/jira_rest_service.h"
#include "exchange/jira_soap_service.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

JiraExchangeRunner::JiraExchangeRunner(TDM &dm, QObject *parent)
    : QObject(parent), m_dm(dm), m_settings(JiraSettings::Load()), m_factory(&JiraExchangeRunner::DefaultService)
{
    m_timer.setInterval(FirstInterval);
    connect(&m_timer, &QTimer::timeout, this, &JiraExchangeRunner::TimerTick);
}

QString JiraExchangeRunner::DefaultLogFile()
{
    return UserCacheDir() + QStringLiteral("/jira_exchange.log");
}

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

void JiraExchangeRunner::Show(bool autoStart)
{
    if (!autoStart)
        return;
    setButtonsRunning(true);
    m_timer.start();
}

void JiraExchangeRunner::RunOnce()
{
    setButtonsRunning(true);
    m_timer.stop();
    RunJiraExchangeLogged();
    setButtonsRunning(false);
}

void JiraExchangeRunner::Start()
{
    setButtonsRunning(true);
    RunJiraExchangeLogged();
    // "Остановить" may have been pressed while the first run was going on.
    if (m_buttonsRunning)
        m_timer.start();
}

void JiraExchangeRunner::Stop()
{
    setButtonsRunning(false);
    m_timer.stop();
    if (m_inRun)
        m_cancel = true;
}

void JiraExchangeRunner::TimerTick()
{
    RunJiraExchangeLogged();
}

void JiraExchangeRunner::RunJiraExchangeLogged()
{
    if (m_inRun)
        return;
    // The network waits let the event loop run; the timer must not start a second run meanwhile.
    const bool timerWasOn = m_timer.isActive();
    m_timer.stop();
    m_inRun = true;
    m_cancel = false;
    emit runningChanged(true);
    LogExchange(QStringLiteral("Начало экспорта "));
    try {
        std::shared_ptr<JiraService> service = m_factory(m_settings);
        JiraExchange exchange(m_dm, *service, m_settings, [this](const QString &text) { LogExchange(text); });
        exchange.setPassword(JiraPassword::Get(m_dm));
        exchange.setCancelCheck([this] { return m_cancel; });
        // Files too large for SOAP go through JIRA's attachment page when its address is set;
        // one browser serves the whole run and is closed with it, whatever happens.
        const QString pageTemplate = m_dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("JIRA_URL"));
        THTMLWrapper::instance().setDriverPath(m_settings.browserDriver);
        THTMLWrapper::instance().setBrowserPath(m_settings.browserProgram);
        BrowserUpload upload(THTMLWrapper::instance(), pageTemplate);
        if (!pageTemplate.isEmpty())
            exchange.setBrowserUpload([&upload](const QString &path, const QString &id) { upload.UploadThroughBrowser(path, id); });
        const auto closeBrowser = qScopeGuard([] { THTMLWrapper::instance().CloseBrowser(); });
        try {
            exchange.RunJiraExchange();
        } catch (const JiraError &e) {
            // A refused login must not keep a mistyped password for the session.
            if (e.message().startsWith(QStringLiteral("login:")))
                JiraPassword::Forget(m_dm);
            throw;
        }
        LogExchange(QStringLiteral("Конец экспорта "));
        m_timer.setInterval(IntervalAfterSuccess);
    } catch (const std::exception &e) {
        LogExchange(QString::fromUtf8(e.what()));
        m_timer.setInterval(IntervalAfterFailure);
    }
    m_inRun = false;
    emit runningChanged(false);
    if (timerWasOn && m_buttonsRunning)
        m_timer.start();
}

void JiraExchangeRunner::LogExchange(const QString &text)
{
    const QDateTime now = Clock::now();
    const QString line = now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')
        + now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
    emit lineLogged(line);
    appendToFile(line);
}

void JiraExchangeRunner::appendToFile(const QString &line)
{
    if (m_logFile.isEmpty())
        return;
    QFile file(m_logFile);
    if (file.exists() && file.size() > LogFileLimit) {
        const QString old = m_logFile + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(m_logFile, old);
    }
    QDir().mkpath(QFileInfo(m_logFile).absolutePath());
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}
