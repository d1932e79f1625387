#include "exchange/jira_http.h"

#include "exchange/jira_error.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

JiraHttp::JiraHttp(const JiraSettings &settings)
    : m_ssl(QSslConfiguration::defaultConfiguration()), m_base(settings.serverUrl), m_timeoutMs(settings.timeoutMs)
{
    while (m_base.endsWith(QLatin1Char('/')))
        m_base.chop(1);
    if (m_base.isEmpty())
        throw JiraError(QStringLiteral("Не задан адрес сервера JIRA (настройка jira/server_url)"));
    if (!settings.caCertificateFile.isEmpty()) {
        QFile file(settings.caCertificateFile);
        if (!file.open(QIODevice::ReadOnly))
            throw JiraError(QStringLiteral("Не удалось прочитать сертификат сервера JIRA ") + settings.caCertificateFile
                            + QStringLiteral(": ") + file.errorString());
        const QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (certs.isEmpty())
            throw JiraError(QStringLiteral("В файле ") + settings.caCertificateFile
                            + QStringLiteral(" нет сертификата в формате PEM"));
        m_ssl.addCaCertificates(certs);
    }
    m_ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QUrl JiraHttp::url(const QString &path) const
{
    return QUrl(m_base + path);
}

JiraHttp::Reply JiraHttp::send(const QString &call, const QByteArray &verb, const QUrl &url, const Headers &headers,
                               const QByteArray &body)
{
    if (!url.isValid())
        throw JiraError(call + QStringLiteral(": неверный адрес ") + url.toString());
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(m_ssl);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // An HTTP error status still carries the server's answer; anything else never
    // reached the server or never came back.
    if (error != QNetworkReply::NoError && r.status == 0)
        throw JiraError(call + QStringLiteral(": ошибка связи с JIRA: ") + errorText);
    return r;
}
