#pragma once

// A one-thread HTTP server on 127.0.0.1 for the binding tests: it reads each
// request whole, records it and answers with what the test's handler returns
// (bodies written by hand in the test). The client's event loop drives it.

#include <QHash>
#include <QList>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

class FakeHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
        bool drop = false; // close the link without answering
        QByteArray extraHeaders; // whole header lines, each ending in CRLF
        // Answer (or drop) this late; a timer sends it, so the client's event loop,
        // which also drives this server, keeps running meanwhile.
        int delayMs = 0;
        // Send the head and half the body, then close the link: an answer cut short.
        // (A link closed before any byte of the answer makes Qt's HTTP client send
        // the request again unless the client forbids it, as ours does for changes.)
        bool truncate = false;
    };

    std::function<Response(const Request &)> handler;
    QList<Request> requests;

    // With a TLS configuration (certificate and key) the server speaks HTTPS.
    explicit FakeHttpServer(const QSslConfiguration &tls = QSslConfiguration())
        : m_tls(!tls.localCertificate().isNull())
    {
        if (m_tls) {
            auto *ssl = new QSslServer(this);
            ssl->setSslConfiguration(tls);
            m_server = ssl;
        } else {
            m_server = new QTcpServer(this);
        }
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server->listen(QHostAddress::LocalHost);
    }

    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_server->serverPort());
    }

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("content-length").toLongLong();
        if (buf.size() < end + 4 + length)
            return;
        r.body = buf.mid(end + 4, length);
        buf.remove(0, end + 4 + length);
        requests.append(r);
        const Response answer = handler ? handler(r) : Response{404, "text/plain", "no handler"};
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, s, [s, answer] { write(s, answer); }); // s as context: no answer to a closed link
        else
            write(s, answer);
    }

    static void write(QTcpSocket *s, const Response &answer)
    {
        if (answer.drop) {
            s->abort();
            return;
        }
        const QByteArray body = answer.truncate ? answer.body.left(answer.body.size() / 2) : answer.body;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType
            + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n" + answer.extraHeaders + "\r\n" + body;
        s->write(out);
        if (answer.truncate) {
            s->disconnectFromHost(); // after what was written has gone out
            return;
        }
        s->flush();
    }

    bool m_tls;
    QTcpServer *m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
