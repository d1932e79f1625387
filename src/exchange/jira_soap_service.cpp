/*
 * Speaks JIRA's SOAP RPC service: each operation wraps its arguments as Param closures, call hands
 * them to Envelope, and Envelope writes them as in0, in1, … inside the call element. call POSTs
 * that envelope through JiraHttp, rejects HTTP statuses other than 200 and 500, and gives the body
 * to a SoapReader. The operation then picks its fields out of the reader's result, requiring some
 * and letting others be empty. m_namespace is computed once in the constructor and bound to the
 * "impl" prefix that every array type refers to.
 */
#include "exchange/jira_soap_service.h"

#include "exchange/jira_error.h"
#include "exchange/soap_reader.h"

#include <QXmlStreamWriter>

namespace {

// Envelope binds these to fixed prefixes (soapenc, xsd, xsi, beans, impl). The xsi:type and
// arrayType values below, such as "xsd:string" or "beans:RemoteIssue", are plain text that only
// makes sense through those prefixes, so renaming one there breaks every such value.
const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kEncodingNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString kXsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kServiceNs = QStringLiteral("http://soap.rpc.jira.atlassian.com");
const QString kBeansNs = QStringLiteral("http://beans.soap.rpc.jira.atlassian.com");

// Writes one simple value as an element with an xsi:type attribute and the value as its text; an
// empty value still gives an element with the type attribute.
void Typed(QXmlStreamWriter &w, const QString &element, const QString &type, const QString &value)
{
    w.writeStartElement(element);
    w.writeAttribute(kXsiNs, QStringLiteral("type"), type);
    w.writeCharacters(value);
    w.writeEndElement();
}

// The lambda keeps its own copy of the value, so the Param can run after the caller's string is
// gone; the element name (in0, in1, …) comes from Envelope.
JiraSoapService::Param Str(const QString &value)
{
    return [value](QXmlStreamWriter &w, const QString &element) { Typed(w, element, QStringLiteral("xsd:string"), value); };
}

// Writes an empty element marked xsi:nil="true"; createIssue uses it for each custom field's key.
void Nil(QXmlStreamWriter &w, const QString &element)
{
    w.writeStartElement(element);
    w.writeAttribute(kXsiNs, QStringLiteral("nil"), QStringLiteral("true"));
    w.writeEndElement();
}

// Opens the array element and leaves it open: the caller writes exactly n items and then closes it
// with writeEndElement. For example, itemType "xsd:string", arrayType "ArrayOf_xsd_string" and n 1
// give arrayType "xsd:string[1]" and type "impl:ArrayOf_xsd_string".
void ArrayStart(QXmlStreamWriter &w, const QString &element, const QString &itemType, const QString &arrayType, int n)
{
    w.writeStartElement(element);
    w.writeAttribute(kEncodingNs, QStringLiteral("arrayType"), itemType + QLatin1Char('[') + QString::number(n) + QLatin1Char(']'));
    w.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("impl:") + arrayType);
}

} // namespace

// The endpoint URL from m_http serves as the "impl" namespace of the array types, so it follows
// the configured server address.
JiraSoapService::JiraSoapService(const JiraSettings &settings) : m_http(settings)
{
    m_namespace = m_http.url(QLatin1String(EndpointPath)).toString();
}

// The namespaces are declared before the first start element, so they all land on Envelope.
// Parameters are named by position: the third in the list is written as "in2". writeEndDocument
// closes the call, Body and Envelope elements that are still open.
QByteArray JiraSoapService::Envelope(const QString &call, const QList<Param> &params) const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(kEnvelopeNs, QStringLiteral("soapenv"));
    w.writeNamespace(kEncodingNs, QStringLiteral("soapenc"));
    w.writeNamespace(kXsdNs, QStringLiteral("xsd"));
    w.writeNamespace(kXsiNs, QStringLiteral("xsi"));
    w.writeNamespace(kServiceNs, QStringLiteral("ns1"));
    w.writeNamespace(kBeansNs, QStringLiteral("beans"));
    w.writeNamespace(m_namespace, QStringLiteral("impl"));
    w.writeStartElement(kEnvelopeNs, QStringLiteral("Envelope"));
    w.writeStartElement(kEnvelopeNs, QStringLiteral("Body"));
    w.writeStartElement(kServiceNs, call);
    w.writeAttribute(kEnvelopeNs, QStringLiteral("encodingStyle"), kEncodingNs);
    for (int i = 0; i < params.size(); ++i)
        params[i](w, QStringLiteral("in") + QString::number(i));
    w.writeEndDocument();
    return out;
}

SoapReader JiraSoapService::call(const QString &name, const QList<Param> &params)
{
    // Every call is a POST; only those that change an issue must never go twice.
    static const QStringList changing{QStringLiteral("createIssue"), QStringLiteral("progressWorkflowAction"),
                                      QStringLiteral("addComment"), QStringLiteral("addAttachmentsToIssue")};
    // The operation's name goes to JiraHttp with the request, and only the four operations in the
    // list above get the Never policy.
    const JiraHttp::Reply reply =
        m_http.send(name, "POST", m_http.url(QLatin1String(EndpointPath)),
                    {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"\""}}, Envelope(name, params),
                    changing.contains(name) ? JiraHttp::Never : JiraHttp::Allowed);
    // A fault comes with status 500 and is read like any answer; other statuses
    // without an envelope say what the server or a proxy made of the call.
    if (reply.status != 200 && reply.status != 500)
        throw JiraError(name + QStringLiteral(": сервер JIRA ответил HTTP ") + QString::number(reply.status));
    // A status-500 body is passed on just like a 200 one; telling a fault from an answer is left
    // to the reader.
    return SoapReader(name, reply.body);
}

// Shared by the lookups whose result is an array of objects with an id and a name. The id must be
// present and the name may be empty; items keep the server's order.
QList<JiraNamedObject> JiraSoapService::namedObjects(const QString &name, const QList<Param> &params)
{
    const SoapReader r = call(name, params);
    QList<JiraNamedObject> list;
    for (const SoapReader::Node *n : r.items(r.result()))
        list.append({r.required(*n, QStringLiteral("id")), r.text(*n, QStringLiteral("name"))});
    return list;
}

// A usable session key is a result that exists, is not nil and has no child elements, meaning a
// plain text value; anything else fails through the reader.
QString JiraSoapService::login(const QString &user, const QString &password)
{
    const SoapReader r = call(QStringLiteral("login"), {Str(user), Str(password)});
    if (!r.result() || r.resolve(*r.result()).nil || !r.resolve(*r.result()).children.isEmpty())
        r.fail(QStringLiteral("нет ключа сеанса"));
    return r.resolve(*r.result()).text;
}

// The answer is not examined beyond what call does.
void JiraSoapService::logout(const QString &token)
{
    call(QStringLiteral("logout"), {Str(token)});
}

QList<JiraNamedObject> JiraSoapService::getStatuses(const QString &token)
{
    return namedObjects(QStringLiteral("getStatuses"), {Str(token)});
}

QList<JiraNamedObject> JiraSoapService::getPriorities(const QString &token)
{
    return namedObjects(QStringLiteral("getPriorities"), {Str(token)});
}

// Both the id and the key must be present in every project.
QList<JiraProject> JiraSoapService::getProjects(const QString &token)
{
    const SoapReader r = call(QStringLiteral("getProjects"), {Str(token)});
    QList<JiraProject> list;
    for (const SoapReader::Node *n : r.items(r.result()))
        list.append({r.required(*n, QStringLiteral("id")), r.required(*n, QStringLiteral("key"))});
    return list;
}

QList<JiraNamedObject> JiraSoapService::getIssueTypesForProject(const QString &token, const QString &projectId)
{
    return namedObjects(QStringLiteral("getIssueTypesForProject"), {Str(token), Str(projectId)});
}

QList<JiraNamedObject> JiraSoapService::getComponents(const QString &token, const QString &projectKey)
{
    return namedObjects(QStringLiteral("getComponents"), {Str(token), Str(projectKey)});
}

QList<JiraNamedObject> JiraSoapService::getSavedFilters(const QString &token)
{
    return namedObjects(QStringLiteral("getSavedFilters"), {Str(token)});
}

// Each issue needs a key and a status, while its id, summary and updated time may be empty. Each
// custom field needs its customfieldId, and its values are the texts of its items; for example, a
// field with two values gives one JiraCustomFieldValue holding two strings.
QList<JiraIssue> JiraSoapService::getIssuesFromFilter(const QString &token, const QString &filterId)
{
    const SoapReader r = call(QStringLiteral("getIssuesFromFilter"), {Str(token), Str(filterId)});
    QList<JiraIssue> list;
    for (const SoapReader::Node *n : r.items(r.result())) {
        JiraIssue i;
        i.id = r.text(*n, QStringLiteral("id"));
        i.key = r.required(*n, QStringLiteral("key"));
        i.status = r.required(*n, QStringLiteral("status"));
        i.summary = r.text(*n, QStringLiteral("summary"));
        i.updated = r.text(*n, QStringLiteral("updated"));
        for (const SoapReader::Node *v : r.items(r.child(*n, QStringLiteral("customFieldValues")))) {
            JiraCustomFieldValue value{r.required(*v, QStringLiteral("customfieldId")), {}};
            for (const SoapReader::Node *t : r.items(r.child(*v, QStringLiteral("values"))))
                value.values.append(t->text);
            i.customFieldValues.append(value);
        }
        list.append(i);
    }
    return list;
}

// The braces follow JiraComment's field order: id (required), then author, body and created, which
// may be empty.
QList<JiraComment> JiraSoapService::getComments(const QString &token, const QString &issueKey)
{
    const SoapReader r = call(QStringLiteral("getComments"), {Str(token), Str(issueKey)});
    QList<JiraComment> list;
    for (const SoapReader::Node *n : r.items(r.result()))
        list.append({r.required(*n, QStringLiteral("id")), r.text(*n, QStringLiteral("author")),
                     r.text(*n, QStringLiteral("body")), r.text(*n, QStringLiteral("created"))});
    return list;
}

JiraIssue JiraSoapService::createIssue(const QString &token, const JiraIssue &issue)
{
    // Captures a copy of the issue and writes the RemoteIssue bean in a fixed order: the
    // components array, then the custom field array, then the plain string fields.
    const Param remoteIssue = [issue](QXmlStreamWriter &w, const QString &element) {
        w.writeStartElement(element);
        w.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("beans:RemoteIssue"));
        const auto field = [&w](const char *name, const QString &value) {
            Typed(w, QLatin1String(name), QStringLiteral("xsd:string"), value);
        };
        // The count given here must match the loop below: two components give
        // "beans:RemoteComponent[2]".
        ArrayStart(w, QStringLiteral("components"), QStringLiteral("beans:RemoteComponent"),
                   QStringLiteral("ArrayOf_tns1_RemoteComponent"), int(issue.components.size()));
        for (const JiraNamedObject &c : issue.components) {
            w.writeStartElement(QStringLiteral("components"));
            w.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("beans:RemoteComponent"));
            field("id", c.id);
            field("name", c.name);
            w.writeEndElement();
        }
        w.writeEndElement();
        ArrayStart(w, QStringLiteral("customFieldValues"), QStringLiteral("beans:RemoteCustomFieldValue"),
                   QStringLiteral("ArrayOf_tns1_RemoteCustomFieldValue"), int(issue.customFieldValues.size()));
        for (const JiraCustomFieldValue &v : issue.customFieldValues) {
            w.writeStartElement(QStringLiteral("customFieldValues"));
            w.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("beans:RemoteCustomFieldValue"));
            field("customfieldId", v.customfieldId);
            // Each custom field value is sent with a nil key; only its id and its values carry
            // data.
            Nil(w, QStringLiteral("key"));
            ArrayStart(w, QStringLiteral("values"), QStringLiteral("xsd:string"), QStringLiteral("ArrayOf_xsd_string"),
                       int(v.values.size()));
            for (const QString &value : v.values)
                Typed(w, QStringLiteral("values"), QStringLiteral("xsd:string"), value);
            // The first end closes the values array and the second closes this customFieldValues
            // item.
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
        // Every plain field is sent even when empty, such as the id and key of an issue that does
        // not exist yet.
        field("description", issue.description);
        field("id", issue.id);
        field("key", issue.key);
        field("priority", issue.priority);
        field("project", issue.project);
        field("reporter", issue.reporter);
        field("status", issue.status);
        field("summary", issue.summary);
        field("type", issue.type);
        w.writeEndElement();
    };
    const SoapReader r = call(QStringLiteral("createIssue"), {Str(token), remoteIssue});
    // The reply must have a result and that result must have a key; the id may be empty.
    if (!r.result())
        r.fail(QStringLiteral("нет созданного запроса"));
    JiraIssue created;
    created.id = r.text(*r.result(), QStringLiteral("id"));
    created.key = r.required(*r.result(), QStringLiteral("key"));
    return created;
}

// Here the id is required and the key may be empty, the reverse of getIssuesFromFilter. Custom
// fields, description and priority are not read.
JiraIssue JiraSoapService::getIssue(const QString &token, const QString &issueKey)
{
    const SoapReader r = call(QStringLiteral("getIssue"), {Str(token), Str(issueKey)});
    if (!r.result())
        r.fail(QStringLiteral("нет запроса"));
    JiraIssue i;
    i.id = r.required(*r.result(), QStringLiteral("id"));
    i.key = r.text(*r.result(), QStringLiteral("key"));
    i.status = r.required(*r.result(), QStringLiteral("status"));
    i.summary = r.text(*r.result(), QStringLiteral("summary"));
    i.updated = r.text(*r.result(), QStringLiteral("updated"));
    return i;
}

QList<JiraNamedObject> JiraSoapService::getAvailableActions(const QString &token, const QString &issueKey)
{
    return namedObjects(QStringLiteral("getAvailableActions"), {Str(token), Str(issueKey)});
}

void JiraSoapService::progressWorkflowAction(const QString &token, const QString &issueKey, const QString &actionId)
{
    // An empty RemoteFieldValue array ("beans:RemoteFieldValue[0]") is sent as in3, so no field
    // values are supplied with the transition.
    const Param noFields = [](QXmlStreamWriter &w, const QString &element) {
        ArrayStart(w, element, QStringLiteral("beans:RemoteFieldValue"), QStringLiteral("ArrayOf_tns1_RemoteFieldValue"), 0);
        w.writeEndElement();
    };
    call(QStringLiteral("progressWorkflowAction"), {Str(token), Str(issueKey), Str(actionId), noFields});
}

void JiraSoapService::addComment(const QString &token, const QString &issueKey, const JiraComment &comment)
{
    // Only author and body are written; the comment's id and created time are not sent.
    const Param remoteComment = [comment](QXmlStreamWriter &w, const QString &element) {
        w.writeStartElement(element);
        w.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("beans:RemoteComment"));
        Typed(w, QStringLiteral("author"), QStringLiteral("xsd:string"), comment.author);
        Typed(w, QStringLiteral("body"), QStringLiteral("xsd:string"), comment.body);
        w.writeEndElement();
    };
    call(QStringLiteral("addComment"), {Str(token), Str(issueKey), remoteComment});
}

void JiraSoapService::addAttachmentsToIssue(const QString &token, const QString &issueKey, const QString &fileName,
                                            const QByteArray &content)
{
    // The file name and its content go as two parallel one-item arrays, in2 and in3.
    const Param names = [fileName](QXmlStreamWriter &w, const QString &element) {
        ArrayStart(w, element, QStringLiteral("xsd:string"), QStringLiteral("ArrayOf_xsd_string"), 1);
        Typed(w, QStringLiteral("item"), QStringLiteral("xsd:string"), fileName);
        w.writeEndElement();
    };
    const Param bodies = [content](QXmlStreamWriter &w, const QString &element) {
        ArrayStart(w, element, QStringLiteral("xsd:base64Binary"), QStringLiteral("ArrayOf_xsd_base64Binary"), 1);
        // The whole file sits base64-encoded inside the envelope, which makes it about 4/3 of its
        // size: a 3 MB file becomes about 4 MB of text. This binding does not override
        // takesLargeAttachments, so it reports false.
        Typed(w, QStringLiteral("item"), QStringLiteral("xsd:base64Binary"), QString::fromLatin1(content.toBase64()));
        w.writeEndElement();
    };
    call(QStringLiteral("addAttachmentsToIssue"), {Str(token), Str(issueKey), names, bodies});
}
