/*
 * Runs one exchange pass between the local bug tables and JIRA through a JiraService.
 * RunJiraExchange logs in and loads the statuses, the project, its components and the local
 * priority table. It then imports JIRA changes, exports new bugs, new events, attachments and
 * screenshots, and logs out. Local rows carry a ReplicationState ('I' imported, 'E' exported,
 * anything else pending) and an external_id linking them to JIRA keys or comment ids, and each
 * step uses both to skip finished work. The Adopt helpers relink work that reached JIRA on a
 * failed run so it is not sent twice. Cancellation is checked before each item, and progress goes
 * both to DU and to the progress callback.
 */
#include "exchange/jira_exchange.h"

#include "data/client_data_set.h"
#include "data/clock.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "exchange/jira_error.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>

namespace {

const QString kCreated = QStringLiteral("Создан");
const QString kHandedOver = QStringLiteral("Передан");
// An SQL IN list, searched as text for the closed statuses.
const QString kClosedStatuses = QStringLiteral(" 'Закрыт', 'Снят', 'Дубль'  ");

// Decodes each literal as UTF-8, so the Cyrillic names in the mapping tables come out right.
QStringList actions(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *n : names)
        list << QString::fromUtf8(n);
    return list;
}

// JIRA writes times as xsd:dateTime (SOAP) or with a "+0300" offset (REST).
QDateTime ParseJiraTime(const QString &text)
{
    QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    // Example: a text ending in "+0300" fails ISO parsing, and its fifth character from the end is
    // '+'. The last two digits are split off to give "+03:00" and it is parsed again.
    if (!dt.isValid() && t.size() > 5 && (t[t.size() - 5] == QLatin1Char('+') || t[t.size() - 5] == QLatin1Char('-')))
        dt = QDateTime::fromString(t.left(t.size() - 2) + QLatin1Char(':') + t.right(2), Qt::ISODateWithMs);
    // An unreadable time becomes the current clock time rather than failing the import; a parsed
    // one is converted to local time.
    if (!dt.isValid())
        return Clock::now();
    return dt.toLocalTime();
}

// A bad status or action is a fault of the data, not of the call that met it.
[[noreturn]] void Fail(const QString &text)
{
    throw mErrorException(text);
}

} // namespace

JiraExchange::JiraExchange(TDM &dm, JiraService &service, JiraSettings settings, Log log)
    : m_dm(dm), m_service(service), m_settings(std::move(settings)), m_log(std::move(log))
{
}

void JiraExchange::LogExchange(const QString &text)
{
    if (m_log)
        m_log(text);
}

void JiraExchange::ShowProgress(int value, const QString &text)
{
    if (DU)
        DU->ShowProgress(value, text);
}

void JiraExchange::HideProgress()
{
    if (DU)
        DU->HideProgress();
}

void JiraExchange::ReportProgress(const QString &phase, const QString &item, int done, int total)
{
    // Example: done 3, total 10 sends "<phase>: <item> 3 из 10"; total 0, as at login, sends the
    // phase alone.
    if (!m_progress)
        return;
    m_progress(total > 0 ? phase + QStringLiteral(": ") + item + QLatin1Char(' ') + QString::number(done)
                               + QStringLiteral(" из ") + QString::number(total)
                         : phase,
               done, total);
}

void JiraExchange::CheckCancelled()
{
    // Both the callback and its answer are optional. Cancelling throws, and RunJiraExchange then
    // logs out and rethrows.
    if (m_cancelled && m_cancelled())
        throw VelmoraError(QStringLiteral("Обмен прерван пользователем"));
}

void JiraExchange::RunJiraExchange()
{
    const QString user = m_dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_NAME"));
    ReportProgress(QStringLiteral("Вход в JIRA"), {}, 0, 0);
    // Login is outside the try: if it fails there is no token to log out with.
    m_token = m_service.login(user, m_password);
    m_statuses.clear();
    m_components.clear();
    try {
        m_statuses = m_service.getStatuses(m_token);
        m_service.getPriorities(m_token);
        const QList<JiraProject> projects = m_service.getProjects(m_token);
        // Only the first project returned is checked; it must carry the configured key, otherwise
        // the run stops with a program error.
        if (projects.isEmpty() || projects.first().key != m_settings.projectKey)
            Fail(QStringLiteral("Ошибка в номере проекта JIRA"));
        m_projectKey = projects.first().key;
        m_service.getIssueTypesForProject(m_token, projects.first().id);
        m_components = m_service.getComponents(m_token, m_projectKey);

        ClientDataSet priorities;
        m_dm.LoadDataSet(priorities, QStringLiteral("select * from priorities"));
        m_priorities.clear();
        // The local priority table is cached as name and sort order for MapJiraPriority.
        for (int r = 0; r < priorities.rowCount(); ++r)
            m_priorities.append({priorities.value(r, QStringLiteral("priority")).toString(),
                                 priorities.value(r, QStringLiteral("Sort_Order")).toInt()});

        CheckCancelled();
        // Import runs before export. JIRA's changes are recorded first, and a bug changed on both
        // sides stops the run in InsertImportedEvent before any local event is pushed.
        ImportJiraChanges();
        ExportNewBugs();
        ExportNewEvents();
        ExportFiles(true);
        ExportFiles(false);
    } catch (...) {
        // The error of the run is what the user must see, not a failed logout.
        try {
            m_service.logout(m_token);
        } catch (const std::exception &) {
        }
        HideProgress();
        throw;
    }
    // On success a failing logout propagates; only while another error is in flight is it
    // swallowed.
    m_service.logout(m_token);
    HideProgress();
}

// ---- mappings

QString JiraExchange::LocalStatusOf(const QString &jiraStatusName)
{
    // The two lists are paired by position: the JIRA name at index n maps to the local status at
    // index n.
    static const QStringList jira = actions(
        {"Open", "Closed", "Передан в ПЛВ", "Отменено ПЛВ", "Принято ПЛВ", "Отложено", "Исправлено", "Установлено"});
    static const QStringList local =
        actions({"Создан", "Закрыт", "Передан", "Отменим?", "Принят", "Отложен", "Для сборки", "Установлен"});
    return Recode(jiraStatusName, jira, local);
}

QString JiraExchange::MapJiraStatus(const QString &statusId) const
{
    QString name = statusId;
    // Status ids are resolved to names through the list loaded at login; an id not in that list is
    // passed on as if it were a name.
    for (const JiraNamedObject &s : m_statuses)
        if (s.id == statusId) {
            name = s.name;
            break;
        }
    return LocalStatusOf(name);
}

QString JiraExchange::MapJiraPriority(const QString &priorityTest) const
{
    // Example: a local priority with Sort_Order 1 is sent as "5" and one with 3 as "3"; a name not
    // in the table gives "3".
    for (const auto &[priority, sortOrder] : m_priorities)
        if (priority == priorityTest)
            return QString::number(6 - sortOrder);
    return QStringLiteral("3");
}

QStringList JiraExchange::ActionsFor(const QString &eventStatus, const QString &jiraStatus)
{
    const QString &e = eventStatus;
    const QString &j = jiraStatus;
    const auto is = [](const QString &a, const char *b) { return a == QString::fromUtf8(b); };
    // For some event statuses an unlisted JIRA status yields this one-item list as the action.
    // PerformJiraAction then reports it unless JIRA offers an action of that name.
    const auto unknown = QStringList{QStringLiteral("Не знаю Акцию для ") + e};
    // Example: event "Передан" while JIRA shows "Создан" gives the one action "Передать в ПЛВ",
    // and any unlisted JIRA status gives "Открыть" then "Передать в ПЛВ". Closed statuses are
    // found with contains on the list text, so a non-empty status counts as closed when its text
    // occurs anywhere in it.
    const QVariant chosen = TDU::CaseIIF({
        !e.isEmpty() && kClosedStatuses.contains(e), actions({"Закрыть"}),
        is(e, "Передан"), TDU::CaseIIF({
            is(j, "Создан"), actions({"Передать в ПЛВ"}),
            is(j, "Отменим?"), actions({"Вернуть"}),
            is(j, "Установлен"), actions({"Вернуть"}),
            true, actions({"Открыть", "Передать в ПЛВ"})}),
        is(e, "Отменим?"), TDU::CaseIIF({
            is(j, "Создан"), actions({"Передать в ПЛВ", "Отклонить"}),
            is(j, "Закрыт"), actions({"Открыть", "Передать в ПЛВ", "Отклонить"}),
            is(j, "Принят"), actions({"Отклонено"}),
            true, actions({"Отклонить"})}),
        is(e, "Принят"), TDU::CaseIIF({
            is(j, "Создан"), actions({"Передать в ПЛВ", "Принять"}),
            true, actions({"Принять"})}),
        is(e, "Отложен"), actions({"Отложить"}),
        is(e, "Установлен"), TDU::CaseIIF({
            is(j, "Передан"), actions({"Принять", "Исправлено", "Установить"}),
            is(j, "Принят"), actions({"Исправлено", "Установить"}),
            is(j, "Для сборки"), actions({"Установить"}),
            is(j, "Отложен"), actions({"Вернуть", "Принять", "Исправлено", "Установить"}),
            true, unknown}),
        is(e, "Для сборки"), TDU::CaseIIF({
            is(j, "Создан"), actions({"Передать в ПЛВ", "Принять", "Исправлено"}),
            is(j, "Передан"), actions({"Принять", "Исправлено"}),
            is(j, "Принят"), actions({"Исправлено"}),
            true, unknown}),
        true, QVariant()});
    // A null result means no branch matched the event status, and the run stops with a program
    // error.
    if (chosen.isNull())
        Fail(QStringLiteral("Не знаю как передать статус \"") + e + QStringLiteral("\" в акцию при старом статусе \"") + j
             + QStringLiteral("\""));
    return chosen.toStringList();
}

// Example: login "u1", description "Fixed" matches a body "u1: Fixed", as exported, or "Fixed"
// alone; both sides are trimmed first.
bool JiraExchange::CommentMatches(const QString &authorLogin, const QString &description, const QString &body)
{
    // Line breaks are folded on both sides: the local editor writes CR-LF, and a
    // comment imported from JIRA keeps whatever JIRA sent, CR-LF included.
    QString d = description.trimmed();
    d.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString b = body.trimmed();
    b.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return b == authorLogin + QStringLiteral(": ") + d || b == d;
}

// ---- import

void JiraExchange::ImportJiraChanges()
{
    LogExchange(QStringLiteral("Считываем изменения из JIRA"));
    // Filters are matched by name, and the last one with the configured name wins. With none, the
    // id stays empty and is passed on as it is.
    QString filterId;
    for (const JiraNamedObject &f : m_service.getSavedFilters(m_token))
        if (f.name == m_settings.filterName)
            filterId = f.id;
    const QString reading = QStringLiteral("Считываем все ошибки из JIRA");
    ShowProgress(-1, reading);
    const QList<JiraIssue> issues = m_service.getIssuesFromFilter(m_token, filterId);
    const int n = int(issues.size());
    for (int i = 0; i < n; ++i) {
        CheckCancelled();
        ReportProgress(QStringLiteral("Считываем изменения из JIRA"), QStringLiteral("ошибка"), i + 1, n);
        const JiraIssue &issue = issues[i];
        // Example: i 5 of n 20 shows 25 percent; the loop runs only when n is at least 1, so n is
        // never zero here.
        ShowProgress(i * 100 / n, reading);
        const QString status = MapJiraStatus(issue.status);
        QVariant found;
        // An issue linked to no local bug is either one this program created on a failed run,
        // which is adopted now, or someone else's, which is logged and skipped.
        if (!m_dm.TryGetOneValueFmt(found, QStringLiteral("select bug_id from bugs where external_id = '%s' "),
                                    QuoteSQL(issue.key))) {
            if (AdoptCreatedIssue(issue))
                continue;
            LogExchange(QStringLiteral("По чужой ошибке информацию не закачиваю ") + issue.key + QLatin1Char(' ')
                        + issue.summary);
            continue;
        }
        const int bug = found.toInt();
        // A search that brought all the issue's comments spares a call per issue.
        const QList<JiraComment> comments = issue.commentsComplete ? issue.comments : m_service.getComments(m_token, issue.key);
        for (const JiraComment &c : comments) {
            QVariantList event;
            // A comment already stored locally must still match its event's text. A mismatch means
            // it changed in JIRA, so both texts are logged and the run stops with a program error.
            if (m_dm.TryGetOneRecordFmt(event, QStringLiteral("select * from bug_events where external_id = '%s' "),
                                        QuoteSQL(c.id))) {
                const QString description = VarArrayFieldText(event, QStringLiteral("description"));
                const QString login = m_dm.GetUserLogin(VarArrayFieldInt(event, QStringLiteral("user_id")));
                if (!CommentMatches(login, description, c.body)) {
                    LogExchange(QStringLiteral("Произведена замена комментария "));
                    LogExchange(description);
                    LogExchange(QStringLiteral("------------> "));
                    LogExchange(c.body);
                    TDU::RaiseProgramError(QStringLiteral("Замена комментария -----------------> Экспорт прерван!!!!!!! ")
                                           + issue.key);
                }
            } else if (!AdoptSentComment(bug, c)) {
                InsertImportedEvent(bug, c.author, c.body, c.id, c.created, status);
                LogExchange(QStringLiteral("Добавлен комментарий к ") + issue.key);
            }
        }
        // The status of the newest event already imported or exported is the last status both
        // sides knew.
        const QString last = m_dm.GetOneValueFmt(QStringLiteral("select top 1 status from bug_events where ReplicationState "
                                                                "in ('E', 'I') and bug_id = %d  order by bug_events_id desc "),
                                                 bug)
                                 .toString();
        // A run that failed after performing an event's actions left the event unsent:
        // JIRA then shows our own status, which is no change made over there.
        QVariant pendingStatus;
        const bool ownChange =
            m_dm.TryGetOneValueFmt(pendingStatus,
                                   QStringLiteral("select top 1 status from bug_events where bug_id = %d and "
                                                  "(ReplicationState is null or not (ReplicationState in ('I', 'E')) ) "
                                                  "order by bug_events_id desc "),
                                   bug)
            && pendingStatus.toString() == status;
        // Example: last replicated "Создан", JIRA now maps to "Передан", and the newest pending
        // local event is not "Передан". A status-only event by "ПЛВ" is then added with the
        // issue's update time.
        if (last != status && !ownChange) {
            InsertImportedEvent(bug, QStringLiteral("ПЛВ"), QString(), QString(), issue.updated, status);
            LogExchange(QStringLiteral("Изменено состояние без комментария ") + issue.key);
        }
    }
}

bool JiraExchange::AdoptCreatedIssue(const JiraIssue &issue)
{
    // A run that failed between creating an issue and writing its key back (a lost
    // answer, a database error) left the bug unlinked; the issue names the bug it
    // was made for, so it is linked now instead of being created a second time.
    if (m_settings.bugIdFieldId.isEmpty())
        return false;
    // The last custom field value with the configured id counts. Its first value must be a
    // positive integer, the bug id written by ExportNewBugs.
    QString marker;
    for (const JiraCustomFieldValue &v : issue.customFieldValues)
        if (v.customfieldId == m_settings.bugIdFieldId && !v.values.isEmpty())
            marker = v.values.first().trimmed();
    bool numeric = false;
    const int bugId = marker.toInt(&numeric);
    if (!numeric || bugId <= 0)
        return false;
    QVariant event;
    // The bug must still be unlinked and have a pending creation event, and min picks the earliest
    // such event. With no match the aggregate gives null, which counts as not found.
    if (!m_dm.TryGetOneValueFmt(event,
                                QStringLiteral("select min(be.bug_events_id) from bug_events be, bugs b where b.bug_id = %d "
                                               "and be.bug_id = b.bug_id and b.external_id is null and be.Status = '%s' "
                                               "and (be.ReplicationState is null or be.ReplicationState = 'N') "),
                                bugId, kCreated)
        || event.isNull())
        return false;
    // Linking the bug and marking its creation event exported is what ExportNewBugs does after
    // createIssue, so the bug is not created again.
    m_dm.RunSQLFmt(QStringLiteral("update bugs set external_id = '%s' where bug_id = %d"), QuoteSQL(issue.key), bugId);
    m_dm.RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = 'E' where bug_events_id = %d "), event.toInt());
    LogExchange(QStringLiteral("BugID = ") + QString::number(bugId) + QStringLiteral(" уже создана в JIRA как ") + issue.key);
    return true;
}

bool JiraExchange::AdoptSentComment(int bugId, const JiraComment &comment)
{
    // A run that failed between sending an event's comment and marking the event
    // leaves the comment in JIRA unknown here; it is that event's, not a new one.
    ClientDataSet pending;
    // Pending events of the bug that have no comment id yet, oldest first, so the earliest
    // matching event claims the comment.
    m_dm.LoadDataSet(pending, Fmt(QStringLiteral("select bug_events_id, user_id, description from bug_events where bug_id = %d "
                                                 "and external_id is null and (ReplicationState is null or not "
                                                 "(ReplicationState in ('I', 'E')) ) order by bug_events_id"),
                                  bugId));
    // REST writes every comment as the exchange's own login; the body names the event's author.
    const QString exchangeLogin = m_dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_NAME"));
    for (int r = 0; r < pending.rowCount(); ++r) {
        const QString description = pending.value(r, 2).toString();
        const QString login = m_dm.GetUserLogin(pending.value(r, 1).toInt());
        // An event claims the comment only if it has text and the comment's author is the event's
        // user or the exchange login. The body must also match the exported form.
        if (description.trimmed().isEmpty() || (comment.author != login && comment.author != exchangeLogin)
            || !CommentMatches(login, description, comment.body))
            continue;
        // Only the comment id is set and the event stays pending. ExportNewEvents still performs
        // its status actions but skips the comment, because the id is set.
        m_dm.RunSQLFmt(QStringLiteral("update bug_events set external_id = '%s' where bug_events_id = %d"), QuoteSQL(comment.id),
                       pending.value(r, 0).toInt());
        LogExchange(QStringLiteral("Комментарий ") + comment.id + QStringLiteral(" уже отправлен с событием ")
                    + QString::number(pending.value(r, 0).toInt()));
        return true;
    }
    return false;
}

void JiraExchange::InsertImportedEvent(int bugId, const QString &author, const QString &text, const QString &commentId,
                                       const QString &when, const QString &status)
{
    // Any pending local event on the bug means both systems changed it since the last replication,
    // so the import stops rather than merge the two.
    const int pending = m_dm.GetOneValueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and    "
                                                           "(ReplicationState is null or not (ReplicationState in ('I', "
                                                           "'E')) ) "),
                                            bugId)
                            .toInt();
    if (pending != 0)
        TDU::RaiseProgramError(QStringLiteral("По ошибке ") + QString::number(bugId)
                               + QStringLiteral(" внесены изменения в двух системах. Требуется ручная синхронизация"));
    // Only one event per bug is current: earlier ones are cleared before the new row is added with
    // is_current 'Y'.
    m_dm.RunSQL(QStringLiteral("update bug_events set is_current = 'N' where is_current = 'Y' and bug_id = ")
                + QString::number(bugId));
    // Appended through a record set, so the text and the comment id are bound and
    // stored exactly as JIRA sent them.
    const QString sql = QStringLiteral("select * from bug_events where 1 = 2");
    // The never-true condition yields an empty record set with the table's columns, into which one
    // row is appended and then applied.
    ClientDataSet row;
    m_dm.LoadDataSet(row, sql);
    row.appendRow();
    row.SetFieldValue(QStringLiteral("bug_id"), bugId);
    row.SetFieldValue(QStringLiteral("user_id"), m_dm.FindOrAddUser(author));
    row.SetFieldValue(QStringLiteral("status"), status);
    row.SetFieldValue(QStringLiteral("date_event"), ParseJiraTime(when));
    row.SetFieldValue(QStringLiteral("description"), ReplaceLoneSurrogates(text).remove(QChar(0)));
    row.SetFieldValue(QStringLiteral("is_current"), QStringLiteral("Y"));
    // 'I' marks the event as imported, so later runs neither export it nor count it as pending.
    row.SetFieldValue(QStringLiteral("ReplicationState"), QStringLiteral("I"));
    row.SetFieldValue(QStringLiteral("external_id"), commentId.isEmpty() ? QVariant() : QVariant(commentId));
    m_dm.ApplyDataSet(row, sql);
}

// ---- export

void JiraExchange::ExportNewBugs()
{
    // Hides the progress display when the function ends, whether normally or by an exception.
    struct Hide
    {
        JiraExchange *x;
        ~Hide() { x->HideProgress(); }
    } hide{this};
    ClientDataSet rows;
    // Picks the pending creation event of each bug with no JIRA key in a folder marked for export
    // (need_export 'Y' or null). The bug must also have some event with status "Передан".
    m_dm.LoadDataSet(
        rows, Fmt(QStringLiteral("select be.*, b.*, bf.caption folder_caption from bug_Events be, bugs b, bug_folders bf "
                                 "where be.bug_id = b.bug_id and    b.folder_id = bf.folder_id and    (bf.need_export = "
                                 "'Y' or bf.need_export is null) and   (b.external_id is null) and      (        "
                                 "(be.Status = '%s') and exists(select * from bug_Events be2 where be2.bug_id = b.bug_id "
                                 "and be2.Status = '%s')      )   and (  ((be.ReplicationState is null) or "
                                 "(be.ReplicationState = 'N'))     )  order by be.bug_events_id "),
                  kCreated, kHandedOver));
    ShowProgress(80, QStringLiteral("Открыли запрос с новыми ошибками"));
    int count = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        CheckCancelled();
        ReportProgress(QStringLiteral("Выгрузка новых ошибок"), QStringLiteral("ошибка"), r + 1, rows.rowCount());
        const auto text = [&](const char *name) { return rows.value(r, QLatin1String(name)).toString(); };
        const int bugId = rows.value(r, QStringLiteral("bug_id")).toInt();
        // Rechecked per row: a bug with several pending creation events appears more than once,
        // and its first row has already linked it.
        if (!m_dm.GetOneValueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bugId).toString().isEmpty())
            continue;
        JiraIssue issue;
        issue.summary = text("caption");
        issue.description = text("description");
        issue.priority = MapJiraPriority(text("priority_test"));
        issue.type = QStringLiteral("1");
        issue.status = QStringLiteral("1");
        issue.project = m_projectKey;
        const int category = rows.value(r, QStringLiteral("category_id")).toInt();
        if (category != 0) {
            const QString caption =
                m_dm.GetOneValueFmt(QStringLiteral("select caption from bug_categories where category_id = %d"), category)
                    .toString()
                    .trimmed();
            // The last component whose trimmed name equals the category's caption is used; with no
            // match the issue has no component.
            for (const JiraNamedObject &c : m_components)
                if (c.name.trimmed() == caption)
                    issue.components = {c};
        }
        const QString folder = text("folder_caption");
        if (!folder.isEmpty())
            issue.customFieldValues.append({m_settings.folderFieldId, {folder}});
        const QString author = m_dm.GetUserLogin(rows.value(r, QStringLiteral("user_id")).toInt());
        if (!author.isEmpty())
            issue.customFieldValues.append({m_settings.loginFieldId, {author}});
        // Storing the bug id in its own field lets AdoptCreatedIssue relink the issue if the key
        // never gets written back.
        if (!m_settings.bugIdFieldId.isEmpty())
            issue.customFieldValues.append({m_settings.bugIdFieldId, {QString::number(bugId)}});
        QString key;
        try {
            key = m_service.createIssue(m_token, issue).key;
        } catch (const std::exception &e) {
            // Any failure of createIssue becomes a program error naming the bug, and the bug stays
            // unlinked.
            Fail(QStringLiteral("Ошибка заливки ") + QString::number(bugId) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
        }
        if (key.trimmed().isEmpty())
            Fail(QStringLiteral("Ошибка заливки ") + QString::number(bugId) + QStringLiteral(" JIRA не вернула ключ"));
        // The bug is linked before its event is marked, so a failure between the two updates still
        // keeps it from being created again.
        m_dm.RunSQLFmt(QStringLiteral("update bugs set external_id = '%s' where bug_id = ") + QString::number(bugId),
                       QuoteSQL(key));
        LogExchange(QStringLiteral("BugID = ") + QString::number(bugId) + QStringLiteral(" залили новую ошибку"));
        m_dm.RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = 'E' where bug_events_id = %d "),
                       rows.value(r, QStringLiteral("bug_events_id")).toInt());
        ShowProgress(85, QStringLiteral("Экспортируем новые замечания. ") + QString::number(++count));
    }
}

namespace {
// The pending rows of a table linked to exported bugs.
QString PendingRowsSql(const QString &table, const QString &condition)
{
    return QStringLiteral("select b.external_id, be.* from ") + table + QStringLiteral(" be, bugs b ")
        + QStringLiteral(" where ") + condition + QStringLiteral(" and (not (b.external_id is null)) and ")
        + QStringLiteral("   (ReplicationState is null or not (ReplicationState in ('I', 'E')) ) ")
        + QStringLiteral(" order by 2 ");
}
} // namespace

void JiraExchange::ExportNewEvents()
{
    struct Hide
    {
        JiraExchange *x;
        ~Hide() { x->HideProgress(); }
    } hide{this};
    LogExchange(QStringLiteral("Начинаем выгрузку новых событий"));
    ClientDataSet rows;
    // Every pending event of a linked bug, ordered by the event table's first column.
    m_dm.LoadDataSet(rows, PendingRowsSql(QStringLiteral("bug_events"), QStringLiteral("be.bug_id = b.bug_id")));
    for (int r = 0; r < rows.rowCount(); ++r) {
        CheckCancelled();
        ReportProgress(QStringLiteral("Выгрузка новых событий"), QStringLiteral("событие"), r + 1, rows.rowCount());
        // The first external_id is the bug's JIRA key; the event's own comes second.
        const QString key = rows.value(r, 0).toString();
        const int eventId = rows.value(r, QStringLiteral("bug_events_id")).toInt();
        const int bugId = rows.value(r, QStringLiteral("bug_id")).toInt();
        const QString eventStatus = rows.value(r, QStringLiteral("status")).toString();
        QString jiraStatus;
        try {
            // The issue is read afresh for each event, so actions are chosen from JIRA's current
            // status, which earlier events of the same bug may have changed.
            const JiraIssue issue = m_service.getIssue(m_token, key);
            jiraStatus = MapJiraStatus(issue.status);
            // No actions are performed when the mapped statuses already agree, for instance after
            // an earlier failed run performed them.
            if (jiraStatus != eventStatus)
                for (const QString &action : ActionsFor(eventStatus, jiraStatus))
                    PerformJiraAction(key, action, bugId);
            const QString description = rows.value(r, QStringLiteral("description")).toString().trimmed();
            // A comment id already set means the comment reached JIRA on an earlier, failed run.
            const bool commentSent = !rows.value(r, QStringLiteral("external_id_1")).toString().isEmpty();
            if (!description.isEmpty() && !commentSent) {
                const QString login = m_dm.GetUserLogin(rows.value(r, QStringLiteral("user_id")).toInt());
                // The body is the login, a colon and the text, the form CommentMatches and
                // AdoptSentComment recognise on later runs.
                m_service.addComment(m_token, key, {QString(), login, login + QStringLiteral(": ") + description, QString()});
                const QList<JiraComment> comments = m_service.getComments(m_token, key);
                if (comments.isEmpty())
                    throw JiraError(QStringLiteral("getComments: JIRA не вернула добавленный комментарий"));
                // The last comment returned is taken to be the one just added and stored as the
                // event's comment id.
                m_dm.RunSQLFmt(QStringLiteral("update bug_events set external_id = '%s' where bug_events_id = %d"),
                               QuoteSQL(comments.last().id), eventId);
            }
        } catch (const std::exception &e) {
            // Any failure, data errors included, is rethrown as a program error naming the event,
            // the key and both statuses, and the event stays pending.
            throw mErrorException(QStringLiteral("Проблемы по bug_event_id ") + QString::number(eventId) + QLatin1Char('(')
                                  + key + QStringLiteral(") ") + QStringLiteral(" JIRAСтатус = ") + jiraStatus
                                  + QStringLiteral(" ZVСтатус = ") + eventStatus + QStringLiteral(" : ")
                                  + QString::fromUtf8(e.what()));
        }
        // Marked exported only after its actions and comment have gone through.
        m_dm.RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = 'E' where bug_events_id = %d "), eventId);
    }
}

void JiraExchange::PerformJiraAction(const QString &key, const QString &action, int bugId)
{
    QString id;
    bool found = false;
    QString offered;
    // If several offered actions share the name, the last one's id is used; all names are
    // collected for the error text.
    for (const JiraNamedObject &a : m_service.getAvailableActions(m_token, key)) {
        if (a.name == action) {
            id = a.id;
            found = true;
        }
        offered += a.name + QLatin1Char(',');
    }
    if (!found)
        TDU::RaiseProgramError(QStringLiteral("Не сумел перекодировать акцию ") + action + QStringLiteral(" доступно: ")
                               + offered);
    m_service.progressWorkflowAction(m_token, key, id);
    LogExchange(QStringLiteral("По ошибке ") + QString::number(bugId) + QStringLiteral(" выполнено действие \"") + action
                + QLatin1Char('"'));
}

void JiraExchange::ExportFiles(bool attachments)
{
    struct Hide
    {
        JiraExchange *x;
        ~Hide() { x->HideProgress(); }
    } hide{this};
    ClientDataSet rows;
    if (attachments) {
        LogExchange(QStringLiteral("Выгрузка приложений"));
        // Attachments link to bugs through external_id with external_type 'B', while screenshots
        // link through bug_id.
        m_dm.LoadDataSet(rows, PendingRowsSql(QStringLiteral("Attachments"),
                                              QStringLiteral(" be.external_id = b.bug_id and be.external_type = 'B' ")));
    } else {
        LogExchange(QStringLiteral("Выгрузка копий экранов"));
        m_dm.LoadDataSet(rows, PendingRowsSql(QStringLiteral("screenshots"), QStringLiteral(" be.bug_id = b.bug_id ")));
    }
    for (int r = 0; r < rows.rowCount(); ++r) {
        CheckCancelled();
        ReportProgress(attachments ? QStringLiteral("Выгрузка приложений") : QStringLiteral("Выгрузка копий экранов"),
                       QStringLiteral("файл"), r + 1, rows.rowCount());
        const QString key = rows.value(r, 0).toString();
        QString name;
        QByteArray bytes;
        int id = 0;
        if (attachments) {
            id = rows.value(r, QStringLiteral("attach_id")).toInt();
            name = rows.value(r, QStringLiteral("file_name")).toString();
            const QVariant body = rows.value(r, QStringLiteral("file_body2"));
            if (!body.isNull()) {
                bytes = body.toByteArray();
            } else {
                // Older rows keep only the path of a file on a shared folder.
                QFile file(name);
                if (!file.open(QIODevice::ReadOnly))
                    Fail(QStringLiteral("Не удалось прочитать файл вложения ") + name + QStringLiteral(": ")
                         + file.errorString());
                bytes = file.readAll();
            }
        } else {
            id = rows.value(r, QStringLiteral("screenshot_id")).toInt();
            // qAbs keeps a minus sign out of the name: id -7 gives Screen7.jpg.
            name = QStringLiteral("Screen") + QString::number(qAbs(id)) + QStringLiteral(".jpg");
            bytes = rows.value(r, QStringLiteral("screenshot")).toByteArray();
        }
        const qint64 n = bytes.size();
        // When the service does not take large attachments, a file of at least SkippedSize is
        // skipped, one below BrowserSize is sent directly and any other goes through the browser.
        // A service that takes large attachments gets every file directly.
        const bool direct = n < BrowserSize || m_service.takesLargeAttachments();
        if (n >= SkippedSize && !m_service.takesLargeAttachments()) {
            LogExchange(QStringLiteral("Пропускаем пока большое вложение ") + QString::number(n));
            // A skipped file is not marked, so it is considered again on every run.
            continue;
        }
        ShowProgress(-1, QStringLiteral("Отправка вложения размером ") + QString::number(n));
        if (direct) {
            m_service.addAttachmentsToIssue(m_token, key, name, bytes);
            LogExchange(QStringLiteral("Отправили вложение для ") + key + QStringLiteral(" размер ") + QString::number(n));
        } else if (!m_browserUpload) {
            LogExchange(QStringLiteral("Вложение размером ") + QString::number(n) + QStringLiteral(" для ") + key
                        + QStringLiteral(" не отправлено: через SOAP файлы больше 150000 байт отправляются только "
                                         "через браузер, а загрузка через браузер не настроена"));
            // Without a browser upload the file stays pending as well, and the next file is tried.
            continue;
        } else {
            // The upload page takes the issue's numeric id rather than its key, so the issue is
            // read to get it.
            const JiraIssue issue = m_service.getIssue(m_token, key);
            // Stored names may be Windows paths; only the last part names the file.
            const QString path = TmpFileName(name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1));
            // The copy holds the attachment's contents: never leave it behind, also when the upload fails.
            const auto removeCopy = qScopeGuard([&path] { QFile::remove(path); });
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != n)
                Fail(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + file.errorString());
            file.close();
            m_browserUpload(path, issue.id);
            LogExchange(QStringLiteral("Отправили вложение (через web) для ") + key + QStringLiteral(" размер ")
                        + QString::number(n));
        }
        // Reached only after a send; each kind of file is marked exported in its own table.
        if (attachments)
            m_dm.RunSQLFmt(QStringLiteral("update attachments set ReplicationState = 'E' where attach_id = %d"), id);
        else
            m_dm.RunSQLFmt(QStringLiteral("update screenshots set ReplicationState = 'E' where screenshot_id = %d"), id);
    }
}
