/*
 * Implements the JIRA service over REST API version 2, with JSON bodies carried by JiraHttp one
 * request at a time. Each call builds a path and goes through request, which turns an object body
 * into compact JSON, and then send. send adds the Basic authorization and Accept headers, turns
 * any status outside 200–299 into a JiraError carrying JIRA's own messages, and parses the answer
 * as JSON. The helpers in the anonymous namespace check the shape of each answer and throw a
 * JiraError naming the call when a field is missing or has the wrong type. login sets the
 * authorization that every later call sends, and logout clears it; the session-token arguments of
 * the other methods are not used.
 */
#include "exchange/jira_rest_service.h"

#include "exchange/jira_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

namespace {

const QString kApi = QStringLiteral("/rest/api/2");

QString Path(const QString &segment)
{
    // Percent-encodes everything except letters, digits and "-._~", so a key or id cannot add path
    // segments or query parameters. For example "ABC-1" stays as it is, while "filter=10010"
    // becomes "filter%3D10010".
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// Being noreturn lets Text and the other readers end on this call without returning a value.
[[noreturn]] void Malformed(const QString &call, const QString &what)
{
    throw JiraError(call + QStringLiteral(": неверный ответ JIRA: ") + what);
}

QJsonObject Object(const QString &call, const QJsonValue &v, const QString &what)
{
    if (!v.isObject())
        Malformed(call, QStringLiteral("ожидался объект ") + what);
    return v.toObject();
}

QJsonArray Array(const QString &call, const QJsonValue &v, const QString &what)
{
    if (!v.isArray())
        Malformed(call, QStringLiteral("ожидался массив ") + what);
    return v.toArray();
}

// Ids come as texts, though some servers write numbers.
QString Text(const QString &call, const QJsonObject &o, const QString &name, bool required = true)
{
    const QJsonValue v = o.value(name);
    if (v.isString())
        return v.toString();
    // A numeric id comes back as a plain integer text: 10001 gives "10001", not "10001.0" or an
    // exponent form.
    if (v.isDouble())
        return QString::number(v.toInteger());
    // An optional field that is missing or null gives an empty text. A present field of another
    // type, such as an object or a bool, still throws even when the field is optional.
    if (!required && (v.isUndefined() || v.isNull()))
        return {};
    Malformed(call, QStringLiteral("нет поля ") + name);
}

// One comment as JIRA writes it, in a comment list or in an issue's comment field.
JiraComment ReadComment(const QString &call, const QJsonValue &v)
{
    const QJsonObject o = Object(call, v, QStringLiteral("comment"));
    // A missing or non-object author gives an empty object here rather than an error, so the login
    // ends up empty.
    const QJsonObject author = o.value(QStringLiteral("author")).toObject();
    QString login = author.value(QStringLiteral("name")).toString();
    if (login.isEmpty()) // Cloud names people by account id and display name only
        login = author.value(QStringLiteral("displayName")).toString();
    // Only the comment id is required; the body and the creation time may be missing.
    return {Text(call, o, QStringLiteral("id")), login, Text(call, o, QStringLiteral("body"), false),
            Text(call, o, QStringLiteral("created"), false)};
}

// JIRA's error answer: {"errorMessages": [...], "errors": {"field": "text"}}.
QString ErrorText(const QByteArray &body)
{
    // A body that is not a JSON object parses to an empty object. The result is then empty, and
    // send leaves the text tail off its message.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QStringList parts;
    for (const QJsonValue &m : o.value(QStringLiteral("errorMessages")).toArray())
        parts << m.toString();
    const QJsonObject errors = o.value(QStringLiteral("errors")).toObject();
    for (auto it = errors.begin(); it != errors.end(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value().toString();
    // Drops empty parts, such as messages that were not strings, so no empty pieces get joined
    // with "; ".
    parts.removeAll(QString());
    return parts.join(QStringLiteral("; "));
}

} // namespace

JiraRestService::JiraRestService(const JiraSettings &settings) : m_http(settings), m_projectKey(settings.projectKey), m_bugIdFieldId(settings.bugIdFieldId)
{
}

QJsonValue JiraRestService::send(const QString &call, const QByteArray &verb, const QString &path,
                                 const QByteArray &contentType, const QByteArray &body, const JiraHttp::Headers &extra)
{
    // Before login m_authorization is empty, so the header goes out with no credentials.
    JiraHttp::Headers headers{{"Authorization", m_authorization}, {"Accept", "application/json"}};
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType});
    headers.append(extra);
    // No resend mode is passed, so JiraHttp uses ByVerb: every POST here is sent once only, and a
    // broken link makes it fail rather than repeat.
    const JiraHttp::Reply reply = m_http.send(call, verb, m_http.url(path), headers, body);
    if (reply.status < 200 || reply.status > 299) {
        const QString text = ErrorText(reply.body);
        throw JiraError(call + QStringLiteral(": сервер JIRA ответил HTTP ") + QString::number(reply.status)
                        + (text.isEmpty() ? QString() : QStringLiteral(": ") + text));
    }
    // A 2xx answer with an empty or whitespace-only body, such as the one after a transition,
    // gives a null value. A caller that expects an object then throws in Object.
    if (reply.body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        Malformed(call, QStringLiteral("неверный JSON: ") + error.errorString());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

QJsonValue JiraRestService::request(const QString &call, const QByteArray &verb, const QString &path, const QJsonValue &body)
{
    QByteArray data;
    // Only an object is serialized. Any other body means no payload and no Content-Type, which is
    // how every GET here goes out.
    if (body.isObject())
        data = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return send(call, verb, path, data.isEmpty() ? QByteArray() : QByteArrayLiteral("application/json"), data);
}

QList<JiraNamedObject> JiraRestService::namedList(const QString &call, const QJsonValue &array)
{
    QList<JiraNamedObject> list;
    for (const QJsonValue &v : Array(call, array, QString())) {
        const QJsonObject o = Object(call, v, QString());
        // Each entry needs an id; a missing name is kept as empty text.
        list.append({Text(call, o, QStringLiteral("id")), Text(call, o, QStringLiteral("name"), false)});
    }
    return list;
}

QString JiraRestService::login(const QString &user, const QString &password)
{
    // The credentials are the UTF-8 text "user:password" in base64, so "bob" with "pw" gives
    // "Basic Ym9iOnB3". The /myself request below is what checks them; a refused login comes back
    // from send as an HTTP error.
    m_authorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    const QJsonObject me = Object(QStringLiteral("login"), request(QStringLiteral("login"), "GET", kApi + QStringLiteral("/myself")),
                                  QString());
    // The result is empty when the answer has no "name".
    return Text(QStringLiteral("login"), me, QStringLiteral("name"), false);
}

void JiraRestService::logout(const QString &)
{
    // Nothing is open on the server; the login is only forgotten.
    m_authorization.clear();
}

QList<JiraNamedObject> JiraRestService::getStatuses(const QString &)
{
    return namedList(QStringLiteral("getStatuses"), request(QStringLiteral("getStatuses"), "GET", kApi + QStringLiteral("/status")));
}

QList<JiraNamedObject> JiraRestService::getPriorities(const QString &)
{
    return namedList(QStringLiteral("getPriorities"),
                     request(QStringLiteral("getPriorities"), "GET", kApi + QStringLiteral("/priority")));
}

QList<JiraProject> JiraRestService::getProjects(const QString &)
{
    // A REST login sees every project it may browse; the exchange works with the one
    // of the settings, so only that one is asked for.
    const QString call = QStringLiteral("getProjects");
    // Ignores any listing and returns a single entry, taking the id and key from the configured
    // project key.
    const QJsonObject o = Object(call, request(call, "GET", kApi + QStringLiteral("/project/") + Path(m_projectKey)), QString());
    return {{Text(call, o, QStringLiteral("id")), Text(call, o, QStringLiteral("key"))}};
}

QList<JiraNamedObject> JiraRestService::getIssueTypesForProject(const QString &, const QString &projectId)
{
    const QString call = QStringLiteral("getIssueTypesForProject");
    const QJsonObject project = Object(call, request(call, "GET", kApi + QStringLiteral("/project/") + Path(projectId)), QString());
    // A project with no "issueTypes" field gives an empty list; a field that is present but not an
    // array throws.
    return namedList(call, project.value(QStringLiteral("issueTypes")).isUndefined() ? QJsonValue(QJsonArray())
                                                                                      : project.value(QStringLiteral("issueTypes")));
}

QList<JiraNamedObject> JiraRestService::getComponents(const QString &, const QString &projectKey)
{
    const QString call = QStringLiteral("getComponents");
    return namedList(call, request(call, "GET", kApi + QStringLiteral("/project/") + Path(projectKey) + QStringLiteral("/components")));
}

QList<JiraNamedObject> JiraRestService::getSavedFilters(const QString &)
{
    const QString call = QStringLiteral("getSavedFilters");
    // Only the login's favourite filters are listed, not every filter it can see.
    return namedList(call, request(call, "GET", kApi + QStringLiteral("/filter/favourite")));
}

QList<JiraIssue> JiraRestService::getIssuesFromFilter(const QString &, const QString &filterId)
{
    const QString call = QStringLiteral("getIssuesFromFilter");
    QList<JiraIssue> list;
    // An empty filter id returns an empty list without sending any request.
    if (filterId.isEmpty())
        return list;
    bool numeric = false;
    // The id must parse as an integer before it goes into the JQL. "10010" passes, while "10010 OR
    // project=X" throws.
    filterId.toLongLong(&numeric);
    if (!numeric)
        Malformed(call, QStringLiteral("неверный номер фильтра ") + filterId);
    for (int start = 0;;) {
        // The fields are limited to status, summary, updated and comment, plus the bug-id field
        // when one is set, which keeps each page small.
        const QString path = kApi + QStringLiteral("/search?jql=") + Path(QStringLiteral("filter=") + filterId)
            + QStringLiteral("&fields=status,summary,updated,comment")
            + (m_bugIdFieldId.isEmpty() ? QString() : QLatin1Char(',') + Path(m_bugIdFieldId))
            + QStringLiteral("&startAt=") + QString::number(start)
            + QStringLiteral("&maxResults=") + QString::number(PageSize);
        const QJsonObject page = Object(call, request(call, "GET", path), QString());
        const QJsonArray issues = Array(call, page.value(QStringLiteral("issues")), QStringLiteral("issues"));
        for (const QJsonValue &v : issues) {
            const QJsonObject o = Object(call, v, QStringLiteral("issue"));
            const QJsonObject fields = Object(call, o.value(QStringLiteral("fields")), QStringLiteral("fields"));
            JiraIssue i;
            i.id = Text(call, o, QStringLiteral("id"));
            i.key = Text(call, o, QStringLiteral("key"));
            i.status = Text(call, Object(call, fields.value(QStringLiteral("status")), QStringLiteral("status")),
                            QStringLiteral("id"));
            i.summary = Text(call, fields, QStringLiteral("summary"), false);
            i.updated = Text(call, fields, QStringLiteral("updated"), false);
            if (!m_bugIdFieldId.isEmpty()) {
                // The bug-id value is stored only when it is non-empty, as a single-value entry
                // under the field id.
                const QString marker = Text(call, fields, m_bugIdFieldId, false);
                if (!marker.isEmpty())
                    i.customFieldValues.append({m_bugIdFieldId, {marker}});
            }
            // The search carries the first comments of each issue with the count of all;
            // only an issue with more (or a server that left the field out) needs its
            // comments read on their own.
            const QJsonValue comment = fields.value(QStringLiteral("comment"));
            if (!comment.isUndefined() && !comment.isNull()) {
                const QJsonObject c = Object(call, comment, QStringLiteral("comment"));
                for (const QJsonValue &v : Array(call, c.value(QStringLiteral("comments")), QStringLiteral("comments")))
                    i.comments.append(ReadComment(call, v));
                const QJsonValue total = c.value(QStringLiteral("total"));
                // The list counts as complete only when "total" is numeric and no larger than what
                // was read. With total 25 and 20 comments it is incomplete, and the partial list
                // is cleared so the caller reads all of them on their own.
                i.commentsComplete = total.isDouble() && total.toInteger() <= i.comments.size();
                if (!i.commentsComplete)
                    i.comments.clear();
            }
            list.append(i);
        }
        // Advances by the issues actually returned, not by PageSize, so a server that caps
        // maxResults still pages correctly. With total 120 and pages of 50, start goes 50, 100,
        // 120, and the loop stops.
        start += int(issues.size());
        const int total = page.value(QStringLiteral("total")).toInt(-1);
        // An empty page or a missing "total" also ends the loop, so it cannot run on forever.
        if (issues.isEmpty() || total < 0 || start >= total)
            break;
    }
    return list;
}

QList<JiraComment> JiraRestService::getComments(const QString &, const QString &issueKey)
{
    const QString call = QStringLiteral("getComments");
    QList<JiraComment> list;
    // All comments are read in one request asking for up to 5000; there is no paging here.
    const QJsonObject page =
        Object(call, request(call, "GET", kApi + QStringLiteral("/issue/") + Path(issueKey) + QStringLiteral("/comment?maxResults=5000")),
               QString());
    for (const QJsonValue &v : Array(call, page.value(QStringLiteral("comments")), QStringLiteral("comments")))
        list.append(ReadComment(call, v));
    return list;
}

JiraIssue JiraRestService::createIssue(const QString &, const JiraIssue &issue)
{
    const QString call = QStringLiteral("createIssue");
    // The project is named by its key, while the issue type and the priority are named by their
    // ids.
    QJsonObject fields{{QStringLiteral("project"), QJsonObject{{QStringLiteral("key"), issue.project}}},
                       {QStringLiteral("summary"), issue.summary},
                       {QStringLiteral("description"), issue.description},
                       {QStringLiteral("issuetype"), QJsonObject{{QStringLiteral("id"), issue.type}}},
                       {QStringLiteral("priority"), QJsonObject{{QStringLiteral("id"), issue.priority}}}};
    if (!issue.components.isEmpty()) {
        QJsonArray components;
        for (const JiraNamedObject &c : issue.components)
            components.append(QJsonObject{{QStringLiteral("id"), c.id}});
        fields.insert(QStringLiteral("components"), components);
    }
    // Each custom field's values are joined with spaces into one text, so {"A", "B"} is sent as "A
    // B".
    for (const JiraCustomFieldValue &v : issue.customFieldValues)
        fields.insert(v.customfieldId, v.values.join(QLatin1Char(' ')));
    const QJsonObject created = Object(call, request(call, "POST", kApi + QStringLiteral("/issue"),
                                                     QJsonObject{{QStringLiteral("fields"), fields}}),
                                       QString());
    JiraIssue result;
    // Only the key is required in the answer; a missing id is left empty.
    result.id = Text(call, created, QStringLiteral("id"), false);
    result.key = Text(call, created, QStringLiteral("key"));
    return result;
}

JiraIssue JiraRestService::getIssue(const QString &, const QString &issueKey)
{
    const QString call = QStringLiteral("getIssue");
    // Only status, summary and updated are asked for, so comments and custom fields stay empty in
    // the result.
    const QJsonObject o = Object(
        call, request(call, "GET", kApi + QStringLiteral("/issue/") + Path(issueKey) + QStringLiteral("?fields=status,summary,updated")),
        QString());
    const QJsonObject fields = Object(call, o.value(QStringLiteral("fields")), QStringLiteral("fields"));
    JiraIssue i;
    i.id = Text(call, o, QStringLiteral("id"));
    // Here the key may be missing, unlike in the filter search, where it is required.
    i.key = Text(call, o, QStringLiteral("key"), false);
    i.status = Text(call, Object(call, fields.value(QStringLiteral("status")), QStringLiteral("status")), QStringLiteral("id"));
    i.summary = Text(call, fields, QStringLiteral("summary"), false);
    i.updated = Text(call, fields, QStringLiteral("updated"), false);
    return i;
}

QList<JiraNamedObject> JiraRestService::getAvailableActions(const QString &, const QString &issueKey)
{
    const QString call = QStringLiteral("getAvailableActions");
    const QJsonObject o =
        Object(call, request(call, "GET", kApi + QStringLiteral("/issue/") + Path(issueKey) + QStringLiteral("/transitions")), QString());
    return namedList(call, o.value(QStringLiteral("transitions")));
}

void JiraRestService::progressWorkflowAction(const QString &, const QString &issueKey, const QString &actionId)
{
    // The answer is discarded, so an empty 204 body is fine here.
    request(QStringLiteral("progressWorkflowAction"), "POST",
            kApi + QStringLiteral("/issue/") + Path(issueKey) + QStringLiteral("/transitions"),
            QJsonObject{{QStringLiteral("transition"), QJsonObject{{QStringLiteral("id"), actionId}}}});
}

void JiraRestService::addComment(const QString &, const QString &issueKey, const JiraComment &comment)
{
    // The author is whoever logged in; REST takes only the text.
    request(QStringLiteral("addComment"), "POST", kApi + QStringLiteral("/issue/") + Path(issueKey) + QStringLiteral("/comment"),
            QJsonObject{{QStringLiteral("body"), comment.body}});
}

void JiraRestService::addAttachmentsToIssue(const QString &, const QString &issueKey, const QString &fileName,
                                            const QByteArray &content)
{
    // A new boundary is made for each upload; Id128 writes the UUID as 32 hex digits with no
    // braces or dashes.
    const QByteArray boundary = "velmora-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QString name = fileName;
    // A quote, CR or LF would end the quoted filename or the header line early, so each becomes
    // "_": for example a"b.txt becomes a_b.txt.
    name.replace(QLatin1Char('"'), QLatin1Char('_')).replace(QLatin1Char('\r'), QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char('_'));
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += content;
    body += "\r\n--" + boundary + "--\r\n";
    // Goes straight to send because the body is multipart, not JSON. JIRA refuses attachment
    // uploads that lack the X-Atlassian-Token header.
    send(QStringLiteral("addAttachmentsToIssue"), "POST",
         kApi + QStringLiteral("/issue/") + Path(issueKey) + QStringLiteral("/attachments"),
         "multipart/form-data; boundary=" + boundary, body, {{"X-Atlassian-Token", "no-check"}});
}
