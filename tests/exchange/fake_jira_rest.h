/*
 * Serves the FakeJira double over JIRA's REST API v2 as a FakeHttpServer handler. FakeJiraRestCall
 * turns a request's method and path under /rest/api/2/ into a JiraService call name, and
 * FakeJiraRest dispatches on that name, converts the JSON body or query into the double's
 * arguments and writes the result as JSON. Errors thrown by the double become JSON error answers
 * with the status a JIRA server sends, and a planned lost answer becomes a truncated response. The
 * wire carries no session, so every call passes the token the double's login hands out.
 */
#pragma once

// FakeJira behind JIRA's REST API v2: each request of the REST binding becomes the
// same call on the stateful double (one call per request, so the double's call list
// and failOn count wire calls), so a whole run can go over real HTTP(S).

#include "fake_http_server.h"
#include "fake_jira.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

// The service operation a REST request stands for, named as JiraService names it.
inline QString FakeJiraRestCall(const FakeHttpServer::Request &r)
{
    // QUrl drops the query, and the 12 characters of "/rest/api/2/" are cut before splitting.
    // Example: "/rest/api/2/issue/WKP-3/comment?x=1" gives ["issue", "WKP-3", "comment"].
    const QStringList path = QUrl(QString::fromUtf8(r.path)).path().mid(int(qstrlen("/rest/api/2/"))).split(QLatin1Char('/'));
    const QString first = path.value(0);
    const bool get = r.method == "GET";
    // Any request to myself stands for login.
    if (first == QLatin1String("myself"))
        return QStringLiteral("login");
    if (first == QLatin1String("status"))
        return QStringLiteral("getStatuses");
    if (first == QLatin1String("priority"))
        return QStringLiteral("getPriorities");
    if (first == QLatin1String("filter"))
        return QStringLiteral("getSavedFilters");
    if (first == QLatin1String("search"))
        return QStringLiteral("getIssuesFromFilter");
    // Three parts mean project/<key>/components. Otherwise a numeric second part is a project id:
    // "project/10100" asks for issue types, while "project/WKP" converts to 0 and asks for the
    // project by key.
    if (first == QLatin1String("project"))
        return path.size() == 3 ? QStringLiteral("getComponents")
                                // Asked by the key of the settings for the project, then by id for its issue types.
                                : path.value(1).toLongLong() ? QStringLiteral("getIssueTypesForProject")
                                                             : QStringLiteral("getProjects");
    // Any other resource gets no call name and ends in FakeJiraRest's final 404; logout has no
    // route here.
    if (first != QLatin1String("issue"))
        return {};
    // A bare issue path stands for createIssue whatever the method.
    if (path.size() == 1)
        return QStringLiteral("createIssue");
    // issue/<key> stands for getIssue only with GET; other methods get no call name.
    if (path.size() == 2)
        return get ? QStringLiteral("getIssue") : QString();
    // GET reads the comments; any other method adds one. Transitions below follow the same rule.
    if (path[2] == QLatin1String("comment"))
        return get ? QStringLiteral("getComments") : QStringLiteral("addComment");
    if (path[2] == QLatin1String("transitions"))
        return get ? QStringLiteral("getAvailableActions") : QStringLiteral("progressWorkflowAction");
    if (path[2] == QLatin1String("attachments"))
        return QStringLiteral("addAttachmentsToIssue");
    return {};
}

namespace fakerest {

// The one file part of a multipart/form-data body: its file name and bytes.
inline std::pair<QString, QByteArray> FilePart(const QByteArray &contentType, const QByteArray &body)
{
    // Without a boundary parameter there is no part to find, and an empty name and content come
    // back.
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return {};
    // Parts are separated by "--" plus the boundary; the 9 skips "boundary=". Example:
    // boundary=abc gives the separator "--abc".
    const QByteArray boundary = "--" + contentType.mid(at + 9).trimmed();
    const qsizetype start = body.indexOf(boundary);
    // Only the first part is read: its headers end at the first blank line after the separator,
    // and its bytes end just before the CRLF that precedes the next separator.
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", start);
    const qsizetype end = body.indexOf("\r\n" + boundary, headersEnd);
    if (start < 0 || headersEnd < 0 || end < 0)
        return {};
    const QByteArray headers = body.mid(start, headersEnd - start);
    // The 10 is the length of filename=" with its quote; the name runs up to the next quote.
    const qsizetype name = headers.indexOf("filename=\"");
    const qsizetype nameEnd = headers.indexOf('"', name + 10);
    return {QString::fromUtf8(headers.mid(name + 10, nameEnd - name - 10)), body.mid(headersEnd + 4, end - headersEnd - 4)};
}

// A comment as JIRA writes it, with the author nested as an object holding its name.
inline QJsonObject Comment(const JiraComment &c)
{
    return QJsonObject{{QStringLiteral("id"), c.id},
                       {QStringLiteral("author"), QJsonObject{{QStringLiteral("name"), c.author}}},
                       {QStringLiteral("body"), c.body},
                       {QStringLiteral("created"), c.created}};
}

} // namespace fakerest

// searchComments: how many comments of each issue the search answer carries at most
// (as a real server cuts them); -1: all of them.
inline FakeHttpServer::Response FakeJiraRest(FakeJira &jira, const FakeHttpServer::Request &r, int searchComments = -1)
{
    using namespace fakerest;
    // The top-level value may be an array or an object, and the QJsonDocument has to be built from
    // the matching type.
    const auto json = [](int status, const QJsonValue &v) {
        const QByteArray body = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        return FakeHttpServer::Response{status, "application/json", body, false};
    };
    const auto named = [](const QList<JiraNamedObject> &list) {
        QJsonArray a;
        for (const JiraNamedObject &o : list)
            a.append(QJsonObject{{QStringLiteral("id"), o.id}, {QStringLiteral("name"), o.name}});
        return a;
    };
    const QUrl url(QString::fromUtf8(r.path));
    const QStringList path = url.path().mid(int(qstrlen("/rest/api/2/"))).split(QLatin1Char('/'));
    const QUrlQuery query(url);
    // A body that is not a JSON object gives an empty object, so missing fields read as empty
    // strings.
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    // The token login returns, passed to every call so the double's checkToken accepts it.
    const QString token = QStringLiteral("token-1");
    const QString call = FakeJiraRestCall(r);
    // The second path part: an issue key, a project key or a project id, depending on the call.
    const QString key = path.value(1);
    try {
        if (call == QLatin1String("login")) {
            // The header is Basic with base64 of user:password; the 6 characters of "Basic " are
            // cut before decoding.
            const QString auth = QString::fromUtf8(
                QByteArray::fromBase64(r.headers.value("authorization").mid(int(qstrlen("Basic ")))));
            // The user is the text before the first colon and the password everything after it,
            // colons included. Example: "u:p:q" gives user "u" and password "p:q".
            jira.login(auth.section(QLatin1Char(':'), 0, 0), auth.section(QLatin1Char(':'), 1));
            return json(200, QJsonObject{{QStringLiteral("name"), auth.section(QLatin1Char(':'), 0, 0)}});
        }
        if (call == QLatin1String("getStatuses"))
            return json(200, named(jira.getStatuses(token)));
        if (call == QLatin1String("getPriorities"))
            return json(200, named(jira.getPriorities(token)));
        if (call == QLatin1String("getSavedFilters"))
            return json(200, named(jira.getSavedFilters(token)));
        if (call == QLatin1String("getComponents"))
            return json(200, named(jira.getComponents(token, path[1])));
        // The double has no lookup by key, so its whole project list is searched; an unknown key
        // gets JIRA's 404 with its message.
        if (call == QLatin1String("getProjects")) {
            for (const JiraProject &p : jira.getProjects(token))
                if (p.key == key)
                    return json(200, QJsonObject{{QStringLiteral("id"), p.id}, {QStringLiteral("key"), p.key}});
            return json(404, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{QStringLiteral("No project could be found with key '") + key + QLatin1Char('\'')}}});
        }
        // Answers the project with its issue types, echoing the id that was asked.
        if (call == QLatin1String("getIssueTypesForProject"))
            return json(200, QJsonObject{{QStringLiteral("id"), key},
                                         {QStringLiteral("issueTypes"), named(jira.getIssueTypesForProject(token, key))}});
        if (call == QLatin1String("getIssuesFromFilter")) {
            QJsonArray issues;
            // The jql is read as filter=<id>, everything after the first '=' being the id.
            // Example: "filter=301" gives "301".
            const QString filter = query.queryItemValue(QStringLiteral("jql"), QUrl::FullyDecoded).section(QLatin1Char('='), 1);
            // Comments go into the search answer only when the fields parameter lists comment.
            const bool withComments = query.queryItemValue(QStringLiteral("fields")).split(QLatin1Char(',')).contains(QStringLiteral("comment"));
            const QList<JiraIssue> found = jira.getIssuesFromFilter(token, filter);
            // Paged as the server does it.
            const int startAt = query.queryItemValue(QStringLiteral("startAt")).toInt();
            const int maxResults = query.hasQueryItem(QStringLiteral("maxResults"))
                ? query.queryItemValue(QStringLiteral("maxResults")).toInt() : 50;
            for (const JiraIssue &i : found.mid(startAt, maxResults)) {
                QJsonObject fields{{QStringLiteral("status"), QJsonObject{{QStringLiteral("id"), i.status}}},
                                   {QStringLiteral("summary"), i.summary},
                                   {QStringLiteral("updated"), i.updated}};
                // Each custom field goes into fields under its own id, its values joined by a
                // space.
                for (const JiraCustomFieldValue &v : i.customFieldValues)
                    fields.insert(v.customfieldId, v.values.join(QLatin1Char(' ')));
                if (withComments) {
                    // Read from the project, not through getComments: the search is one call.
                    const QList<JiraComment> &all = jira.issue(i.key).comments;
                    QJsonArray comments;
                    // At most searchComments are sent, in order; maxResults reports how many were
                    // sent and total how many the issue has. Example: searchComments 2 and five
                    // comments send two with total 5, so the client can tell there are more to
                    // fetch.
                    for (const JiraComment &c : all)
                        if (searchComments < 0 || comments.size() < searchComments)
                            comments.append(Comment(c));
                    fields.insert(QStringLiteral("comment"),
                                  QJsonObject{{QStringLiteral("comments"), comments},
                                              {QStringLiteral("maxResults"), int(comments.size())},
                                              {QStringLiteral("total"), int(all.size())},
                                              {QStringLiteral("startAt"), 0}});
                }
                issues.append(QJsonObject{{QStringLiteral("id"), i.id}, {QStringLiteral("key"), i.key}, {QStringLiteral("fields"), fields}});
            }
            return json(200, QJsonObject{{QStringLiteral("startAt"), startAt}, {QStringLiteral("maxResults"), maxResults},
                                         {QStringLiteral("total"), int(found.size())}, {QStringLiteral("issues"), issues}});
        }
        if (call == QLatin1String("createIssue")) {
            const QJsonObject fields = in.value(QStringLiteral("fields")).toObject();
            JiraIssue issue;
            issue.project = fields.value(QStringLiteral("project")).toObject().value(QStringLiteral("key")).toString();
            issue.summary = fields.value(QStringLiteral("summary")).toString();
            issue.description = fields.value(QStringLiteral("description")).toString();
            issue.type = fields.value(QStringLiteral("issuetype")).toObject().value(QStringLiteral("id")).toString();
            issue.priority = fields.value(QStringLiteral("priority")).toObject().value(QStringLiteral("id")).toString();
            for (const QJsonValue &c : fields.value(QStringLiteral("components")).toArray()) {
                const QString id = c.toObject().value(QStringLiteral("id")).toString();
                // A component is kept only if its id is one of the double's, with the name taken
                // from there; unknown ids are dropped.
                for (const JiraNamedObject &known : std::as_const(jira.components))
                    if (known.id == id)
                        issue.components.append(known);
            }
            // Each top-level field named customfield_... becomes one custom value holding its
            // text.
            for (auto it = fields.begin(); it != fields.end(); ++it)
                if (it.key().startsWith(QLatin1String("customfield_")))
                    issue.customFieldValues.append({it.key(), {it.value().toString()}});
            // A lost answer thrown here reaches the catch below, which turns it into a truncated
            // response.
            const JiraIssue created = jira.createIssue(token, issue);
            return json(201, QJsonObject{{QStringLiteral("id"), created.id}, {QStringLiteral("key"), created.key}});
        }
        if (call == QLatin1String("getIssue")) {
            const JiraIssue i = jira.getIssue(token, key);
            // Only status, summary and updated are written; the issue's other fields are left out.
            return json(200, QJsonObject{{QStringLiteral("id"), i.id},
                                         {QStringLiteral("key"), i.key},
                                         {QStringLiteral("fields"),
                                          QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("id"), i.status}}},
                                                      {QStringLiteral("summary"), i.summary},
                                                      {QStringLiteral("updated"), i.updated}}}});
        }
        if (call == QLatin1String("getComments")) {
            QJsonArray comments;
            for (const JiraComment &c : jira.getComments(token, key))
                comments.append(Comment(c));
            return json(200, QJsonObject{{QStringLiteral("comments"), comments}, {QStringLiteral("total"), int(comments.size())}});
        }
        if (call == QLatin1String("addComment")) {
            // The author is whoever logged in.
            jira.addComment(token, key, {QString(), jira.loggedUser, in.value(QStringLiteral("body")).toString(), QString()});
            return json(201, fakerest::Comment(jira.issue(key).comments.last()));
        }
        if (call == QLatin1String("getAvailableActions"))
            return json(200, QJsonObject{{QStringLiteral("transitions"), named(jira.getAvailableActions(token, key))}});
        if (call == QLatin1String("progressWorkflowAction")) {
            jira.progressWorkflowAction(token, key,
                                        in.value(QStringLiteral("transition")).toObject().value(QStringLiteral("id")).toString());
            // 204 with an empty body, as JIRA answers a transition.
            return {204, "application/json", QByteArray(), false};
        }
        if (call == QLatin1String("addAttachmentsToIssue")) {
            // JIRA refuses a multipart upload without this header (its guard against cross-site posts).
            if (r.headers.value("x-atlassian-token") != "no-check")
                return json(403, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{QStringLiteral("XSRF check failed")}}});
            // Name and bytes of the single file part; a body without one passes an empty name and
            // content to the double.
            const auto [name, bytes] = FilePart(r.headers.value("content-type"), r.body);
            jira.addAttachmentsToIssue(token, key, name, bytes);
            return json(200, QJsonArray{QJsonObject{{QStringLiteral("filename"), name}, {QStringLiteral("size"), int(bytes.size())}}});
        }
    } catch (const FakeJiraFailure &e) {
        // This handler must come before the JiraError one, because FakeJiraFailure derives from
        // JiraError and would otherwise be caught there. A lost answer becomes a response marked
        // truncate rather than an error answer.
        if (e.answerLost)
            return FakeHttpServer::Response{.truncate = true};
        // A refused login is 401; anything else the server refuses, 400 with its messages.
        return json(call == QLatin1String("login") ? 401 : 400,
                    QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{e.serverText}}, {QStringLiteral("errors"), QJsonObject()}});
    } catch (const JiraError &e) {
        // Errors raised by the double itself carry its whole message; only the not-found message
        // of existing becomes a 404.
        return json(e.message().startsWith(QLatin1String("Issue Does Not Exist")) ? 404 : 400,
                    QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{e.message()}}});
    }
    // Reached when the call name is empty or unmatched, in which case the double records no call.
    return json(404, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{QStringLiteral("no such resource")}}});
}
