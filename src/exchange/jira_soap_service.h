#pragma once

#include "exchange/jira_http.h"
#include "exchange/jira_service.h"

class QXmlStreamWriter;
class SoapReader;

// JIRA's SOAP service (RPC style, positional parameters in0, in1, ...) at
// "/rpc/soap/jirasoapservice-v2" of the server. The envelopes are written here and
// the answers read by SoapReader; faults and transport errors become JiraError
// carrying the fault text.
class JiraSoapService : public JiraService
{
public:
    explicit JiraSoapService(const JiraSettings &settings);

    static constexpr const char *EndpointPath = "/rpc/soap/jirasoapservice-v2";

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

    // The envelope of one call; each parameter writes its own element (in0, in1, ...).
    using Param = std::function<void(QXmlStreamWriter &, const QString &element)>;
    QByteArray Envelope(const QString &call, const QList<Param> &params) const;

private:
    SoapReader call(const QString &name, const QList<Param> &params);
    QList<JiraNamedObject> namedObjects(const QString &name, const QList<Param> &params);
    QString m_namespace;
    JiraHttp m_http;
};
