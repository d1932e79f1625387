/*
 * Serves the FakeJira double over JIRA's RPC-style SOAP interface as a FakeHttpServer handler.
 * Operation parses the request envelope into a small tree of Nodes and returns the element inside
 * Body, whose children are the positional parameters, the first usually being the session token.
 * FakeJiraSoap dispatches on that element's name, calls the double and wraps the result in an
 * <operation>Response envelope whose result and array items are all named <operation>Return.
 * Errors from the double become SOAP Faults with status 500, and an unknown operation gets a Fault
 * of its own.
 */
#pragma once

// FakeJira behind JIRA's RPC-style SOAP service: the operation of each envelope
// becomes the same call on the stateful double, and its result goes back as JIRA
// writes it (a return element, arrays of beans, a Fault with its faultstring).

#include "fake_http_server.h"
#include "fake_jira.h"

#include <QXmlStreamReader>

namespace fakesoap {

// An element's local name, its joined text and its child elements; attributes and namespaces are
// not kept.
struct Node
{
    QString name;
    QString text;
    QList<Node> children;
    // The first child with that name, or null when there is none.
    const Node *child(const QString &n) const
    {
        for (const Node &c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
    // A missing child reads as an empty string.
    QString value(const QString &n) const { return child(n) ? child(n)->text : QString(); }
};

// Must be called with the reader on a start element; it reads up to that element's end, recursing
// into each child, so the reader ends on the element's end tag. Text of all character events is
// joined, whitespace included.
inline Node Read(QXmlStreamReader &x)
{
    Node n{x.name().toString(), {}, {}};
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement())
            n.children.append(Read(x));
        else if (x.isCharacters())
            n.text += x.text();
        else if (x.isEndElement())
            break;
    }
    return n;
}

// The operation element of a request envelope.
inline Node Operation(const QByteArray &xml)
{
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        x.readNext();
        // name() is the local name, so soapenv:Body matches.
        if (x.isStartElement() && x.name() == QLatin1String("Body")) {
            // The first start element inside Body is the operation; an envelope with none gives an
            // empty Node, whose empty name matches no operation.
            while (!x.atEnd())
                if (x.readNext() == QXmlStreamReader::StartElement)
                    return Read(x);
        }
    }
    return {};
}

// As JIRA's serializer writes text: a carriage return as a reference, since an XML
// reader turns a literal CR-LF into LF.
inline QString Esc(const QString &s)
{
    return s.toHtmlEscaped().replace(QLatin1Char('\r'), QStringLiteral("&#xd;"));
}

// Writes an element with one child per field, in order; only the values are escaped, so names must
// already be valid element names.
inline QString Bean(const QString &element, const QList<std::pair<QString, QString>> &fields)
{
    QString out = QLatin1Char('<') + element + QLatin1Char('>');
    for (const auto &[name, value] : fields)
        out += QLatin1Char('<') + name + QLatin1Char('>') + Esc(value) + QStringLiteral("</") + name + QLatin1Char('>');
    return out + QStringLiteral("</") + element + QLatin1Char('>');
}

// A SOAP 1.1 envelope without a header; inner goes straight into Body.
inline QByteArray Envelope(const QString &inner)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>")
            + inner + QStringLiteral("</soapenv:Body></soapenv:Envelope>"))
        .toUtf8();
}

} // namespace fakesoap

inline FakeHttpServer::Response FakeJiraSoap(FakeJira &jira, const FakeHttpServer::Request &r)
{
    using namespace fakesoap;
    const Node op = Operation(r.body);
    // Parameters are positional: index 0 is the token and 1 usually the issue key or project; a
    // missing index reads as an empty string.
    const auto param = [&op](int i) { return op.children.value(i).text; };
    // Both the result element and each array item are named <operation>Return. Example:
    // getStatuses answers getStatusesReturn items inside a getStatusesReturn element.
    const QString ret = op.name + QStringLiteral("Return");
    // Every successful answer is status 200 with the result inside <operation>Response.
    const auto answer = [&](const QString &result) {
        return FakeHttpServer::Response{200, "text/xml; charset=utf-8",
                                        Envelope(QStringLiteral("<ns1:") + op.name + QStringLiteral("Response xmlns:ns1=\"urn:x\">")
                                                 + result + QStringLiteral("</ns1:") + op.name + QStringLiteral("Response>")),
                                        false};
    };
    const auto array = [&](const QStringList &items) {
        return QLatin1Char('<') + ret + QLatin1Char('>') + items.join(QString()) + QStringLiteral("</") + ret + QLatin1Char('>');
    };
    const auto named = [&](const QList<JiraNamedObject> &list) {
        QStringList items;
        for (const JiraNamedObject &o : list)
            items << Bean(ret, {{QStringLiteral("id"), o.id}, {QStringLiteral("name"), o.name}});
        return answer(array(items));
    };
    // For login the first parameter is the user rather than a token; every other operation takes
    // its token from here.
    const QString token = param(0);
    try {
        if (op.name == QLatin1String("login"))
            return answer(QLatin1Char('<') + ret + QLatin1Char('>') + Esc(jira.login(param(0), param(1))) + QStringLiteral("</") + ret
                          + QLatin1Char('>'));
        if (op.name == QLatin1String("logout"))
            return (jira.logout(token), answer(QString()));
        if (op.name == QLatin1String("getStatuses"))
            return named(jira.getStatuses(token));
        if (op.name == QLatin1String("getPriorities"))
            return named(jira.getPriorities(token));
        if (op.name == QLatin1String("getIssueTypesForProject"))
            return named(jira.getIssueTypesForProject(token, param(1)));
        if (op.name == QLatin1String("getComponents"))
            return named(jira.getComponents(token, param(1)));
        if (op.name == QLatin1String("getSavedFilters"))
            return named(jira.getSavedFilters(token));
        if (op.name == QLatin1String("getAvailableActions"))
            return named(jira.getAvailableActions(token, param(1)));
        if (op.name == QLatin1String("getProjects")) {
            QStringList items;
            for (const JiraProject &p : jira.getProjects(token))
                items << Bean(ret, {{QStringLiteral("id"), p.id}, {QStringLiteral("key"), p.key}});
            return answer(array(items));
        }
        // Builds an issue bean; custom field values are not a flat field, so they are inserted
        // afterwards as a nested array.
        const auto issueBean = [&](const JiraIssue &i) {
            QString custom;
            for (const JiraCustomFieldValue &v : i.customFieldValues) {
                QString values;
                for (const QString &t : v.values)
                    values += QStringLiteral("<values>") + Esc(t) + QStringLiteral("</values>");
                // Items share the array's element name, as the return arrays do: each
                // customFieldValues item holds an id and a values element wrapping one values
                // element per value.
                custom += QStringLiteral("<customFieldValues><customfieldId>") + Esc(v.customfieldId)
                    + QStringLiteral("</customfieldId><values>") + values + QStringLiteral("</values></customFieldValues>");
            }
            QString bean = Bean(ret, {{QStringLiteral("id"), i.id},
                                      {QStringLiteral("key"), i.key},
                                      {QStringLiteral("status"), i.status},
                                      {QStringLiteral("summary"), i.summary},
                                      {QStringLiteral("updated"), i.updated}});
            // Inserts right after the opening tag "<" + ret + ">", which is ret.size() + 2
            // characters long. Example: ret getIssueReturn (14 characters) puts the custom values
            // at offset 16, first inside the bean.
            return bean.insert(int(ret.size()) + 2, QStringLiteral("<customFieldValues>") + custom + QStringLiteral("</customFieldValues>"));
        };
        if (op.name == QLatin1String("getIssuesFromFilter")) {
            QStringList items;
            for (const JiraIssue &i : jira.getIssuesFromFilter(token, param(1)))
                items << issueBean(i);
            return answer(array(items));
        }
        if (op.name == QLatin1String("getIssue"))
            return answer(issueBean(jira.getIssue(token, param(1))));
        if (op.name == QLatin1String("getComments")) {
            QStringList items;
            for (const JiraComment &c : jira.getComments(token, param(1)))
                items << Bean(ret, {{QStringLiteral("id"), c.id},
                                    {QStringLiteral("author"), c.author},
                                    {QStringLiteral("body"), c.body},
                                    {QStringLiteral("created"), c.created}});
            return answer(array(items));
        }
        if (op.name == QLatin1String("createIssue")) {
            // The second parameter is the issue bean; missing fields read as empty.
            const Node in = op.children.value(1);
            JiraIssue issue;
            issue.summary = in.value(QStringLiteral("summary"));
            issue.description = in.value(QStringLiteral("description"));
            issue.project = in.value(QStringLiteral("project"));
            issue.type = in.value(QStringLiteral("type"));
            issue.priority = in.value(QStringLiteral("priority"));
            // Components keep the id and name as sent, unlike the REST fake, which checks ids
            // against the double's list.
            if (const Node *components = in.child(QStringLiteral("components")))
                for (const Node &c : components->children)
                    issue.components << JiraNamedObject{c.value(QStringLiteral("id")), c.value(QStringLiteral("name"))};
            if (const Node *custom = in.child(QStringLiteral("customFieldValues")))
                for (const Node &v : custom->children) {
                    JiraCustomFieldValue value{v.value(QStringLiteral("customfieldId")), {}};
                    if (const Node *values = v.child(QStringLiteral("values")))
                        for (const Node &t : values->children)
                            value.values << t.text;
                    issue.customFieldValues << value;
                }
            // The answer is the whole created issue bean, with the id and key the double assigned.
            return answer(issueBean(jira.createIssue(token, issue)));
        }
        if (op.name == QLatin1String("progressWorkflowAction")) {
            // Parameters are the token, the issue key and the action id.
            jira.progressWorkflowAction(token, param(1), param(2));
            // Read from the project, not through getIssue: the double counts wire calls.
            return answer(issueBean(jira.issue(param(1)).data));
        }
        if (op.name == QLatin1String("addAttachmentsToIssue")) {
            // Parameters 2 and 3 are arrays of file names and base64 contents; exactly one of each
            // is accepted, and any other count becomes a Fault through the JiraError handler.
            const Node names = op.children.value(2);
            const Node bodies = op.children.value(3);
            if (names.children.size() != 1 || bodies.children.size() != 1)
                throw JiraError(QStringLiteral("addAttachmentsToIssue: one file name and one content expected"));
            jira.addAttachmentsToIssue(token, param(1), names.children[0].text,
                                       QByteArray::fromBase64(bodies.children[0].text.toLatin1()));
            return answer(QString());
        }
        if (op.name == QLatin1String("addComment")) {
            // The third parameter is the comment bean; unlike the REST fake, the author is taken
            // from it.
            const Node in = op.children.value(2);
            jira.addComment(token, param(1),
                            {QString(), in.value(QStringLiteral("author")), in.value(QStringLiteral("body")), QString()});
            return answer(QString());
        }
    } catch (const FakeJiraFailure &e) {
        // A lost answer becomes a response marked truncate; this handler must precede the
        // JiraError one, since FakeJiraFailure derives from it.
        if (e.answerLost)
            return FakeHttpServer::Response{.truncate = true};
        // A planned failure sends only the server text, without the call name the double's message
        // adds.
        return {500, "text/xml; charset=utf-8",
                Envelope(QStringLiteral("<soapenv:Fault><faultcode>soapenv:Server.userException</faultcode><faultstring>")
                         + Esc(e.serverText) + QStringLiteral("</faultstring></soapenv:Fault>")),
                false};
    } catch (const JiraError &e) {
        // Other errors of the double, such as an unknown issue or a wrong token, send their whole
        // message.
        return {500, "text/xml; charset=utf-8",
                Envelope(QStringLiteral("<soapenv:Fault><faultcode>soapenv:Server.userException</faultcode><faultstring>")
                         + Esc(e.message()) + QStringLiteral("</faultstring></soapenv:Fault>")),
                false};
    }
    // Also reached for an envelope without an operation, whose name is empty.
    return {500, "text/xml; charset=utf-8",
            Envelope(QStringLiteral("<soapenv:Fault><faultstring>No such operation '") + Esc(op.name)
                     + QStringLiteral("'</faultstring></soapenv:Fault>")),
            false};
}
