#pragma once

#include "exchange/jira_service.h"
#include "exchange/jira_settings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ClientDataSet;
class TDM;

// One run of the two-way exchange between the local bugs of the exported folders
// and the JIRA project: changes made in JIRA are read back first (and a bug changed
// on both sides stops the run), then new bugs, new events, attachments and
// screenshots are sent. Every row is marked as soon as it is done and there is no
// transaction, so a run that fails half-way leaves its finished rows marked and the
// next run goes on from there.
class JiraExchange
{
public:
    using Log = std::function<void(const QString &text)>;
    // Attaches a file to an issue through JIRA's web page (path, the issue's numeric id).
    using BrowserUpload = std::function<void(const QString &path, const QString &issueId)>;

    // Files from this size on are left for later and logged on every run.
    static constexpr qint64 SkippedSize = 2500001;
    // Files from this size on do not go into a SOAP call.
    static constexpr qint64 BrowserSize = 150001;

    JiraExchange(TDM &dm, JiraService &service, JiraSettings settings, Log log);

    // The password of the JIRA login (the login itself is the "EXP"/"USER_NAME" parameter).
    void setPassword(const QString &password) { m_password = password; }
    void setBrowserUpload(BrowserUpload upload) { m_browserUpload = std::move(upload); }
    // How far the run is: a text for the user, and done of total items (total 0: no count).
    using Progress = std::function<void(const QString &text, int done, int total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Asked between calls; a true answer ends the run with an error.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    // Raises on any failure; the token is logged out and the progress hidden in any case.
    void RunJiraExchange();

    // The JIRA workflow actions that take an issue whose status maps to jiraStatus to
    // the local status of an event; throws when the local status has no rule.
    static QStringList ActionsFor(const QString &eventStatus, const QString &jiraStatus);
    // A JIRA status name as a local status; throws for a name outside the mapping.
    static QString LocalStatusOf(const QString &jiraStatusName);
    // Whether a JIRA comment still says what the local event says.
    static bool CommentMatches(const QString &authorLogin, const QString &description, const QString &body);

private:
    void ImportJiraChanges();
    void ExportNewBugs();
    void ExportNewEvents();
    void ExportFiles(bool attachments);
    void PerformJiraAction(const QString &key, const QString &action, int bugId);
    bool AdoptCreatedIssue(const JiraIssue &issue);
    bool AdoptSentComment(int bugId, const JiraComment &comment);
    void InsertImportedEvent(int bugId, const QString &author, const QString &text, const QString &commentId,
                             const QString &when, const QString &status);
    QString MapJiraStatus(const QString &statusId) const;
    QString MapJiraPriority(const QString &priorityTest) const;
    void LogExchange(const QString &text);
    void ShowProgress(int value, const QString &text);
    void HideProgress();
    void ReportProgress(const QString &phase, const QString &item, int done, int total);
    void CheckCancelled();

    TDM &m_dm;
    JiraService &m_service;
    JiraSettings m_settings;
    Log m_log;
    BrowserUpload m_browserUpload;
    std::function<bool()> m_cancelled;
    Progress m_progress;
    QString m_password;

    // Run data
    QString m_token;
    QList<JiraNamedObject> m_statuses;
    QList<JiraNamedObject> m_components;
    QString m_projectKey;
    QList<std::pair<QString, int>> m_priorities; // priority, Sort_Order in table order
};
