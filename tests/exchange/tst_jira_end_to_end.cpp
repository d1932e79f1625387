// Whole exchange runs through a real binding over HTTPS to the stateful fake JIRA:
// the bug is created, handed over and commented, a JIRA comment comes back, a
// second run sends nothing, and an issue whose answer was lost is adopted.

#include "exchange_fixture.h"
#include "fake_jira_rest.h"
#include "fake_jira_soap.h"
#include "test_certificates.h"

#include "exchange/jira_rest_service.h"
#include "exchange/jira_soap_service.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestJiraEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void runOverHttps_data();
    void runOverHttps();
};

namespace {

struct WireFixture : ExchangeFixture
{
    QTemporaryDir dir;
    std::unique_ptr<FakeHttpServer> server;
    bool dropNextCreate = false;

    WireFixture()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(kServerCertificate, QSsl::Pem));
        tls.setPrivateKey(QSslKey(kServerKey, QSsl::Rsa, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server = std::make_unique<FakeHttpServer>(tls);
        server->handler = [this](const FakeHttpServer::Request &r) {
            const bool rest = r.path.startsWith("/rest/");
            FakeHttpServer::Response answer = rest ? FakeJiraRest(jira, r) : FakeJiraSoap(jira, r);
            const bool create = rest ? r.method == "POST" && r.path == "/rest/api/2/issue"
                                     : fakesoap::Operation(r.body).name == QLatin1String("createIssue");
            // The server made the issue, but a gateway in between lost its answer.
            if (dropNextCreate && create) {
                dropNextCreate = false;
                answer = {504, "text/html", "<html>Gateway Timeout</html>", false};
            }
            return answer;
        };
        const QString ca = dir.filePath(QStringLiteral("ca.pem"));
        QFile f(ca);
        if (f.open(QIODevice::WriteOnly))
            f.write(kServerCertificate);
        settings.serverUrl = server->url() + QLatin1Char('/');
        settings.caCertificateFile = ca;
        settings.timeoutMs = 5000;
        settings.bugIdFieldId = QStringLiteral("customfield_10030");
    }

    QString runOverWire()
    {
        std::unique_ptr<JiraService> service;
        if (settings.binding == JiraSettings::Rest)
            service = std::make_unique<JiraRestService>(settings);
        else
            service = std::make_unique<JiraSoapService>(settings);
        JiraExchange x(db.dm(), *service, settings, [this](const QString &t) { log << t; });
        x.setPassword(QStringLiteral("secret"));
        try {
            x.RunJiraExchange();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

} // namespace

void TestJiraEndToEnd::runOverHttps_data()
{
    QTest::addColumn<int>("binding");
    QTest::addColumn<bool>("loseCreateAnswer");
    QTest::newRow("rest") << int(JiraSettings::Rest) << false;
    QTest::newRow("rest, answer of createIssue lost") << int(JiraSettings::Rest) << true;
    QTest::newRow("soap") << int(JiraSettings::Soap) << false;
    QTest::newRow("soap, answer of createIssue lost") << int(JiraSettings::Soap) << true;
}

void TestJiraEndToEnd::runOverHttps()
{
    QFETCH(int, binding);
    QFETCH(bool, loseCreateAnswer);
    WireFixture x;
    x.settings.binding = JiraSettings::Binding(binding);
    const QString linkedKey = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int linked = x.linkedBug(linkedKey, QStringLiteral("Передан"));
    x.jira.addJiraComment(linkedKey, QStringLiteral("sidorov"), QStringLiteral("It's fixed 😀\nline 2"));
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Окно не открывается"), QStringLiteral("Передан"), 0, {},
                                  QStringLiteral("Посмотрите"));
    x.dropNextCreate = loseCreateAnswer;

    const QString first = x.runOverWire();
    if (loseCreateAnswer) {
        QVERIFY2(first.startsWith(QStringLiteral("Ошибка заливки %1 createIssue").arg(bug)), qPrintable(first));
        QVERIFY(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).isNull());
        QCOMPARE(x.runOverWire(), QString());
    } else {
        QCOMPARE(first, QString());
    }

    QCOMPARE(x.jira.loggedUser, QStringLiteral("exchange"));
    QCOMPARE(x.jira.loggedPassword, QStringLiteral("secret"));
    QCOMPARE(x.jira.issues.size(), 2);
    const QString key = QStringLiteral("WKP-2");
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).toString(), key);
    const FakeJira::Issue &issue = x.jira.issue(key);
    QCOMPARE(issue.data.summary, QStringLiteral("Окно не открывается"));
    QCOMPARE(x.jira.statusName(issue.data.status), QStringLiteral("Передан в ПЛВ"));
    QCOMPARE(issue.comments.size(), 1);
    QCOMPARE(issue.comments[0].body, QStringLiteral("petrov: Посмотрите"));
    QCOMPARE(x.valueFmt(QStringLiteral("select description from bug_events where bug_id = %d and ReplicationState = 'I'"), linked)
                 .toString(),
             QStringLiteral("It's fixed 😀\nline 2"));

    // Nothing changed on either side: the next run only reads.
    const int events = x.value(QStringLiteral("select count(*) from bug_events")).toInt();
    x.server->requests.clear();
    x.jira.calls.clear();
    QCOMPARE(x.runOverWire(), QString());
    for (const FakeHttpServer::Request &r : std::as_const(x.server->requests))
        if (binding == JiraSettings::Rest)
            QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(x.jira.count(QStringLiteral("createIssue")), 0);
    QCOMPARE(x.jira.count(QStringLiteral("addComment")), 0);
    QCOMPARE(x.jira.count(QStringLiteral("progressWorkflowAction")), 0);
    QCOMPARE(x.jira.issues.size(), 2);
    QCOMPARE(x.value(QStringLiteral("select count(*) from bug_events")).toInt(), events);
}

QTEST_GUILESS_MAIN(TestJiraEndToEnd)
#include "tst_jira_end_to_end.moc"
