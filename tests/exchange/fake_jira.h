/*
 * Holds a JIRA project in memory as a JiraService, with public lists a test can seed and inspect
 * directly. Every service method first passes through enter, which appends the call name to calls,
 * runs onCall and throws a planned FakeJiraFailure when failOn matches; most then check the token
 * that login hands out. Issues live in a map keyed by the number after "WKP-", so keys are
 * resolved by cutting that prefix off. Status changes follow a fixed workflow table matched by
 * status name, and each performed action's name is appended to performed in order.
 */
#pragma once

// A JIRA project held in memory for the synchronisation tests: statuses, the
// project, components, the saved filter, issues with comments and attachments, and
// a workflow that offers each action only from the statuses where the real project
// offers it. It records every call and can be told to fail one.

#include "exchange/jira_error.h"
#include "exchange/jira_service.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <functional>

// A failure the test planned: the message names the call like any error of the
// double, and the server's own text is kept apart for the wire fakes, whose real
// server would not know our call names.
class FakeJiraFailure : public JiraError
{
public:
    // The message carries the call name so a test sees which call failed, while serverText keeps
    // only the text for the wire fakes' error answers. Example: call "getIssue" and text "down"
    // give the message "getIssue: down" and serverText "down".
    FakeJiraFailure(const QString &call, const QString &text, bool answerLost = false)
        : JiraError(call + QStringLiteral(": ") + text), serverText(text), answerLost(answerLost)
    {
    }
    QString serverText;
    // The server did the call, but its answer never reached the client.
    bool answerLost;
};

// The lists and flags are public so a test can prepare the project before a run and check it
// after; the private state holds only the planned failure and the next issue and comment numbers.
class FakeJira : public JiraService
{
public:
    struct Issue
    {
        JiraIssue data;
        QList<JiraComment> comments;
        // File name and content of each attachment, in the order they were added.
        QList<QPair<QString, QByteArray>> attachments;
    };

    // Issues store status ids, but the workflow and the filter compare status names; statusId and
    // statusName convert between the two using this list.
    QList<JiraNamedObject> statuses{{QStringLiteral("1"), QStringLiteral("Open")},
                                    {QStringLiteral("6"), QStringLiteral("Closed")},
                                    {QStringLiteral("10000"), QStringLiteral("Передан в ПЛВ")},
                                    {QStringLiteral("10001"), QStringLiteral("Отменено ПЛВ")},
                                    {QStringLiteral("10002"), QStringLiteral("Принято ПЛВ")},
                                    {QStringLiteral("10003"), QStringLiteral("Отложено")},
                                    {QStringLiteral("10004"), QStringLiteral("Исправлено")},
                                    {QStringLiteral("10005"), QStringLiteral("Установлено")}};
    QList<JiraProject> projects{{QStringLiteral("10100"), QStringLiteral("WKP")}};
    QList<JiraNamedObject> components{{QStringLiteral("200"), QStringLiteral("Окна")},
                                      {QStringLiteral("201"), QStringLiteral("Отчёты")}};
    QList<JiraNamedObject> filters{{QStringLiteral("300"), QStringLiteral("Мои")},
                                   {QStringLiteral("301"), QStringLiteral("НеЗакрытое")}};
    // Being a QMap, it keeps issues in ascending number order, which is the order
    // getIssuesFromFilter lists them.
    QMap<int, Issue> issues; // by number: WKP-<number>
    // Every call name in order, including calls that then failed, because enter records a call
    // before it may throw.
    QStringList calls;
    // Returned unchanged by takesLargeAttachments.
    bool largeAttachments = false;
    // Called at the start of every call, before a planned failure.
    std::function<void(const QString &call)> onCall;
    // Set by login; the REST fake uses loggedUser as the author of the comments it adds.
    QString loggedUser;
    QString loggedPassword;
    // The next createIssue makes the issue but its answer never arrives.
    bool loseCreateAnswer = false;

    // Fails the nth (from 1) call of that name with the text.
    void failOn(const QString &call, int nth = 1, const QString &text = QStringLiteral("сбой сервера"))
    {
        // Only one failure is planned at a time: a new failOn replaces the previous one.
        m_failCall = call;
        // Compared in enter with the count of that name after the current call is recorded, so nth
        // 2 lets the first call pass, fails the second and passes later ones as calls keeps
        // growing.
        m_failNth = nth;
        m_failText = text;
    }
    // An empty name never matches, since every name passed to enter is non-empty.
    void clearFailure() { m_failCall.clear(); }

    QString statusId(const QString &name) const
    {
        for (const JiraNamedObject &s : statuses)
            if (s.name == name)
                return s.id;
        // An unknown name comes back unchanged; statusName below likewise returns an unknown id
        // unchanged.
        return name;
    }
    QString statusName(const QString &id) const
    {
        for (const JiraNamedObject &s : statuses)
            if (s.id == id)
                return s.name;
        return id;
    }
    // An issue made in JIRA by someone else (or one exported earlier).
    QString addIssue(const QString &statusName, const QString &summary = QStringLiteral("Ошибка в JIRA"))
    {
        // Numbers start at 1 and only grow, so addIssue never uses 0, which existing relies on.
        // Example: the third issue added gets number 3, id 50003 and key WKP-3.
        const int n = m_nextIssue++;
        Issue i;
        i.data.id = QString::number(50000 + n);
        i.data.key = QStringLiteral("WKP-") + QString::number(n);
        i.data.status = statusId(statusName);
        i.data.summary = summary;
        i.data.updated = QStringLiteral("2026-03-10T12:00:00.000+03:00");
        issues.insert(n, i);
        return i.data.key;
    }
    // Cuts the four characters "WKP-" and converts the rest, so "WKP-3" gives issue 3. It records
    // no call, which is why the wire fakes use it to read an issue without counting an extra
    // request.
    Issue &issue(const QString &key) { return issues[key.mid(4).toInt()]; }
    QString addJiraComment(const QString &key, const QString &author, const QString &body)
    {
        // Comment ids come from the counter addComment also uses, so ids stay unique across both.
        const QString id = QString::number(m_nextComment++);
        issue(key).comments.append({id, author, body, QStringLiteral("2026-03-11T09:15:00.000+03:00")});
        return id;
    }
    // Counts the recorded list, so calls that failed are included.
    int count(const QString &call) const { return int(calls.count(call)); }

    // ---- the service
    QString login(const QString &user, const QString &password) override
    {
        // No check of the credentials: any login succeeds unless a failure was planned, and the
        // returned token is the one checkToken accepts.
        enter(QStringLiteral("login"));
        loggedUser = user;
        loggedPassword = password;
        return QStringLiteral("token-1");
    }
    void logout(const QString &token) override
    {
        enter(QStringLiteral("logout"));
        checkToken(token);
    }
    // The comma operator runs enter and checkToken for their throws before the list is returned.
    QList<JiraNamedObject> getStatuses(const QString &token) override { return (enter(QStringLiteral("getStatuses")), checkToken(token), statuses); }
    QList<JiraNamedObject> getPriorities(const QString &token) override
    {
        enter(QStringLiteral("getPriorities"));
        checkToken(token);
        return {{QStringLiteral("1"), QStringLiteral("Blocker")}, {QStringLiteral("3"), QStringLiteral("Major")}};
    }
    QList<JiraProject> getProjects(const QString &token) override { return (enter(QStringLiteral("getProjects")), checkToken(token), projects); }
    QList<JiraNamedObject> getIssueTypesForProject(const QString &token, const QString &projectId) override
    {
        enter(QStringLiteral("getIssueTypesForProject"));
        checkToken(token);
        // Only the first project's id is accepted.
        if (projectId != projects.value(0).id)
            throw JiraError(QStringLiteral("getIssueTypesForProject: нет проекта ") + projectId);
        return {{QStringLiteral("1"), QStringLiteral("Bug")}};
    }
    QList<JiraNamedObject> getComponents(const QString &token, const QString &projectKey) override
    {
        enter(QStringLiteral("getComponents"));
        checkToken(token);
        if (projectKey != QLatin1String("WKP"))
            throw JiraError(QStringLiteral("getComponents: нет проекта ") + projectKey);
        return components;
    }
    QList<JiraNamedObject> getSavedFilters(const QString &token) override { return (enter(QStringLiteral("getSavedFilters")), checkToken(token), filters); }
    QList<JiraIssue> getIssuesFromFilter(const QString &token, const QString &filterId) override
    {
        enter(QStringLiteral("getIssuesFromFilter"));
        checkToken(token);
        QList<JiraIssue> list;
        // Only filter 301 yields issues; any other id gets an empty list, not an error.
        if (filterId != QLatin1String("301"))
            return list;
        // Every issue whose status name is not Closed, in ascending number order.
        for (const Issue &i : std::as_const(issues))
            if (statusName(i.data.status) != QLatin1String("Closed"))
                list.append(i.data);
        return list;
    }
    QList<JiraComment> getComments(const QString &token, const QString &key) override
    {
        enter(QStringLiteral("getComments"));
        checkToken(token);
        return existing(key).comments;
    }
    JiraIssue createIssue(const QString &token, const JiraIssue &issue) override
    {
        enter(QStringLiteral("createIssue"));
        checkToken(token);
        // The issue is stored in Open first, so it exists even if the answer is lost below; then
        // the caller's fields replace the data, except the id, key, status and updated time
        // assigned here.
        const QString key = addIssue(QStringLiteral("Open"), issue.summary);
        Issue &created = this->issue(key);
        const JiraIssue kept = created.data;
        created.data = issue;
        created.data.id = kept.id;
        created.data.key = kept.key;
        created.data.status = kept.status;
        created.data.updated = kept.updated;
        // The flag is cleared before throwing, so only one create loses its answer, and the
        // created issue stays in the project.
        if (loseCreateAnswer) {
            loseCreateAnswer = false;
            throw FakeJiraFailure(QStringLiteral("createIssue"), QStringLiteral("соединение разорвано"), true);
        }
        return created.data;
    }
    JiraIssue getIssue(const QString &token, const QString &key) override
    {
        enter(QStringLiteral("getIssue"));
        checkToken(token);
        return existing(key).data;
    }
    QList<JiraNamedObject> getAvailableActions(const QString &token, const QString &key) override
    {
        enter(QStringLiteral("getAvailableActions"));
        checkToken(token);
        QList<JiraNamedObject> list;
        // Actions are matched by status name, not by id.
        const QString from = statusName(existing(key).data.status);
        // An action with an empty from list is offered from any status but Open. Example: a Closed
        // issue is offered only action 13, which leads back to Open, while an Open issue is
        // offered 11 and 12.
        for (const Action &a : workflow())
            if (a.from.contains(from) || (a.from.isEmpty() && from != QLatin1String("Open")))
                list.append({a.id, a.name});
        return list;
    }
    void progressWorkflowAction(const QString &token, const QString &key, const QString &actionId) override
    {
        enter(QStringLiteral("progressWorkflowAction"));
        checkToken(token);
        Issue &i = existing(key);
        // The action is looked up by its id, and its target status name is turned into the id the
        // issue stores.
        for (const Action &a : workflow())
            if (a.id == actionId) {
                i.data.status = statusId(a.to);
                performed.append(a.name);
                return;
            }
        throw JiraError(QStringLiteral("progressWorkflowAction: нет действия ") + actionId);
    }
    void addComment(const QString &token, const QString &key, const JiraComment &comment) override
    {
        enter(QStringLiteral("addComment"));
        checkToken(token);
        // The new comment gets the next comment id and a fixed created time; only the author and
        // body come from the argument.
        existing(key).comments.append(
            {QString::number(m_nextComment++), comment.author, comment.body, QStringLiteral("2026-03-12T10:00:00.000+03:00")});
    }
    void addAttachmentsToIssue(const QString &token, const QString &key, const QString &fileName,
                               const QByteArray &content) override
    {
        enter(QStringLiteral("addAttachmentsToIssue"));
        checkToken(token);
        existing(key).attachments.append({fileName, content});
    }
    bool takesLargeAttachments() const override { return largeAttachments; }

    // Action names as performed, in order.
    QStringList performed;

private:
    // One workflow transition; from and to hold status names, not ids.
    struct Action
    {
        QString id;
        QString name;
        QStringList from; // empty: from every status but Open
        QString to;
    };
    static const QList<Action> &workflow()
    {
        // Built once on first use and shared by every FakeJira.
        static const QList<Action> w{
            {QStringLiteral("11"), QStringLiteral("Передать в ПЛВ"), {QStringLiteral("Open")}, QStringLiteral("Передан в ПЛВ")},
            {QStringLiteral("12"), QStringLiteral("Закрыть"), {QStringLiteral("Open"), QStringLiteral("Передан в ПЛВ"),
                QStringLiteral("Отменено ПЛВ"), QStringLiteral("Принято ПЛВ"), QStringLiteral("Отложено"),
                QStringLiteral("Исправлено"), QStringLiteral("Установлено")}, QStringLiteral("Closed")},
            {QStringLiteral("13"), QStringLiteral("Открыть"), {}, QStringLiteral("Open")},
            {QStringLiteral("14"), QStringLiteral("Вернуть"), {QStringLiteral("Отменено ПЛВ"), QStringLiteral("Отложено"),
                QStringLiteral("Установлено")}, QStringLiteral("Передан в ПЛВ")},
            {QStringLiteral("15"), QStringLiteral("Отклонить"), {QStringLiteral("Передан в ПЛВ")}, QStringLiteral("Отменено ПЛВ")},
            {QStringLiteral("16"), QStringLiteral("Отклонено"), {QStringLiteral("Принято ПЛВ")}, QStringLiteral("Отменено ПЛВ")},
            {QStringLiteral("17"), QStringLiteral("Принять"), {QStringLiteral("Передан в ПЛВ")}, QStringLiteral("Принято ПЛВ")},
            {QStringLiteral("18"), QStringLiteral("Отложить"), {QStringLiteral("Передан в ПЛВ"), QStringLiteral("Принято ПЛВ")},
                QStringLiteral("Отложено")},
            {QStringLiteral("19"), QStringLiteral("Исправлено"), {QStringLiteral("Принято ПЛВ")}, QStringLiteral("Исправлено")},
            {QStringLiteral("20"), QStringLiteral("Установить"), {QStringLiteral("Исправлено")}, QStringLiteral("Установлено")},
        };
        return w;
    }
    void enter(const QString &call)
    {
        // Recorded before the failure check, so a failed call still appears in calls and in count.
        calls.append(call);
        // onCall runs before the planned failure, so a test can act on a call that is about to
        // fail.
        if (onCall)
            onCall(call);
        // count already includes the call just appended; the thrown failure carries the planned
        // text with the call name in front.
        if (call == m_failCall && count(call) == m_failNth)
            throw FakeJiraFailure(call, m_failText);
    }
    void checkToken(const QString &token) const
    {
        // Only the token login returns is accepted, so every checked call needs a token from a
        // prior login.
        if (token != QLatin1String("token-1"))
            throw JiraError(QStringLiteral("неверный ключ сеанса"));
    }
    Issue &existing(const QString &key)
    {
        // A key without the WKP- prefix maps to number 0, which addIssue never assigns, so such
        // keys end in the not-found error.
        const int n = key.startsWith(QLatin1String("WKP-")) ? key.mid(4).toInt() : 0;
        // The REST fake turns errors whose message starts with "Issue Does Not Exist" into a 404.
        if (!issues.contains(n))
            throw JiraError(QStringLiteral("Issue Does Not Exist: ") + key);
        return issues[n];
    }

    QString m_failCall;
    int m_failNth = 1;
    QString m_failText;
    int m_nextIssue = 1;
    // Comment ids start at 9001 and are shared by addJiraComment and addComment.
    int m_nextComment = 9001;
};
