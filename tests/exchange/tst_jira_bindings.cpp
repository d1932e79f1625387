// The SOAP and REST bindings against a local HTTP server answering with bodies
// written by hand in the style of JIRA's own answers: what goes on the wire, what
// is read back, and that faults, broken links and malformed answers become errors
// naming the call, never a crash.

#include "fake_http_server.h"
#include "test_certificates.h"
#include "tst_jira_bindings.h"

#include "exchange/jira_error.h"
#include "exchange/jira_rest_service.h"
#include "exchange/jira_soap_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

using Response = FakeHttpServer::Response;

// Wraps an operation fragment in a SOAP 1.1 envelope that declares only the soapenv, xsd and xsi
// prefixes. The fragment is pasted in unescaped, so it must be well-formed and declare soapenc and
// its own bean prefixes itself, as the constants below do.
QByteArray SoapAnswer(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           " <soapenv:Body>\n"
        + inner + "\n </soapenv:Body>\n</soapenv:Envelope>\n";
}

// Two statuses are passed by reference. The array lists href #id0 before #id1, but the multiRef
// elements appear in the reverse order, and one description carries an escaped ampersand.
const QByteArray kStatuses = SoapAnswer(R"(
  <ns1:getStatusesResponse soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns1="http://soap.rpc.jira.atlassian.com">
   <getStatusesReturn soapenc:arrayType="ns2:RemoteStatus[2]" xsi:type="soapenc:Array" xmlns:ns2="http://beans.soap.rpc.jira.atlassian.com" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/">
    <getStatusesReturn href="#id0"/>
    <getStatusesReturn href="#id1"/>
   </getStatusesReturn>
  </ns1:getStatusesResponse>
  <multiRef id="id1" soapenc:root="0" soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xsi:type="ns3:RemoteStatus" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns3="http://beans.soap.rpc.jira.atlassian.com">
   <description xsi:type="xsd:string">Передано партнёру</description>
   <icon xsi:type="xsd:string">http://jira/images/icons/status_generic.gif</icon>
   <id xsi:type="xsd:string">10000</id>
   <name xsi:type="xsd:string">Передан в ПЛВ</name>
  </multiRef>
  <multiRef id="id0" soapenc:root="0" soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xsi:type="ns4:RemoteStatus" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns4="http://beans.soap.rpc.jira.atlassian.com">
   <description xsi:type="xsd:string">The issue is open &amp; ready</description>
   <icon xsi:type="xsd:string">http://jira/images/icons/status_open.gif</icon>
   <id xsi:type="xsd:string">1</id>
   <name xsi:type="xsd:string">Open</name>
  </multiRef>)");

// Two issues passed by reference. The first has a nil assignee, one component behind #id2 and no
// custom fields. The second lists its fields in another order, has a nil summary and has two
// custom field values: #id3 with one value and #id4 with an empty array. soapFailures_data edits
// copies of this text by exact substring, so changing it changes those rows.
const QByteArray kIssues = SoapAnswer(R"(
  <ns1:getIssuesFromFilterResponse soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns1="http://soap.rpc.jira.atlassian.com">
   <getIssuesFromFilterReturn soapenc:arrayType="ns2:RemoteIssue[2]" xsi:type="soapenc:Array" xmlns:ns2="http://beans.soap.rpc.jira.atlassian.com" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/">
    <getIssuesFromFilterReturn href="#id0"/>
    <getIssuesFromFilterReturn href="#id1"/>
   </getIssuesFromFilterReturn>
  </ns1:getIssuesFromFilterResponse>
  <multiRef id="id0" soapenc:root="0" xsi:type="ns3:RemoteIssue" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns3="http://beans.soap.rpc.jira.atlassian.com">
   <affectsVersions soapenc:arrayType="ns3:RemoteVersion[0]" xsi:type="soapenc:Array"/>
   <assignee xsi:type="xsd:string" xsi:nil="true"/>
   <components soapenc:arrayType="ns3:RemoteComponent[1]" xsi:type="soapenc:Array"><components href="#id2"/></components>
   <customFieldValues soapenc:arrayType="ns3:RemoteCustomFieldValue[0]" xsi:type="soapenc:Array"/>
   <description xsi:type="xsd:string">Окно &lt;не&gt; открывается</description>
   <id xsi:type="xsd:string">10456</id>
   <key xsi:type="xsd:string">WKP-12</key>
   <status xsi:type="xsd:string">10000</status>
   <summary xsi:type="xsd:string">Окно не открывается</summary>
   <updated xsi:type="xsd:dateTime">2026-03-10T09:00:00.000Z</updated>
  </multiRef>
  <multiRef id="id1" soapenc:root="0" xsi:type="ns4:RemoteIssue" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns4="http://beans.soap.rpc.jira.atlassian.com">
   <id xsi:type="xsd:string">10457</id>
   <key xsi:type="xsd:string">WKP-13</key>
   <customFieldValues soapenc:arrayType="ns4:RemoteCustomFieldValue[2]" xsi:type="soapenc:Array"><customFieldValues href="#id3"/><customFieldValues href="#id4"/></customFieldValues>
   <status xsi:type="xsd:string">1</status>
   <summary xsi:type="xsd:string" xsi:nil="true"/>
   <updated xsi:type="xsd:dateTime">2026-03-11T10:30:00.000Z</updated>
  </multiRef>
  <multiRef id="id2" soapenc:root="0" xsi:type="ns5:RemoteComponent" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns5="http://beans.soap.rpc.jira.atlassian.com">
   <id xsi:type="xsd:string">200</id>
   <name xsi:type="xsd:string">Окна</name>
  </multiRef>
  <multiRef id="id3" soapenc:root="0" xsi:type="ns6:RemoteCustomFieldValue" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns6="http://beans.soap.rpc.jira.atlassian.com">
   <customfieldId xsi:type="xsd:string">customfield_10030</customfieldId>
   <key xsi:type="xsd:string" xsi:nil="true"/>
   <values soapenc:arrayType="xsd:string[1]" xsi:type="soapenc:Array"><values xsi:type="xsd:string">17</values></values>
  </multiRef>
  <multiRef id="id4" soapenc:root="0" xsi:type="ns7:RemoteCustomFieldValue" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns7="http://beans.soap.rpc.jira.atlassian.com">
   <customfieldId xsi:type="xsd:string">customfield_10021</customfieldId>
   <values soapenc:arrayType="xsd:string[0]" xsi:type="soapenc:Array"/>
  </multiRef>)");

// An element tree of a request the client sent, read by Qt's XML reader.
struct Element
{
    // The namespace URI as resolved by the reader, not the prefix written in the request.
    QString ns;
    // The local name, without prefix.
    QString name;
    // All character data directly inside the element, including the whitespace between child
    // elements.
    QString text;
    // Values keep their prefixes, which is why xsi:type is checked only by its ending below.
    QHash<QString, QString> attributes; // "prefix-free name" -> value
    // Children in document order.
    QList<Element> children;
    // Returns the first child with local name n, or null; the pointer refers into children and is
    // valid only while this element is alive and unchanged.
    const Element *child(const QString &n) const
    {
        for (const Element &c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
};

// Must be called with the reader on a start element. It reads the attributes, recurses for each
// child start element, and returns with the reader on this element's end element, so the caller's
// loop carries on after it. On a parse error readNext gives Invalid, the loop stops, and the part
// read so far is returned.
Element ReadElement(QXmlStreamReader &xml)
{
    Element e;
    e.ns = xml.namespaceUri().toString();
    e.name = xml.name().toString();
    for (const QXmlStreamAttribute &a : xml.attributes())
        e.attributes.insert(a.name().toString(), a.value().toString());
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isStartElement())
            e.children.append(ReadElement(xml));
        else if (xml.isCharacters())
            e.text += xml.text();
        else if (xml.isEndElement())
            break;
    }
    return e;
}

// The operation element of a request envelope.
Element Operation(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    // Skips to the first start element whose local name is Body, in any namespace, so the envelope
    // may use any prefix.
    while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Body"))) {
    }
    // The next start element after Body is its first child, which in these RPC requests is the
    // operation element.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
    }
    Element op = ReadElement(xml);
    // A parse error is only logged. The partial element is still returned, so the comparisons that
    // follow show what went wrong.
    if (xml.hasError())
        qWarning() << xml.errorString();
    return op;
}

JiraSettings Settings(const FakeHttpServer &server)
{
    JiraSettings s;
    // The trailing slash makes the server address the base for the services' paths; the requests
    // below arrive at paths such as /rpc/soap/jirasoapservice-v2.
    s.serverUrl = server.url() + QLatin1Char('/');
    s.timeoutMs = 5000;
    return s;
}

QByteArray Json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson() : QJsonDocument(v.toObject()).toJson();
}

// Runs call and returns the JiraError message, or an empty string when nothing is thrown, so the
// tests read an empty result as success. Exceptions of other types are not caught here.
QString ErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const JiraError &e) {
        return e.message();
    }
    return {};
}

// Cuts, flips and repeats parts of a good answer.
QByteArray Mutate(QByteArray good, QRandomGenerator &rng)
{
    switch (rng.bounded(4)) {
    case 0:
        // The length drawn is below the full size, so the answer is always cut short, possibly to
        // nothing.
        return good.left(rng.bounded(good.size()));
    case 1:
        // Overwrites four bytes at random positions with random values; the same position may be
        // hit twice.
        for (int i = 0; i < 4; ++i)
            good[rng.bounded(good.size())] = char(rng.bounded(256));
        return good;
    case 2: {
        const int at = rng.bounded(good.size());
        // Inserts a copy of a random tail at a random point. For example, with size 10, at 3 and a
        // tail from 7, the result is bytes 0–2, then 7–9, then 3–9: thirteen bytes in all.
        return good.left(at) + good.mid(rng.bounded(good.size())) + good.mid(at);
    }
    default: {
        const int at = rng.bounded(good.size());
        // Removes up to 39 bytes at a random point. Near the end, mid returns nothing, so with
        // size 100, at 98 and a draw of 30, only the first 98 bytes remain.
        return good.left(at) + good.mid(at + rng.bounded(40));
    }
    }
}

} // namespace


void TestJiraBindings::soapLoginEnvelope()
{
    FakeHttpServer server;
    // Answers every request with the same login token, whatever was sent.
    server.handler = [](const FakeHttpServer::Request &) {
        return Response{200, "text/xml; charset=utf-8", SoapAnswer(R"(
  <ns1:loginResponse soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns1="http://soap.rpc.jira.atlassian.com">
   <loginReturn xsi:type="xsd:string">Ab3xYz9Q</loginReturn>
  </ns1:loginResponse>)")};
    };
    JiraSoapService soap(Settings(server));
    // The password holds XML markup characters and a quote. It must be escaped on the way out and
    // come back unchanged once the request is parsed.
    QCOMPARE(soap.login(QStringLiteral("exchange"), QStringLiteral("p<a>&'ss")), QStringLiteral("Ab3xYz9Q"));

    // One login must make exactly one POST; that request is then checked piece by piece.
    QCOMPARE(server.requests.size(), 1);
    const FakeHttpServer::Request &r = server.requests[0];
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/rpc/soap/jirasoapservice-v2"));
    // The SOAPAction header only has to be present, its value is not checked, and the body must be
    // sent as text/xml.
    QVERIFY(r.headers.contains("soapaction"));
    QVERIFY(r.headers.value("content-type").startsWith("text/xml"));
    const Element op = Operation(r.body);
    QCOMPARE(op.ns, QStringLiteral("http://soap.rpc.jira.atlassian.com"));
    QCOMPARE(op.name, QStringLiteral("login"));
    // In RPC style the arguments are positional elements, in0 then in1, with nothing else beside
    // them.
    QCOMPARE(op.children.size(), 2);
    QCOMPARE(op.children[0].name, QStringLiteral("in0"));
    QCOMPARE(op.children[0].text, QStringLiteral("exchange"));
    QCOMPARE(op.children[1].name, QStringLiteral("in1"));
    QCOMPARE(op.children[1].text, QStringLiteral("p<a>&'ss"));
}

void TestJiraBindings::soapReadsSharedObjects()
{
    FakeHttpServer server;
    server.handler = [](const FakeHttpServer::Request &r) {
        // Chooses the answer by the request's operation element, so both calls can share one
        // server.
        return Response{200, "text/xml", Operation(r.body).name == QLatin1String("getStatuses") ? kStatuses : kIssues};
    };
    JiraSoapService soap(Settings(server));

    const QList<JiraNamedObject> statuses = soap.getStatuses(QStringLiteral("t"));
    QCOMPARE(statuses.size(), 2);
    // Status 1 comes first even though its multiRef is second in the document: the list follows
    // the order of the hrefs in the array.
    QCOMPARE(statuses[0].id, QStringLiteral("1"));
    QCOMPARE(statuses[0].name, QStringLiteral("Open"));
    // Cyrillic text must arrive intact from the UTF-8 answer.
    QCOMPARE(statuses[1].name, QStringLiteral("Передан в ПЛВ"));

    const QList<JiraIssue> issues = soap.getIssuesFromFilter(QStringLiteral("t"), QStringLiteral("301"));
    QCOMPARE(issues.size(), 2);
    QCOMPARE(issues[0].key, QStringLiteral("WKP-12"));
    QCOMPARE(issues[0].status, QStringLiteral("10000"));
    QCOMPARE(issues[0].summary, QStringLiteral("Окно не открывается"));
    QCOMPARE(issues[0].updated, QStringLiteral("2026-03-10T09:00:00.000Z"));
    QCOMPARE(issues[1].key, QStringLiteral("WKP-13"));
    // The xsi:nil summary reads as an empty string, not as an error.
    QCOMPARE(issues[1].summary, QString());
    QVERIFY(issues[0].customFieldValues.isEmpty());
    QCOMPARE(issues[1].customFieldValues.size(), 2);
    // Custom field values are followed through #id3 and #id4. The first has one value; the second
    // has an empty array, which reads as an empty list.
    QCOMPARE(issues[1].customFieldValues[0].customfieldId, QStringLiteral("customfield_10030"));
    QCOMPARE(issues[1].customFieldValues[0].values, QStringList{QStringLiteral("17")});
    QCOMPARE(issues[1].customFieldValues[1].customfieldId, QStringLiteral("customfield_10021"));
    QVERIFY(issues[1].customFieldValues[1].values.isEmpty());
    // Request 0 was getStatuses, so request 1 is the filter call. value(1) gives an empty element
    // instead of failing when the second argument is absent, and the filter id must be that second
    // argument.
    const Element op = Operation(server.requests[1].body);
    QCOMPARE(op.name, QStringLiteral("getIssuesFromFilter"));
    QCOMPARE(op.children.value(1).text, QStringLiteral("301"));
}

void TestJiraBindings::soapCreateIssueEnvelope()
{
    FakeHttpServer server;
    server.handler = [](const FakeHttpServer::Request &) {
        // The created issue comes back as a reference to a multiRef, in the same way the array
        // items above do.
        return Response{200, "text/xml", SoapAnswer(R"(
  <ns1:createIssueResponse soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns1="http://soap.rpc.jira.atlassian.com">
   <createIssueReturn href="#id0"/>
  </ns1:createIssueResponse>
  <multiRef id="id0" soapenc:root="0" xsi:type="ns2:RemoteIssue" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns2="http://beans.soap.rpc.jira.atlassian.com">
   <id xsi:type="xsd:string">10500</id>
   <key xsi:type="xsd:string">WKP-40</key>
   <status xsi:type="xsd:string">1</status>
  </multiRef>)")};
    };
    JiraSoapService soap(Settings(server));
    JiraIssue issue;
    // Quotes, an ampersand and angle brackets in the summary, plus a newline in the description,
    // test escaping in both directions.
    issue.summary = QStringLiteral("Кнопка \"OK\" & <Отмена>");
    issue.description = QStringLiteral("строка 1\nстрока 2");
    issue.priority = QStringLiteral("4");
    issue.type = QStringLiteral("1");
    issue.status = QStringLiteral("1");
    issue.project = QStringLiteral("WKP");
    // One component and two custom field values, each with a single value; their order must
    // survive into the envelope.
    issue.components = {{QStringLiteral("200"), QStringLiteral("Окна")}};
    issue.customFieldValues = {{QStringLiteral("customfield_10021"), {QStringLiteral("Окна")}},
                               {QStringLiteral("customfield_10020"), {QStringLiteral("ivanova")}}};

    QCOMPARE(soap.createIssue(QStringLiteral("tok"), issue).key, QStringLiteral("WKP-40"));

    const Element op = Operation(server.requests[0].body);
    QCOMPARE(op.name, QStringLiteral("createIssue"));
    QCOMPARE(op.children[0].text, QStringLiteral("tok"));
    // in1 is the issue bean. Its fields are looked up by name, so their order in the envelope is
    // not fixed by this test.
    const Element &in1 = op.children[1];
    QCOMPARE(in1.name, QStringLiteral("in1"));
    QCOMPARE(in1.child(QStringLiteral("summary"))->text, issue.summary);
    QCOMPARE(in1.child(QStringLiteral("description"))->text, issue.description);
    QCOMPARE(in1.child(QStringLiteral("priority"))->text, QStringLiteral("4"));
    QCOMPARE(in1.child(QStringLiteral("type"))->text, QStringLiteral("1"));
    QCOMPARE(in1.child(QStringLiteral("project"))->text, QStringLiteral("WKP"));
    // The key, never set on the issue, is expected as an element with no text.
    QCOMPARE(in1.child(QStringLiteral("key"))->text, QString());
    const Element *components = in1.child(QStringLiteral("components"));
    QVERIFY(components);
    // The array type must carry the beans prefix and the exact count. The xsi:type prefix is free;
    // only its local part is fixed.
    QCOMPARE(components->attributes.value(QStringLiteral("arrayType")), QStringLiteral("beans:RemoteComponent[1]"));
    QVERIFY(components->attributes.value(QStringLiteral("type")).endsWith(QLatin1String(":ArrayOf_tns1_RemoteComponent")));
    QCOMPARE(components->children.size(), 1);
    QCOMPARE(components->children[0].child(QStringLiteral("id"))->text, QStringLiteral("200"));
    QCOMPARE(components->children[0].child(QStringLiteral("name"))->text, QStringLiteral("Окна"));
    const Element *custom = in1.child(QStringLiteral("customFieldValues"));
    QVERIFY(custom);
    QCOMPARE(custom->children.size(), 2);
    // The second custom field stays second, and its single value is written as one child element
    // of values.
    QCOMPARE(custom->children[1].child(QStringLiteral("customfieldId"))->text, QStringLiteral("customfield_10020"));
    const Element *values = custom->children[1].child(QStringLiteral("values"));
    QVERIFY(values);
    QCOMPARE(values->children.size(), 1);
    QCOMPARE(values->children[0].text, QStringLiteral("ivanova"));
}

void TestJiraBindings::soapAttachmentEnvelope()
{
    FakeHttpServer server;
    server.handler = [](const FakeHttpServer::Request &) {
        return Response{200, "text/xml", SoapAnswer(R"(
  <ns1:addAttachmentsToIssueResponse soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns1="http://soap.rpc.jira.atlassian.com"/>)")};
    };
    JiraSoapService soap(Settings(server));
    // The explicit length keeps the leading zero byte, which would otherwise end the array at
    // once. The 17 bytes are the three raw bytes plus the first 14 bytes of the UTF-8 text.
    const QByteArray bytes("\x00\x01\xFFбинарное", 17);
    soap.addAttachmentsToIssue(QStringLiteral("tok"), QStringLiteral("WKP-3"), QStringLiteral("лог.txt"), bytes);

    const Element op = Operation(server.requests[0].body);
    // Four arguments: the token, the issue key, an array of file names and an array of contents,
    // one entry each.
    QCOMPARE(op.children.size(), 4);
    QCOMPARE(op.children[1].text, QStringLiteral("WKP-3"));
    QCOMPARE(op.children[2].children.size(), 1);
    QCOMPARE(op.children[2].children[0].text, QStringLiteral("лог.txt"));
    QVERIFY(op.children[3].attributes.value(QStringLiteral("type")).endsWith(QLatin1String(":ArrayOf_xsd_base64Binary")));
    // The base64 text must decode to exactly the bytes given, including the zero and 0xFF bytes.
    QCOMPARE(QByteArray::fromBase64(op.children[3].children.value(0).text.toLatin1()), bytes);
}

void TestJiraBindings::soapFailures_data()
{
    // Each row gives the HTTP status, the body and the expected start of the error. A status below
    // zero drops the connection, and an empty message accepts either a read answer or a named
    // error.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // A SOAP fault is reported by its faultstring, after the name of the call, even though the
    // HTTP status is 500.
    QTest::newRow("fault") << 500 << SoapAnswer(R"(
  <soapenv:Fault>
   <faultcode>soapenv:Server.userException</faultcode>
   <faultstring>com.atlassian.jira.rpc.exception.RemotePermissionException: Filter 301 is not yours</faultstring>
   <detail><com.atlassian.jira.rpc.exception.RemotePermissionException xsi:type="ns1:RemotePermissionException" xmlns:ns1="http://exception.rpc.jira.atlassian.com"/></detail>
  </soapenv:Fault>)")
                           << "getIssuesFromFilter: com.atlassian.jira.rpc.exception.RemotePermissionException: Filter 301 is not yours";
    // A non-XML page with an error status is reported by its status alone.
    QTest::newRow("proxy page") << 502 << QByteArray("<html>Bad gateway</html>") << "getIssuesFromFilter: сервер JIRA ответил HTTP 502";
    // A body that is not XML fails in the XML reader. Only the fixed start of the message is
    // compared, since the reader's own text follows it.
    QTest::newRow("not XML") << 200 << QByteArray("{\"issues\": []}") << "getIssuesFromFilter: неверный ответ JIRA: неверный XML: ";
    // Half of a good answer ends inside the document and counts as broken XML.
    QTest::newRow("cut off") << 200 << kIssues.left(kIssues.size() / 2) << "getIssuesFromFilter: неверный ответ JIRA: неверный XML: ";
    QTest::newRow("no body") << 200
                             << QByteArray("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"/>")
                             << "getIssuesFromFilter: неверный ответ JIRA: нет тела SOAP";
    // An answer for another operation lacks the expected response element.
    QTest::newRow("answer of another call") << 200 << kStatuses
                                            << "getIssuesFromFilter: неверный ответ JIRA: нет ответа getIssuesFromFilterResponse";
    QByteArray dangling = kIssues;
    // Renaming the second multiRef leaves #id1 pointing at nothing.
    dangling.replace("<multiRef id=\"id1\"", "<multiRef id=\"idX\"");
    QTest::newRow("reference to nothing") << 200 << dangling << "getIssuesFromFilter: неверный ответ JIRA: нет элемента для ссылки #id1";
    QByteArray loop = kIssues;
    // The second issue's key now points at #id3, and a further element with the same id is added
    // that points at itself, so following the reference can lead back to itself. The call must
    // stop with an error naming the reference.
    loop.replace("<key xsi:type=\"xsd:string\">WKP-13</key>", "<key href=\"#id3\"/>");
    loop.replace("</soapenv:Body>", "<multiRef id=\"id3\" href=\"#id3\"/></soapenv:Body>");
    QTest::newRow("reference loop") << 200 << loop << "getIssuesFromFilter: неверный ответ JIRA: неверная ссылка #id3";
    QByteArray noKey = kIssues;
    // Dropping the second issue's key makes the whole answer invalid, not just that issue.
    noKey.replace("<key xsi:type=\"xsd:string\">WKP-13</key>", "");
    QTest::newRow("issue without key") << 200 << noKey << "getIssuesFromFilter: неверный ответ JIRA: нет поля key";
    QByteArray nested = kIssues;
    // A child element where text is expected is refused rather than flattened into text.
    nested.replace("<summary xsi:type=\"xsd:string\">Окно не открывается</summary>",
                   "<summary><b>Окно</b></summary>");
    QTest::newRow("object where text belongs") << 200 << nested << "getIssuesFromFilter: неверный ответ JIRA: поле summary не текст";
    QByteArray deep = kIssues;
    // 20000 nested elements inside one status: the reader must refuse this depth with its own
    // message.
    deep.replace("<status xsi:type=\"xsd:string\">1</status>",
                 "<status>" + QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000) + "</status>");
    QTest::newRow("deep nesting") << 200 << deep << "getIssuesFromFilter: неверный ответ JIRA: неверный XML: слишком глубокая вложенность";
    // A document type that declares entities: b expands to eight copies of a ten-character entity,
    // 80 characters in all, and the three uses put 240 characters into the summary.
    QByteArray entity = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        + kIssues.mid(kIssues.indexOf("<soapenv:Envelope"));
    entity.replace("Окно не открывается</summary>", "&b;&b;&b;</summary>");
    QTest::newRow("entities expanded, not trusted") << 200 << entity << "";
    // No answer at all: the connection is closed, so only the start of the transport error is
    // fixed.
    QTest::newRow("link dropped") << -1 << QByteArray() << "getIssuesFromFilter: ошибка связи с JIRA: ";
}

void TestJiraBindings::soapFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    FakeHttpServer server;
    // Captures the row values by reference; they outlive the call made below.
    server.handler = [&](const FakeHttpServer::Request &) {
        Response r{status, "text/xml; charset=utf-8", body};
        // drop is set for a negative status, so no HTTP answer is sent at all.
        r.drop = status < 0;
        return r;
    };
    JiraSoapService soap(Settings(server));
    const QString error = ErrorOf([&] { soap.getIssuesFromFilter(QStringLiteral("t"), QStringLiteral("301")); });
    if (message.isEmpty()) {
        // A document type is allowed by XML; the answer is either read or refused, never fatal.
        QVERIFY(error.isEmpty() || error.startsWith(QStringLiteral("getIssuesFromFilter: ")));
        return;
    }
    // The message must only start with the expected text; whatever follows comes from the parser
    // or the network layer.
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

void TestJiraBindings::soapFuzz()
{
    FakeHttpServer server;
    QByteArray answer;
    // answer is captured by reference and replaced before each call, so each request gets the
    // current damaged text.
    server.handler = [&](const FakeHttpServer::Request &) { return Response{200, "text/xml", answer}; };
    JiraSoapService soap(Settings(server));
    // A fixed seed gives the same 300 answers on every run, so any failure can be repeated.
    QRandomGenerator rng(20261213);
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        answer = Mutate(kIssues, rng);
        const QString error = ErrorOf([&] { soap.getIssuesFromFilter(QStringLiteral("t"), QStringLiteral("301")); });
        // Every damaged answer must either be read or give an error that names the call; any other
        // exception escapes ErrorOf and fails the test.
        QVERIFY2(error.isEmpty() || error.startsWith(QStringLiteral("getIssuesFromFilter: ")), qPrintable(error));
        refused += !error.isEmpty();
    }
    // More than a third of the 300 answers must be refused, so a reader that let damaged answers
    // through would fail here.
    QVERIFY(refused > 100);
}

void TestJiraBindings::restLoginAndLists()
{
    FakeHttpServer server;
    // Routes by path; any path not listed gets 404 with a JSON error body.
    server.handler = [](const FakeHttpServer::Request &r) {
        if (r.path == "/rest/api/2/myself")
            return Response{200, "application/json", R"({"self":"http://jira/rest/api/2/user?username=exchange","name":"exchange","displayName":"Обмен"})"};
        if (r.path == "/rest/api/2/status")
            return Response{200, "application/json;charset=UTF-8", R"([
  {"self":"http://jira/rest/api/2/status/1","description":"","iconUrl":"x","name":"Open","id":"1","statusCategory":{"id":2,"key":"new"}},
  {"self":"http://jira/rest/api/2/status/10000","name":"Передан в ПЛВ","id":10000}
])"};
        if (r.path == "/rest/api/2/project/WKP")
            return Response{200, "application/json", R"({"expand":"description,lead","id":"10100","key":"WKP","name":"Партнёр","issueTypes":[{"id":"1","name":"Bug"}]})"};
        return Response{404, "application/json", R"({"errorMessages":["No such resource"],"errors":{}})"};
    };
    JiraRestService rest(Settings(server));
    QCOMPARE(rest.login(QStringLiteral("exchange"), QStringLiteral("pa:ss")), QStringLiteral("exchange"));
    // Basic credentials are the base64 of user, colon and password. The colon inside the password
    // is sent as is; only the first colon separates user from password.
    QCOMPARE(server.requests[0].headers.value("authorization"), QByteArray("Basic ") + QByteArray("exchange:pa:ss").toBase64());

    // The REST calls get an empty token here, yet the last request must carry the same
    // Authorization header as the login.
    const QList<JiraNamedObject> statuses = rest.getStatuses(QString());
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses[1].id, QStringLiteral("10000"));
    QCOMPARE(statuses[1].name, QStringLiteral("Передан в ПЛВ"));
    const QList<JiraProject> projects = rest.getProjects(QString());
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects[0].id, QStringLiteral("10100"));
    QCOMPARE(projects[0].key, QStringLiteral("WKP"));
    QCOMPARE(server.requests.last().headers.value("authorization"), server.requests[0].headers.value("authorization"));
}

void TestJiraBindings::restSearchReadsEveryPage()
{
    FakeHttpServer server;
    server.handler = [](const FakeHttpServer::Request &r) {
        // The path includes the query string, so it is parsed as a URL to read the query items.
        const QUrlQuery q(QUrl(QString::fromLatin1(r.path)));
        // Any search other than jql=filter=301 is refused with 400.
        if (!r.path.startsWith("/rest/api/2/search") || q.queryItemValue(QStringLiteral("jql")) != QLatin1String("filter=301"))
            return Response{400, "application/json", R"({"errorMessages":["bad search"]})"};
        // The first page holds two of the three issues; any other startAt gets the last page,
        // which holds the third.
        if (q.queryItemValue(QStringLiteral("startAt")) == QLatin1String("0"))
            return Response{200, "application/json", R"({"startAt":0,"maxResults":2,"total":3,"issues":[
  {"id":"10456","key":"WKP-12","fields":{"summary":"Окно","status":{"id":"10000","name":"Передан в ПЛВ"},"updated":"2026-03-10T12:00:00.000+0300","customfield_10030":"17"}},
  {"id":"10457","key":"WKP-13","fields":{"summary":null,"status":{"id":"1"},"updated":"2026-03-10T12:05:00.000+0300","customfield_10030":null}}]})"};
        return Response{200, "application/json", R"({"startAt":2,"maxResults":2,"total":3,"issues":[
  {"id":10458,"key":"WKP-14","fields":{"summary":"Третья","status":{"id":"6"},"customfield_10030":18.0}}]})"};
    };
    JiraSettings settings = Settings(server);
    // Names the custom field that the search must ask for and read into customFieldValues.
    settings.bugIdFieldId = QStringLiteral("customfield_10030");
    JiraRestService rest(settings);
    const QList<JiraIssue> issues = rest.getIssuesFromFilter(QString(), QStringLiteral("301"));
    QCOMPARE(issues.size(), 3);
    QCOMPARE(issues[0].key, QStringLiteral("WKP-12"));
    QCOMPARE(issues[0].status, QStringLiteral("10000"));
    QCOMPARE(issues[0].updated, QStringLiteral("2026-03-10T12:00:00.000+0300"));
    QCOMPARE(issues[1].summary, QString());
    QCOMPARE(issues[2].id, QStringLiteral("10458"));
    // The field that names our bug is asked for and read, whether text or number.
    QCOMPARE(QUrlQuery(QUrl(QString::fromLatin1(server.requests[0].path))).queryItemValue(QStringLiteral("fields")),
             QStringLiteral("status,summary,updated,comment,customfield_10030"));
    QCOMPARE(issues[0].customFieldValues.size(), 1);
    QCOMPARE(issues[0].customFieldValues[0].customfieldId, QStringLiteral("customfield_10030"));
    QCOMPARE(issues[0].customFieldValues[0].values, QStringList{QStringLiteral("17")});
    // A null custom field leaves no entry at all.
    QVERIFY(issues[1].customFieldValues.isEmpty());
    // 18.0 is read as 18, without the fractional part.
    QCOMPARE(issues[2].customFieldValues.value(0).values, QStringList{QStringLiteral("18")});
    // Three issues take two pages. After the first page of two, the next startAt is 0 + 2 = 2, and
    // 2 + 1 reaches the total of 3, so no third request is made.
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(QUrlQuery(QUrl(QString::fromLatin1(server.requests[1].path))).queryItemValue(QStringLiteral("startAt")),
             QStringLiteral("2"));
    // No filter of that name: nothing to read, nothing asked.
    QVERIFY(rest.getIssuesFromFilter(QString(), QString()).isEmpty());
    QCOMPARE(server.requests.size(), 2);
}

void TestJiraBindings::restSearchCarriesComments_data()
{
    QTest::addColumn<QByteArray>("comment"); // the issue's comment field as the server wrote it, or nothing
    QTest::addColumn<int>("read"); // comments taken from the search; -1: to be read on their own
    QTest::addColumn<QString>("error");

    // Two comments with a total of two are all in the search, so read is 2. The first has a name
    // and a body with CRLF and an emoji. The second has a numeric id and no name, so its
    // displayName is taken as the author.
    QTest::newRow("all comments") << QByteArray(R"(,"comment":{"startAt":0,"maxResults":2,"total":2,"comments":[
      {"id":"9001","author":{"name":"o'neil","displayName":"O'Neil"},"body":"It's done\r\nline 2 😀","created":"2026-03-11T09:15:00.000+0300"},
      {"id":9002,"author":{"accountId":"5b10a","displayName":"Анна"},"body":"ok","created":"2026-03-11T09:20:00.000+0300"}]})")
                                  << 2 << "";
    // A total of zero with an empty list counts as complete, with no comments.
    QTest::newRow("no comments") << QByteArray(R"(,"comment":{"startAt":0,"maxResults":0,"total":0,"comments":[]})") << 0 << "";
    // The total of 3 exceeds the one comment carried, so the issue is marked incomplete and its
    // comments list stays empty, as the test checks through qMax(read, 0).
    QTest::newRow("more than the search carries") << QByteArray(R"(,"comment":{"startAt":0,"maxResults":1,"total":3,"comments":[
      {"id":"9001","author":{"name":"a"},"body":"first"}]})") << -1 << "";
    // Without a total, the list cannot be known to be whole.
    QTest::newRow("count left out") << QByteArray(R"(,"comment":{"comments":[{"id":"9001","author":{"name":"a"},"body":"x"}]})")
                                    << -1 << "";
    // A missing or null comment field is not an error; the comments are simply left to be read
    // separately.
    QTest::newRow("field left out") << QByteArray() << -1 << "";
    QTest::newRow("field null") << QByteArray(R"(,"comment":null)") << -1 << "";
    // A comment field of the wrong type, or a comment without an id, fails the whole search with
    // exactly this message.
    QTest::newRow("field of the wrong type") << QByteArray(R"(,"comment":"2 comments")") << -1
                                             << "getIssuesFromFilter: неверный ответ JIRA: ожидался объект comment";
    QTest::newRow("comment without id") << QByteArray(R"(,"comment":{"total":1,"comments":[{"body":"x"}]})") << -1
                                        << "getIssuesFromFilter: неверный ответ JIRA: нет поля id";
}

void TestJiraBindings::restSearchCarriesComments()
{
    QFETCH(QByteArray, comment);
    QFETCH(int, read);
    QFETCH(QString, error);
    FakeHttpServer server;
    server.handler = [&comment](const FakeHttpServer::Request &) {
        // Builds one issue whose fields end with the row's comment fragment, which begins with its
        // own comma. comment is captured by reference and outlives the call.
        return Response{200, "application/json",
                        R"({"startAt":0,"maxResults":50,"total":1,"issues":[{"id":"10456","key":"WKP-12","fields":{"summary":"Окно","status":{"id":"1"})"
                            + comment + "}}]}"};
    };
    JiraRestService rest(Settings(server));
    QList<JiraIssue> issues;
    try {
        issues = rest.getIssuesFromFilter(QString(), QStringLiteral("301"));
    } catch (const JiraError &e) {
        // An error must match the row's text exactly, not just its start.
        QCOMPARE(e.message(), error);
        return;
    }
    // Reached only when nothing was thrown, so a row that expects an error fails here.
    QVERIFY(error.isEmpty());
    QCOMPARE(issues.size(), 1);
    // The issue is complete exactly when the search carried every comment; an incomplete issue
    // holds no comments.
    QCOMPARE(issues[0].commentsComplete, read >= 0);
    QCOMPARE(int(issues[0].comments.size()), qMax(read, 0));
    if (read == 2) {
        const QList<JiraComment> &c = issues[0].comments;
        QCOMPARE(c[0].id, QStringLiteral("9001"));
        // The author is taken from name when it is present.
        QCOMPARE(c[0].author, QStringLiteral("o'neil"));
        QCOMPARE(c[0].body, QStringLiteral("It's done\r\nline 2 😀"));
        QCOMPARE(c[0].created, QStringLiteral("2026-03-11T09:15:00.000+0300"));
        QCOMPARE(c[1].id, QStringLiteral("9002"));
        QCOMPARE(c[1].author, QStringLiteral("Анна"));
    }
}

void TestJiraBindings::restCreateIssueBody()
{
    FakeHttpServer server;
    server.handler = [](const FakeHttpServer::Request &) {
        // A 201 Created answer is accepted as success.
        return Response{201, "application/json", R"({"id":"10500","key":"WKP-40","self":"http://jira/rest/api/2/issue/10500"})"};
    };
    JiraRestService rest(Settings(server));
    JiraIssue issue;
    issue.summary = QStringLiteral("Кнопка \"OK\"");
    issue.description = QStringLiteral("строка 1\r\nстрока 2");
    issue.priority = QStringLiteral("5");
    issue.type = QStringLiteral("1");
    issue.project = QStringLiteral("WKP");
    issue.components = {{QStringLiteral("200"), QStringLiteral("Окна")}};
    issue.customFieldValues = {{QStringLiteral("customfield_10021"), {QStringLiteral("Окна")}}};
    QCOMPARE(rest.createIssue(QString(), issue).key, QStringLiteral("WKP-40"));

    const FakeHttpServer::Request &r = server.requests[0];
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/rest/api/2/issue"));
    // All issue values go under fields in the JSON body.
    const QJsonObject fields = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("fields")).toObject();
    // The project goes by key; issue type and priority go as objects with an id; components go as
    // an array of objects with an id.
    QCOMPARE(fields.value(QStringLiteral("project")).toObject().value(QStringLiteral("key")).toString(), QStringLiteral("WKP"));
    QCOMPARE(fields.value(QStringLiteral("summary")).toString(), issue.summary);
    QCOMPARE(fields.value(QStringLiteral("description")).toString(), issue.description);
    QCOMPARE(fields.value(QStringLiteral("issuetype")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("1"));
    QCOMPARE(fields.value(QStringLiteral("priority")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("5"));
    QCOMPARE(fields.value(QStringLiteral("components")).toArray().at(0).toObject().value(QStringLiteral("id")).toString(),
             QStringLiteral("200"));
    // A custom field with a single value is sent as a plain string.
    QCOMPARE(fields.value(QStringLiteral("customfield_10021")).toString(), QStringLiteral("Окна"));
}

void TestJiraBindings::restAttachmentIsMultipart()
{
    FakeHttpServer server;
    server.handler = [](const FakeHttpServer::Request &) {
        return Response{200, "application/json", R"([{"id":"7001","filename":"big.bin","size":3000000}])"};
    };
    JiraRestService rest(Settings(server));
    // Three million bytes, with a zero first byte and 0xFF last, check that binary data of this
    // size passes through whole.
    QByteArray bytes(3000000, 'x');
    bytes[0] = '\0';
    bytes[2999999] = '\xFF';
    rest.addAttachmentsToIssue(QString(), QStringLiteral("WKP-3"), QStringLiteral("big \"1\".bin"), bytes);

    const FakeHttpServer::Request &r = server.requests[0];
    QCOMPARE(r.path, QByteArray("/rest/api/2/issue/WKP-3/attachments"));
    QCOMPARE(r.headers.value("x-atlassian-token"), QByteArray("no-check"));
    const QByteArray type = r.headers.value("content-type");
    QVERIFY(type.startsWith("multipart/form-data; boundary="));
    // The boundary is everything after the first equals sign in the content type, so it must
    // appear unquoted there.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    QVERIFY(r.body.startsWith("--" + boundary + "\r\n"));
    // Quotes in the file name become underscores: big "1".bin is sent as big _1_.bin.
    QVERIFY(r.body.contains("name=\"file\"; filename=\"big _1_.bin\""));
    // The body begins with the boundary line, so the first blank line ends the part headers and
    // the file bytes start right after it.
    const qsizetype start = r.body.indexOf("\r\n\r\n") + 4;
    QVERIFY(r.body.mid(start, bytes.size()) == bytes);
    // The data is followed only by CRLF and the closing boundary with its two trailing dashes.
    QCOMPARE(r.body.mid(start + bytes.size()), "\r\n--" + boundary + "--\r\n");
    // The REST binding reports that it takes large attachments.
    QVERIFY(rest.takesLargeAttachments());
}

void TestJiraBindings::restFailures_data()
{
    // Each row gives the HTTP status, the body and the start of the message getIssue must throw; a
    // negative status drops the connection.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // For an error status with a JSON body, errorMessages and each key: value pair of errors are
    // joined with semicolons after the status.
    QTest::newRow("refused with reasons") << 400
                                          << QByteArray(R"({"errorMessages":["Issue Does Not Exist"],"errors":{"assignee":"not allowed"}})")
                                          << "getIssue: сервер JIRA ответил HTTP 400: Issue Does Not Exist; assignee: not allowed";
    // An HTML body with an error status gives the status alone.
    QTest::newRow("login page") << 401 << QByteArray("<html><body>Login</body></html>") << "getIssue: сервер JIRA ответил HTTP 401";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>maintenance</html>") << "getIssue: неверный ответ JIRA: неверный JSON: ";
    QTest::newRow("cut off") << 200 << QByteArray(R"({"id":"1","key":"WKP-1","fields":{"status":{"id")")
                             << "getIssue: неверный ответ JIRA: неверный JSON: ";
    QTest::newRow("no fields") << 200 << QByteArray(R"({"id":"1","key":"WKP-1"})") << "getIssue: неверный ответ JIRA: ожидался объект fields";
    QTest::newRow("status as text") << 200 << QByteArray(R"({"id":"1","key":"WKP-1","fields":{"status":"Open"}})")
                                    << "getIssue: неверный ответ JIRA: ожидался объект status";
    // An id of the wrong type is reported as a missing id.
    QTest::newRow("id of a wrong type") << 200 << QByteArray(R"({"id":true,"key":"WKP-1","fields":{"status":{"id":"1"}}})")
                                        << "getIssue: неверный ответ JIRA: нет поля id";
    QTest::newRow("array instead of object") << 200 << QByteArray("[]") << "getIssue: неверный ответ JIRA: ожидался объект";
    // An empty body gives the same message as a JSON array: an object was expected.
    QTest::newRow("empty answer") << 200 << QByteArray() << "getIssue: неверный ответ JIRA: ожидался объект";
    QTest::newRow("link dropped") << -1 << QByteArray() << "getIssue: ошибка связи с JIRA: ";
}

void TestJiraBindings::restFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    FakeHttpServer server;
    server.handler = [&](const FakeHttpServer::Request &) {
        Response r{status, "application/json", body};
        r.drop = status < 0;
        return r;
    };
    JiraRestService rest(Settings(server));
    // The issue key is fixed at WKP-1 and the token is empty; only the answer varies between rows.
    const QString error = ErrorOf([&] { rest.getIssue(QString(), QStringLiteral("WKP-1")); });
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

void TestJiraBindings::restFuzz()
{
    // A single complete page: a total of 2 with both issues present.
    const QByteArray good = R"({"startAt":0,"maxResults":50,"total":2,"issues":[
  {"id":"10456","key":"WKP-12","fields":{"summary":"Окно","status":{"id":"10000"},"updated":"2026-03-10T12:00:00.000+0300"}},
  {"id":"10457","key":"WKP-13","fields":{"summary":"Два","status":{"id":"1"},"updated":"2026-03-10T12:05:00.000+0300"}}]})";
    FakeHttpServer server;
    QByteArray answer;
    server.handler = [&](const FakeHttpServer::Request &) { return Response{200, "application/json", answer}; };
    JiraRestService rest(Settings(server));
    // The handler returns the same damaged answer to every request, including any further page the
    // call may ask for.
    QRandomGenerator rng(1312);
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        answer = Mutate(good, rng);
        const QString error = ErrorOf([&] { rest.getIssuesFromFilter(QString(), QStringLiteral("301")); });
        QVERIFY2(error.isEmpty() || error.startsWith(QStringLiteral("getIssuesFromFilter: ")), qPrintable(error));
        refused += !error.isEmpty();
    }
    QVERIFY(refused > 100);
}

void TestJiraBindings::unreachableServer()
{
    quint16 port = 0;
    {
        // The probe binds a free local port and is destroyed at the end of the block, so nothing
        // is listening there when the services connect.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    JiraSettings s;
    s.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    JiraSoapService soap(s);
    // The SOAP login reports a transport failure, prefixed with the call name.
    QVERIFY(ErrorOf([&] { soap.login(QStringLiteral("u"), QStringLiteral("secret-word")); })
                .startsWith(QStringLiteral("login: ошибка связи с JIRA: ")));
    // The password is never part of what the user reads.
    QVERIFY(!ErrorOf([&] { soap.login(QStringLiteral("u"), QStringLiteral("secret-word")); }).contains(QStringLiteral("secret-word")));
    JiraRestService rest(s);
    // The REST binding reports the same kind of failure under its own call name.
    QVERIFY(ErrorOf([&] { rest.getStatuses(QString()); }).startsWith(QStringLiteral("getStatuses: ошибка связи с JIRA: ")));

    s.serverUrl.clear();
    // With no server address, the constructor itself throws, with exactly this message.
    QCOMPARE(ErrorOf([&] { JiraRestService none(s); }), QStringLiteral("Не задан адрес сервера JIRA (настройка jira/server_url)"));
}

void TestJiraBindings::certificateIsVerified_data()
{
    QTest::addColumn<QString>("trusted"); // "none", "server", "other", "missing"
    QTest::addColumn<QString>("error");   // start of the error; empty: the call goes through
    // A self-signed server certificate that is not named in the settings must fail the call.
    QTest::newRow("self-signed, not named") << "none" << "login: ошибка связи с JIRA: ";
    QTest::newRow("another certificate named") << "other" << "login: ошибка связи с JIRA: ";
    QTest::newRow("its certificate named") << "server" << "";
    // A named certificate file that cannot be read gives its own message.
    QTest::newRow("named file missing") << "missing" << "Не удалось прочитать сертификат сервера JIRA ";
}

void TestJiraBindings::certificateIsVerified()
{
    QFETCH(QString, trusted);
    QFETCH(QString, error);
    // The server speaks TLS with the test certificate, so its URL is https.
    FakeHttpServer server(TestServerTls());
    server.handler = [](const FakeHttpServer::Request &) {
        return Response{200, "application/json", R"({"name":"exchange"})"};
    };
    QTemporaryDir dir;
    JiraSettings s = Settings(server);
    QVERIFY(s.serverUrl.startsWith(QLatin1String("https://")));
    // "server" writes the server's own certificate, "other" writes a different one, and "missing"
    // names a file that is never written; "none" leaves the setting empty.
    if (trusted == QLatin1String("server"))
        s.caCertificateFile = WriteTestPem(dir.path());
    else if (trusted == QLatin1String("other"))
        s.caCertificateFile = WriteTestPem(dir.path(), kOtherCertificate);
    else if (trusted == QLatin1String("missing"))
        s.caCertificateFile = dir.filePath(QStringLiteral("absent.pem"));

    // The service is built inside the lambda because a bad certificate setting may fail
    // construction; ErrorOf then catches that case too.
    const QString message = ErrorOf([&] {
        JiraRestService rest(s);
        rest.login(QStringLiteral("exchange"), QStringLiteral("secret"));
    });
    if (error.isEmpty()) {
        QCOMPARE(message, QString());
        // A trusted server receives exactly the login request.
        QCOMPARE(server.requests.size(), 1);
        return;
    }
    QVERIFY2(message.startsWith(error), qPrintable(message));
    // Nothing, the password least of all, reached a server that was not trusted.
    QCOMPARE(server.requests.size(), 0);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestJiraBindings)
