/*
 * Declares the REST binding of JiraService: each public operation overrides the service interface,
 * and the private helpers request and send are shared by all of them to reach the server through
 * the single JiraHttp member. request takes an optional JSON body and returns a JSON value. send
 * takes raw bytes with their own content type and extra headers. namedList turns a JSON answer
 * into the id/name list that several lookups return. The fields hold the authorization, project
 * key and bug-id field the operations draw on.
 */
#pragma once

#include "exchange/jira_http.h"
#include "exchange/jira_service.h"

#include <QJsonValue>

// The same operations over JIRA's REST API v2 (/rest/api/2), for servers that no
// longer offer SOAP. Every request carries the login by basic authentication, so
// login only checks it and the "token" is not used on the wire.
class JiraRestService : public JiraService
{
public:
    explicit JiraRestService(const JiraSettings &settings);

    // Issues read per search request.
    static constexpr int PageSize = 500;

    QString login(const QString &user, const QString &password) override;
    void logout(const QString &token) override;
    QList<JiraNamedObject> getStatuses(const QString &token) override;
    QList<JiraNamedObject> getPriorities(const QString &token) override;
    QList<JiraProject> getProjects(const QString &token) override;
    QList<JiraNamedObject> getIssueTypesForProject(const QString &token, const QString &projectId) override;
    QList<JiraNamedObject> getComponents(const QString &token, const QString &projectKey) override;
    QList<JiraNamedObject> getSavedFilters(const QString &token) override;
    QList<JiraIssue> getIssuesFromFilter(const QString &token, const QString &filterId) override;
    QList<JiraComment> getComments(const QString &token, const QString &issueKey) override;
    JiraIssue createIssue(const QString &token, const JiraIssue &issue) override;
    JiraIssue getIssue(const QString &token, const QString &issueKey) override;
    QList<JiraNamedObject> getAvailableActions(const QString &token, const QString &issueKey) override;
    void progressWorkflowAction(const QString &token, const QString &issueKey, const QString &actionId) override;
    void addComment(const QString &token, const QString &issueKey, const JiraComment &comment) override;
    void addAttachmentsToIssue(const QString &token, const QString &issueKey, const QString &fileName,
                               const QByteArray &content) override;
    // Returning true tells the exchange that files of any size can go through
    // addAttachmentsToIssue here, so none are sent through the attachment web page.
    bool takesLargeAttachments() const override { return true; }

private:
    // The body defaults to an empty QJsonValue, so calls with nothing to send can omit it; call
    // names the operation being made.
    QJsonValue request(const QString &call, const QByteArray &verb, const QString &path, const QJsonValue &body = {});
    // For bodies that are not JSON: the caller gives the bytes, their content type and any extra
    // headers, which default to none.
    QJsonValue send(const QString &call, const QByteArray &verb, const QString &path, const QByteArray &contentType,
                    const QByteArray &body, const JiraHttp::Headers &extra = {});
    // Builds the JiraNamedObject list from a JSON value holding an array; call names the operation
    // it came from.
    QList<JiraNamedObject> namedList(const QString &call, const QJsonValue &array);

    JiraHttp m_http;
    QByteArray m_authorization;
    QString m_projectKey;
    QString m_bugIdFieldId;
};
