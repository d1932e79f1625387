#pragma once

#include "exchange/jira_types.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The JIRA operations the synchronisation uses, in the form of JIRA's remote
// service: every call after login takes the token login returned. Each binding
// (SOAP, REST) and the tests' double implement it; failures are JiraError.
class JiraService
{
public:
    virtual ~JiraService() = default;

    virtual QString login(const QString &user, const QString &password) = 0;
    virtual void logout(const QString &token) = 0;
    virtual QList<JiraNamedObject> getStatuses(const QString &token) = 0;
    virtual QList<JiraNamedObject> getPriorities(const QString &token) = 0;
    virtual QList<JiraProject> getProjects(const QString &token) = 0;
    virtual QList<JiraNamedObject> getIssueTypesForProject(const QString &token, const QString &projectId) = 0;
    virtual QList<JiraNamedObject> getComponents(const QString &token, const QString &projectKey) = 0;
    virtual QList<JiraNamedObject> getSavedFilters(const QString &token) = 0;
    virtual QList<JiraIssue> getIssuesFromFilter(const QString &token, const QString &filterId) = 0;
    virtual QList<JiraComment> getComments(const QString &token, const QString &issueKey) = 0;
    // Returns the created issue; only its key is relied on.
    virtual JiraIssue createIssue(const QString &token, const JiraIssue &issue) = 0;
    virtual JiraIssue getIssue(const QString &token, const QString &issueKey) = 0;
    virtual QList<JiraNamedObject> getAvailableActions(const QString &token, const QString &issueKey) = 0;
    virtual void progressWorkflowAction(const QString &token, const QString &issueKey, const QString &actionId) = 0;
    virtual void addComment(const QString &token, const QString &issueKey, const JiraComment &comment) = 0;
    virtual void addAttachmentsToIssue(const QString &token, const QString &issueKey, const QString &fileName,
                                       const QByteArray &content) = 0;

    // Whether addAttachmentsToIssue takes files of any size. The SOAP call carries the
    // file inside the envelope, so large files must go through JIRA's web page instead.
    virtual bool takesLargeAttachments() const { return false; }
};
