#pragma once

#include "exchange/jira_settings.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// One request at a time to the JIRA server, waited for in a local event loop so
// the windows keep painting. TLS is verified against the system's CAs plus the
// certificate named in the settings; nothing ever ignores an SSL error.
class JiraHttp
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // Whether the network layer may send the request again by itself when the link
    // breaks before the answer (it does so silently). A request that changes
    // something on the server must not go twice: the server may have acted on the
    // first. ByVerb refuses it for POST only; SOAP, which posts its reads too,
    // says per call.
    enum Resend { ByVerb, Allowed, Never };

    explicit JiraHttp(const JiraSettings &settings);

    // Throws JiraError naming the call on a transport error or a timeout; HTTP error
    // statuses come back as replies for the binding to read.
    Reply send(const QString &call, const QByteArray &verb, const QUrl &url, const Headers &headers,
               const QByteArray &body = {}, Resend resend = ByVerb);

    QUrl url(const QString &path) const;

private:
    QNetworkAccessManager m_nam;
    QSslConfiguration m_ssl;
    QString m_base;
    int m_timeoutMs;
};
