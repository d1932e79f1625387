// Whole exchange runs through a real binding over HTTPS to the stateful fake JIRA:
// the bug is created, handed over and commented, a JIRA comment comes back, a
// second run sends nothing, and an issue whose answer was lost is adopted.

#include "exchange_fixture.h"

#include <QtTest>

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
    bool dropNextCreate = false;

    WireFixture()
    {
        link().rewrite = [this](const QString &call, FakeHttpServer::Response &answer) {
            // The server made the issue, but a gateway in between lost its answer.
            if (dropNextCreate && call == QLatin1String("createIssue")) {
                dropNextCreate = false;
                answer = {504, "text/html", "<html>Gateway Timeout</html>", false};
            }
        };
        settings.timeoutMs = 5000;
        settings.bugIdFieldId = QStringLiteral("customfield_10030");
    }

    QString runOverWire() { return run(); }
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
    x.binding = binding == JiraSettings::Rest ? QStringLiteral("rest") : QStringLiteral("soap");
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
    x.link().server->requests.clear();
    x.link().clearCounts();
    x.jira.calls.clear();
    QCOMPARE(x.runOverWire(), QString());
    // The REST search carries each issue's comments; SOAP has no such batch.
    QCOMPARE(x.link().requests(QStringLiteral("getComments")), binding == JiraSettings::Rest ? 0 : 2);
    for (const FakeHttpServer::Request &r : std::as_const(x.link().server->requests))
        if (binding == JiraSettings::Rest)
            QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(x.jira.count(QStringLiteral("createIssue")), 0);
    QCOMPARE(x.jira.count(QStringLiteral("addComment")), 0);
    QCOMPARE(x.jira.count(QStringLiteral("progressWorkflowAction")), 0);
    QCOMPARE(x.jira.issues.size(), 2);
    QCOMPARE(x.value(QStringLiteral("select count(*) from bug_events")).toInt(), events);

    // A search that cuts the comments short: those issues' comments are read on their own.
    x.link().searchComments = 0;
    x.link().clearCounts();
    QCOMPARE(x.runOverWire(), QString());
    QCOMPARE(x.link().requests(QStringLiteral("getComments")), 2);
    QCOMPARE(x.value(QStringLiteral("select count(*) from bug_events")).toInt(), events);
}

QTEST_GUILESS_MAIN(TestJiraEndToEnd)
#include "tst_jira_end_to_end.moc"
