#pragma once

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>

// A W3C WebDriver session with a chromedriver the client starts itself on a free
// local port. Every call waits in a local event loop (the program's timers and a
// test's local server keep running) and has a time limit; a missing driver, a
// driver that does not come up and every error answer are VelmoraErrors.
class WebDriverClient
{
public:
    WebDriverClient();
    ~WebDriverClient();

    // The driver program: the one given, else "chromedriver" on the PATH. The
    // browser program: the one given, else what the driver finds by itself.
    void start(const QString &driverPath, const QString &browserPath, bool visible, int timeoutMs);
    void quit();
    bool isOpen() const { return !m_session.isEmpty(); }

    // One command on the session; returns the answer's "value".
    QJsonValue call(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue());
    QJsonValue execute(const QString &script, const QJsonArray &args);

    static QString elementKey(); // the W3C name of an element reference in JSON

private:
    QJsonValue request(const QByteArray &method, const QString &path, const QJsonValue &body, int timeoutMs);

    QNetworkAccessManager m_net;
    QProcess m_driver;
    QString m_base;
    QString m_session;
    int m_timeoutMs = 60000;
};
