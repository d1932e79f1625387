#pragma once

// FakeJira behind JIRA's REST API v2: each request of the REST binding becomes the
// same call on the stateful double, so a whole run can go over real HTTP(S).

#include "fake_http_server.h"
#include "fake_jira.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

inline FakeHttpServer::Response FakeJiraRest(FakeJira &jira, const FakeHttpServer::Request &r)
{
    const auto json = [](int status, const QJsonValue &v) {
        const QByteArray body = v.isArray() ? QJsonDocument(v.toArray()).toJson() : QJsonDocument(v.toObject()).toJson();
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
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    const QString token = QStringLiteral("token-1");
    try {
        if (path.value(0) == QLatin1String("myself")) {
            const QString auth = QString::fromUtf8(
                QByteArray::fromBase64(r.headers.value("authorization").mid(int(qstrlen("Basic ")))));
            jira.login(auth.section(QLatin1Char(':'), 0, 0), auth.section(QLatin1Char(':'), 1));
            return json(200, QJsonObject{{QStringLiteral("name"), auth.section(QLatin1Char(':'), 0, 0)}});
        }
        if (path.value(0) == QLatin1String("status"))
            return json(200, named(jira.getStatuses(token)));
        if (path.value(0) == QLatin1String("priority"))
            return json(200, named(jira.getPriorities(token)));
        if (path.value(0) == QLatin1String("filter"))
            return json(200, named(jira.getSavedFilters(token)));
        if (path.value(0) == QLatin1String("project") && path.size() == 3)
            return json(200, named(jira.getComponents(token, path[1])));
        if (path.value(0) == QLatin1String("project")) {
            // Asked by key for the project, then by id for its issue types.
            for (const JiraProject &p : jira.getProjects(token))
                if (p.key == path.value(1))
                    return json(200, QJsonObject{{QStringLiteral("id"), p.id}, {QStringLiteral("key"), p.key}});
            return json(200, QJsonObject{{QStringLiteral("id"), path.value(1)},
                                         {QStringLiteral("issueTypes"), named(jira.getIssueTypesForProject(token, path.value(1)))}});
        }
        if (path.value(0) == QLatin1String("search")) {
            QJsonArray issues;
            const QString filter = query.queryItemValue(QStringLiteral("jql"), QUrl::FullyDecoded).section(QLatin1Char('='), 1);
            for (const JiraIssue &i : jira.getIssuesFromFilter(token, filter)) {
                QJsonObject fields{{QStringLiteral("status"), QJsonObject{{QStringLiteral("id"), i.status}}},
                                   {QStringLiteral("summary"), i.summary},
                                   {QStringLiteral("updated"), i.updated}};
                for (const JiraCustomFieldValue &v : i.customFieldValues)
                    fields.insert(v.customfieldId, v.values.join(QLatin1Char(' ')));
                issues.append(QJsonObject{{QStringLiteral("id"), i.id}, {QStringLiteral("key"), i.key}, {QStringLiteral("fields"), fields}});
            }
            return json(200, QJsonObject{{QStringLiteral("startAt"), 0}, {QStringLiteral("total"), int(issues.size())},
                                         {QStringLiteral("issues"), issues}});
        }
        if (path.value(0) == QLatin1String("issue") && path.size() == 1) {
            const QJsonObject fields = in.value(QStringLiteral("fields")).toObject();
            JiraIssue issue;
            issue.project = fields.value(QStringLiteral("project")).toObject().value(QStringLiteral("key")).toString();
            issue.summary = fields.value(QStringLiteral("summary")).toString();
            issue.description = fields.value(QStringLiteral("description")).toString();
            issue.type = fields.value(QStringLiteral("issuetype")).toObject().value(QStringLiteral("id")).toString();
            issue.priority = fields.value(QStringLiteral("priority")).toObject().value(QStringLiteral("id")).toString();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                if (it.key().startsWith(QLatin1String("customfield_")))
                    issue.customFieldValues.append({it.key(), {it.value().toString()}});
            const JiraIssue created = jira.createIssue(token, issue);
            return json(201, QJsonObject{{QStringLiteral("id"), created.id}, {QStringLiteral("key"), created.key}});
        }
        const QString key = path.value(1);
        if (path.size() == 2 && r.method == "GET") {
            const JiraIssue i = jira.getIssue(token, key);
            return json(200, QJsonObject{{QStringLiteral("id"), i.id},
                                         {QStringLiteral("key"), i.key},
                                         {QStringLiteral("fields"),
                                          QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("id"), i.status}}},
                                                      {QStringLiteral("summary"), i.summary},
                                                      {QStringLiteral("updated"), i.updated}}}});
        }
        if (path.value(2) == QLatin1String("comment") && r.method == "GET") {
            QJsonArray comments;
            for (const JiraComment &c : jira.getComments(token, key))
                comments.append(QJsonObject{{QStringLiteral("id"), c.id},
                                            {QStringLiteral("author"), QJsonObject{{QStringLiteral("name"), c.author}}},
                                            {QStringLiteral("body"), c.body},
                                            {QStringLiteral("created"), c.created}});
            return json(200, QJsonObject{{QStringLiteral("comments"), comments}});
        }
        if (path.value(2) == QLatin1String("comment")) {
            jira.addComment(token, key, {QString(), jira.loggedUser, in.value(QStringLiteral("body")).toString(), QString()});
            return json(201, QJsonObject{{QStringLiteral("id"), QStringLiteral("0")}});
        }
        if (path.value(2) == QLatin1String("transitions") && r.method == "GET")
            return json(200, QJsonObject{{QStringLiteral("transitions"), named(jira.getAvailableActions(token, key))}});
        if (path.value(2) == QLatin1String("transitions")) {
            jira.progressWorkflowAction(token, key,
                                        in.value(QStringLiteral("transition")).toObject().value(QStringLiteral("id")).toString());
            return {204, "application/json", QByteArray(), false};
        }
    } catch (const JiraError &e) {
        return json(400, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{e.message()}}});
    }
    return json(404, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{QStringLiteral("no such resource")}}});
}
