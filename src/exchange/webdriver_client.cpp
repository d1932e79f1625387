#include "exchange/webdriver_client.h"

#include "data/velmora_exception.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

WebDriverClient::WebDriverClient() = default;

WebDriverClient::~WebDriverClient()
{
    try {
        quit();
    } catch (...) {
    }
}

QString WebDriverClient::elementKey()
{
    return QStringLiteral("element-6066-11e4-a52e-4f735466cecf");
}

void WebDriverClient::start(const QString &driverPath, const QString &browserPath, bool visible, int timeoutMs)
{
    m_timeoutMs = timeoutMs;
    const QString driver = driverPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("chromedriver")) : driverPath;
    if (driver.isEmpty())
        throw VelmoraError(QStringLiteral("Не найден chromedriver: установите пакет chromium-driver или укажите путь к нему в настройках"));

    // A free port: asked of the system, then given to the driver.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    m_driver.setProgram(driver);
    m_driver.setArguments({QStringLiteral("--port=%1").arg(port)});
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    m_driver.start();
    if (!m_driver.waitForStarted(timeoutMs))
        throw VelmoraError(QStringLiteral("Не удалось запустить ") + driver + QStringLiteral(": ") + m_driver.errorString());
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        try {
            if (request("GET", QStringLiteral("/status"), {}, 2000).toObject().value(QStringLiteral("ready")).toBool())
                break;
        } catch (const VelmoraError &) {
        }
        if (deadline.hasExpired() || m_driver.state() != QProcess::Running) {
            const QString output = QString::fromLocal8Bit(m_driver.readAll()).trimmed();
            m_driver.kill();
            m_driver.waitForFinished(2000);
            throw VelmoraError(QStringLiteral("chromedriver не ответил: ") + output);
        }
        QThread::msleep(100);
    }

    QJsonArray args{QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--disable-dev-shm-usage"), QStringLiteral("--no-first-run")};
    if (!visible)
        args.append(QStringLiteral("--headless=new"));
    QJsonObject chrome{{QStringLiteral("args"), args}};
    if (!browserPath.isEmpty())
        chrome.insert(QStringLiteral("binary"), browserPath);
    const QJsonObject caps{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                           {QStringLiteral("pageLoadStrategy"), QStringLiteral("normal")},
                           {QStringLiteral("goog:chromeOptions"), chrome}};
    const QJsonObject body{{QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("alwaysMatch"), caps}}}};
    const QJsonValue v = request("POST", QStringLiteral("/session"), body, timeoutMs);
    m_session = v.toObject().value(QStringLiteral("sessionId")).toString();
    if (m_session.isEmpty())
        throw VelmoraError(QStringLiteral("chromedriver не открыл сеанс браузера"));
}

void WebDriverClient::quit()
{
    if (!m_session.isEmpty()) {
        const QString session = m_session;
        m_session.clear();
        try {
            request("DELETE", QStringLiteral("/session/") + session, {}, 10000);
        } catch (const VelmoraError &) {
        }
    }
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        if (!m_driver.waitForFinished(3000)) {
            m_driver.kill();
            m_driver.waitForFinished(3000);
        }
    }
}

QJsonValue WebDriverClient::call(const QByteArray &method, const QString &path, const QJsonValue &body)
{
    if (m_session.isEmpty())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    return request(method, QStringLiteral("/session/") + m_session + path, body, m_timeoutMs);
}

QJsonValue WebDriverClient::execute(const QString &script, const QJsonArray &args)
{
    return call("POST", QStringLiteral("/execute/sync"),
                QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), args}});
}

QJsonValue WebDriverClient::request(const QByteArray &method, const QString &path, const QJsonValue &body, int timeoutMs)
{
    QNetworkRequest req(QUrl(m_base + path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    req.setTransferTimeout(timeoutMs);
    QByteArray payload;
    if (method == "POST")
        payload = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact) : QByteArrayLiteral("{}");
    QNetworkReply *reply = m_net.sendCustomRequest(req, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->readAll();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    const QJsonValue value = QJsonDocument::fromJson(answer).object().value(QStringLiteral("value"));
    const QString driverError = value.toObject().value(QStringLiteral("error")).toString();
    if (!driverError.isEmpty())
        throw VelmoraError(QStringLiteral("WebDriver ") + path.section(QLatin1Char('/'), 3) + QStringLiteral(": ")
                           + driverError + QStringLiteral(": ")
                           + value.toObject().value(QStringLiteral("message")).toString().section(QLatin1Char('\n'), 0, 0));
    if (error != QNetworkReply::NoError)
        throw VelmoraError(QStringLiteral("WebDriver: ") + errorText);
    return value;
}
