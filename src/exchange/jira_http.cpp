#include "exchange/jira_http.h"

#include "exchange/jira_error.h"

#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

namespace {

// A request body that can be read through once only. Qt resends a request on its
// own when the connection closes before any answer arrived, rewinding the body
// first; refusing the rewind turns that resend into an error the caller sees
// (QNetworkReply::ContentReSendError) instead of a second issue or comment.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data, QObject *parent) : QIODevice(parent), m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override
    {
        if (pos < m_furthest || pos > m_data.size())
            return false;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 from = pos();
        const qint64 n = qMin(maxSize, qint64(m_data.size()) - from);
        if (n <= 0)
            return n == 0 ? 0 : -1;
        memcpy(data, m_data.constData() + from, size_t(n));
        m_furthest = qMax(m_furthest, from + n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_furthest = 0;
};

} // namespace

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
                               const QByteArray &body, Resend resend)
{
    if (!url.isValid())
        throw JiraError(call + QStringLiteral(": неверный адрес ") + url.toString());
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(m_ssl);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(m_timeoutMs);
    const bool once = resend == Never || (resend == ByVerb && verb == "POST");
    QNetworkReply *reply = nullptr;
    if (once) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *device = new OneShotBody(body, nullptr);
        reply = m_nam.sendCustomRequest(request, verb, device);
        device->setParent(reply);
    } else {
        reply = m_nam.sendCustomRequest(request, verb, body);
    }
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
    if (error == QNetworkReply::ContentReSendError && once)
        throw JiraError(call + QStringLiteral(": связь с JIRA прервалась до ответа; запрос не повторён, "
                                              "потому что сервер мог его уже выполнить"));
    // Nothing here aborts a reply: a cancelled one is the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError)
        throw JiraError(call + QStringLiteral(": JIRA не ответила за %1 с (настройка jira/timeout_ms)")
                                   .arg(QString::number(m_timeoutMs / 1000.0, 'g', 3)));
    // Errors below the content range are the link's own: after a status line has
    // arrived they mean the answer was cut short, and what did come is not the answer.
    if (error != QNetworkReply::NoError && (r.status == 0 || error < QNetworkReply::ContentAccessDenied))
        throw JiraError(call + QStringLiteral(": ошибка связи с JIRA: ")
                        + (r.status ? QStringLiteral("ответ оборван: ") : QString()) + errorText);
    return r;
}
