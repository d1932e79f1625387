// How requests reach the JIRA server when the link fails: a request that changes
// something is never sent twice by the network layer on its own (the server may
// already have acted on it), while a read may be tried again.

#include "fake_http_server.h"
#include "test_certificates.h"

#include "exchange/jira_error.h"
#include "exchange/jira_http.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestJiraHttp : public QObject
{
    Q_OBJECT
private slots:
    void droppedLink_data();
    void droppedLink();
    void troubledAnswer_data();
    void troubledAnswer();
    void bodyArrivesWhole_data();
    void bodyArrivesWhole();
};

namespace {

struct Server
{
    QTemporaryDir dir;
    std::unique_ptr<FakeHttpServer> http;
    JiraSettings settings;

    explicit Server(bool tls)
    {
        if (tls)
            settings.caCertificateFile = WriteTestPem(dir.path());
        http = std::make_unique<FakeHttpServer>(tls ? TestServerTls() : QSslConfiguration());
        settings.serverUrl = http->url();
        settings.timeoutMs = 5000;
    }
};

} // namespace

void TestJiraHttp::droppedLink_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("resend"); // JiraHttp::Resend
    QTest::addColumn<int>("drops");  // how many answers in a row are lost
    QTest::addColumn<int>("requests"); // how many reached the server
    QTest::addColumn<bool>("answered");
    for (const bool tls : {false, true}) {
        const QByteArray scheme = tls ? "https, " : "http, ";
        // The server acted on the first one: a second would make a second issue or comment.
        QTest::newRow(scheme + "POST dropped once") << tls << QByteArray("POST") << int(JiraHttp::ByVerb) << 1 << 1 << false;
        QTest::newRow(scheme + "SOAP change dropped once")
            << tls << QByteArray("POST") << int(JiraHttp::Never) << 1 << 1 << false;
        // Reading again changes nothing on the server, and saves the run.
        QTest::newRow(scheme + "GET dropped once") << tls << QByteArray("GET") << int(JiraHttp::ByVerb) << 1 << 2 << true;
        QTest::newRow(scheme + "SOAP read dropped once")
            << tls << QByteArray("POST") << int(JiraHttp::Allowed) << 1 << 2 << true;
        QTest::newRow(scheme + "POST answered") << tls << QByteArray("POST") << int(JiraHttp::ByVerb) << 0 << 1 << true;
    }
}

void TestJiraHttp::droppedLink()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, verb);
    QFETCH(int, resend);
    QFETCH(int, drops);
    QFETCH(int, requests);
    QFETCH(bool, answered);
    Server server(tls);
    int left = drops;
    server.http->handler = [&left](const FakeHttpServer::Request &) {
        FakeHttpServer::Response r{200, "application/json", "{\"id\":\"10001\"}", false};
        r.drop = left-- > 0;
        return r;
    };
    JiraHttp http(server.settings);
    const QByteArray body = verb == "GET" ? QByteArray() : QByteArray("{\"fields\":{\"summary\":\"x\"}}");
    try {
        const JiraHttp::Reply reply = http.send(QStringLiteral("createIssue"), verb, http.url(QStringLiteral("/rest/api/2/issue")),
                                                {{"Content-Type", "application/json"}}, body, JiraHttp::Resend(resend));
        QVERIFY2(answered, "the lost answer was not reported");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("{\"id\":\"10001\"}"));
    } catch (const JiraError &e) {
        QVERIFY2(!answered, qPrintable(e.message()));
        QVERIFY2(e.message().startsWith(QStringLiteral("createIssue: связь с JIRA прервалась до ответа")), qPrintable(e.message()));
    }
    QCOMPARE(server.http->requests.size(), requests);
    for (const FakeHttpServer::Request &r : std::as_const(server.http->requests))
        QCOMPARE(r.body, body);
}

void TestJiraHttp::troubledAnswer_data()
{
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("error"); // the start of the message; empty: answered
    QTest::newRow("cut short") << true << 0 << "getIssue: ошибка связи с JIRA: ответ оборван: ";
    QTest::newRow("later than the limit") << false << 1500 << "getIssue: JIRA не ответила за 0.3 с";
    QTest::newRow("slow but in time") << false << 100 << "";
}

// What came before the link broke is not the answer, and a call that took too long
// says so rather than that it was "cancelled".
void TestJiraHttp::troubledAnswer()
{
    QFETCH(bool, truncate);
    QFETCH(int, delayMs);
    QFETCH(QString, error);
    Server server(true);
    server.settings.timeoutMs = 300;
    server.http->handler = [&](const FakeHttpServer::Request &) {
        FakeHttpServer::Response r{200, "application/json", "{\"key\":\"WKP-1\",\"fields\":{}}", false};
        r.truncate = truncate;
        r.delayMs = delayMs;
        return r;
    };
    JiraHttp http(server.settings);
    try {
        const JiraHttp::Reply reply = http.send(QStringLiteral("getIssue"), "GET", http.url(QStringLiteral("/rest/api/2/issue/WKP-1")), {});
        QVERIFY2(error.isEmpty(), "the trouble was not reported");
        QCOMPARE(reply.body, QByteArray("{\"key\":\"WKP-1\",\"fields\":{}}"));
    } catch (const JiraError &e) {
        QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
    }
}

void TestJiraHttp::bodyArrivesWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("5 MB") << 5 * 1024 * 1024;
}

// The body goes out through the device that refuses a second pass; every byte must
// still arrive once, in order.
void TestJiraHttp::bodyArrivesWhole()
{
    QFETCH(int, size);
    Server server(true);
    server.http->handler = [](const FakeHttpServer::Request &r) {
        return FakeHttpServer::Response{200, "text/plain", QByteArray::number(r.body.size()), false};
    };
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char(i * 7 + i / 251);
    JiraHttp http(server.settings);
    const JiraHttp::Reply reply =
        http.send(QStringLiteral("addAttachmentsToIssue"), "POST", http.url(QStringLiteral("/x")), {}, body);
    QCOMPARE(reply.body, QByteArray::number(size));
    QCOMPARE(server.http->requests.size(), 1);
    QVERIFY(server.http->requests[0].body == body);
}

QTEST_GUILESS_MAIN(TestJiraHttp)
#include "tst_jira_http.moc"
