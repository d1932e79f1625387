/*
 * Counts bug events into one result row per period, either with four SQL statements per period or
 * by reading all events once and replaying them in date order in memory. setFolder fixes the
 * folder list that Conditions adds to every query. ComputeStatistics checks the options, rebuilds
 * the result columns from bug_statuses and bug_severities, derives the periods and then fills the
 * rows through CountPeriod or countWithEvents. Both routes hand each status or severity count to
 * setCount, which writes it to the Fld or Priorit column numbered by that text's index in the
 * loaded lists, so createResult must run before any row is counted.
 */
#include "bugs/bug_statistics.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QHash>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>
#include <vector>

namespace {

// The start of counting when dates are not limited by the typed range, and the "from" of the
// single row in onlyCurrent mode.
const QDate kEarliest(2000, 1, 1);

// Midnight of the day as SQL text; the queries and the events route both compare event dates
// against this text with >= from and < to.
QString sqlDate(const QDate &d) { return DateTimeToSQLText(QDateTime(d, QTime(0, 0))); }

// Case-insensitive position of text in list, or -1 when absent; setCount uses the index as the
// number in the column name.
int indexOfText(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// A SQLite connection takes the in-memory events route; any other connection, or none, takes the
// statements route until setRoute changes it.
BugStatistics::BugStatistics(TDM &dm)
    : m_dm(dm), m_route(dm.Lumdax && dm.Lumdax->isSqlite() ? Route::Events : Route::Statements)
{
}

// The folder's own id comes first, then the ids of its subfolders with status 'A'; folder 12 with
// subfolders 14 and 15 gives "12,14,15", and a folder without subfolders gives just "12".
void BugStatistics::setFolder(int folderId)
{
    // Only the direct subfolders: deeper levels are not part of "the folder".
    QStringList ids{QString::number(folderId)};
    ClientDataSet sub;
    m_dm.LoadDataSet(sub, Fmt(QStringLiteral("select folder_id from bug_folders where parent_folder_id = %d and status = 'A' "),
                              folderId));
    for (int r = 0; r < sub.rowCount(); ++r)
        ids << QString::number(sub.value(r, 0).toInt());
    m_folderList = ids.join(QLatin1Char(','));
}

// Each condition is an exists clause correlated through the alias be, so every query that appends
// this text must name bug_events as be. While the folder list is empty (setFolder not called) the
// folder condition is left out even with onlyFolder on.
QString BugStatistics::Conditions() const
{
    QString x;
    if (options.onlyTestPlan)
        x += QStringLiteral(" and  (exists (select * from bugs b where b.bug_id = be.bug_id and not (test_step_id is null))) ");
    if (options.onlyFolder && !m_folderList.isEmpty())
        x += QStringLiteral(" and (exists (select * from bugs b where b.bug_id = be.bug_id and b.folder_id in ( ") + m_folderList
             + QStringLiteral(") )) ");
    return x;
}

// Each period ends at to, the day after its last day, and counts created and closed bugs from its
// from, which is the previous period's to; the first from is kEarliest with allDates on, or
// options.first otherwise.
QList<BugStatistics::Period> BugStatistics::Periods(const QDate &firstEvent, const QDate &today) const
{
    const QDate tomorrow = today.addDays(1);
    QList<Period> periods;
    // One row covering everything before tomorrow.
    if (options.onlyCurrent) {
        periods.append({tomorrow, kEarliest});
        return periods;
    }
    QDate from = kEarliest;
    QDate start;
    QDate end = tomorrow;
    if (!options.allDates) {
        from = options.first;
        start = options.first;
        // The end is capped at tomorrow, so a typed range reaching into the future stops at
        // today's row.
        end = std::min(options.last.addDays(1), tomorrow);
    } else {
        start = firstEvent;
    }
    switch (options.unit) {
    case Days:
        break;
    case Weeks:
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) moves back 2 days.
        // Only the period ends are aligned; from keeps the unaligned first date, so the first
        // period can be shorter than a week.
        start = start.addDays(1 - start.dayOfWeek()); // Monday
        break;
    case Months:
        start = QDate(start.year(), start.month(), 1);
        break;
    }
    // Each step moves start by one unit and clamps it to end, so the last period may be shorter.
    // With Days and a typed range of three days, end is first plus 3 and the rows end at first
    // plus 1, 2 and 3, each one day long.
    while (start < end) {
        start = options.unit == Days ? start.addDays(1) : options.unit == Weeks ? start.addDays(7) : start.addMonths(1);
        if (start > end)
            start = end;
        periods.append({start, from});
        from = start;
    }
    return periods;
}

// The lists are reloaded on every run, so the Fld and Priorit numbers follow the current table
// contents; status texts are trimmed, severity captions are not.
void BugStatistics::createResult()
{
    ClientDataSet list;
    m_dm.LoadDataSet(list, QStringLiteral("select * from bug_statuses"));
    m_statuses.clear();
    for (int r = 0; r < list.rowCount(); ++r)
        m_statuses << list.value(r, QStringLiteral("status")).toString().trimmed();
    // Descending caption order, so Priorit0 is the caption that sorts last.
    m_dm.LoadDataSet(list, QStringLiteral("select * from bug_severities order by caption desc "));
    m_severities.clear();
    for (int r = 0; r < list.rowCount(); ++r)
        m_severities << list.value(r, QStringLiteral("caption")).toString();

    auto column = [](const QString &name, DataColumn::Kind kind) {
        DataColumn c;
        c.name = name;
        c.sourceName = name;
        c.kind = kind;
        return c;
    };
    // wDate holds the period's last day, OpenBugCnt the distinct bugs created in it and
    // CloseBugCnt the distinct bugs whose current event closed them in it; one Fld column per
    // status and one Priorit column per severity follow.
    QList<DataColumn> columns{column(QStringLiteral("wDate"), DataColumn::DateTime),
                              column(QStringLiteral("OpenBugCnt"), DataColumn::Integer),
                              column(QStringLiteral("CloseBugCnt"), DataColumn::Integer)};
    for (int i = 0; i < m_statuses.size(); ++i)
        columns << column(QStringLiteral("Fld%1").arg(i), DataColumn::Integer);
    for (int j = 0; j < m_severities.size(); ++j)
        columns << column(QStringLiteral("Priorit%1").arg(j), DataColumn::Integer);
    m_result.setColumns(columns);
}

QString BugStatistics::ComputeStatistics(const std::function<void(int, int)> &progress)
{
    // The typed range is needed only when neither onlyCurrent nor allDates applies; the check
    // precedes createResult, so a refused run leaves the previous result as it was.
    if (!options.onlyCurrent && !options.allDates && (!options.first.isValid() || !options.last.isValid()))
        return PeriodMissingText();
    createResult();

    QDate firstEvent;
    // The oldest event date is read only when the periods start from it.
    if (!options.onlyCurrent && options.allDates) {
        const QVariant min = m_dm.GetOneValue(QStringLiteral("select min(date_event) from bug_events "));
        // Without a single event there is no first period to start from.
        if (min.isNull())
            return NoEventsText();
        // The driver may return the minimum as a date, a datetime or text; text is read from its
        // first ten characters as yyyy-MM-dd.
        firstEvent = min.typeId() == QMetaType::QDateTime || min.typeId() == QMetaType::QDate
                         ? min.toDate()
                         : QDate::fromString(min.toString().left(10), QStringLiteral("yyyy-MM-dd"));
        if (!firstEvent.isValid())
            throw TVelmoraException(QStringLiteral("Не удалось прочитать дату первого события: ") + min.toString());
    }
    const QList<Period> periods = Periods(firstEvent, Clock::now().date());
    if (m_route == Route::Events) {
        countWithEvents(periods, progress);
    } else {
        // progress is called after each row with (rows done, rows in all).
        for (int i = 0; i < periods.size(); ++i) {
            CountPeriod(periods[i].to, periods[i].from);
            if (progress)
                progress(i + 1, int(periods.size()));
        }
    }
    // An empty text tells the caller the rows are complete.
    return {};
}

// The name is trimmed and looked up case-insensitively; an unknown status throws (an empty name
// included, unless bug_statuses has one), while an unknown severity is skipped and its count lost.
void BugStatistics::setCount(QList<QVariant> &values, const QString &prefix, const QStringList &list,
                             const QString &name, int count, bool unknownIsError)
{
    const int i = indexOfText(list, name.trimmed());
    if (i < 0) {
        if (unknownIsError)
            throw TVelmoraException(StatusNotFoundText() + name);
        return;
    }
    values[m_result.indexOf(prefix + QString::number(i))] = count;
}

void BugStatistics::CountPeriod(const QDate &to, const QDate &from)
{
    const QString t = sqlDate(to);
    const QString f = sqlDate(from);
    const QString x = Conditions();
    QList<QVariant> values(m_result.columnCount());
    // wDate is the last day inside the period.
    values[0] = to.addDays(-1);
    // Distinct bugs with a created-status event in [from, to).
    values[1] = m_dm.GetOneValue(
                        Fmt(QStringLiteral("select count(distinct bug_id) from bug_events be  where   be.date_event >= '%s' and be.date_event < '%s' and be.status = '%s' ") + x, f, t, CreatedStatus()))
                    .toInt();
    // Distinct bugs whose current event falls in [from, to) with one of the closed statuses.
    values[2] = m_dm.GetOneValue(
                        Fmt(QStringLiteral("select count(distinct bug_id) from bug_events be  where   be.date_event >= '%s' and be.date_event < '%s'   and be.is_current = 'Y' and be.status in (%s) ") + x, f, t, ClosedStatuses()))
                    .toInt();
    ClientDataSet counts;
    // Each bug's latest event before to (no event of the same bug before to with a higher
    // bug_events_id), grouped by status; t fills both date placeholders.
    m_dm.LoadDataSet(counts, Fmt(QStringLiteral("select be.status, count(*) cnt from bug_events be where   be.date_event < '%s'   and not exists (select 1 from bug_events be2 where                        be2.date_event < '%s'                      and be.bug_id = be2.bug_id                      and be.bug_events_id <  be2.bug_events_id)  ") + x + QStringLiteral("group by be.status "), t, t));
    for (int r = 0; r < counts.rowCount(); ++r)
        setCount(values, QStringLiteral("Fld"), m_statuses, counts.value(r, 0).toString(), counts.value(r, 1).toInt(), true);
    // The same latest-event rule, grouped by the bug's severity caption; with
    // severitiesWithoutClosed the closed statuses are filtered out.
    QString sql = QStringLiteral("select bs.caption, count(*) cnt from bug_events be, bugs b, bug_severities bs where   b.bug_id = be.bug_id   and bs.severity_id = b.severity_id   and be.date_event < '%s' ");
    if (options.severitiesWithoutClosed)
        sql += QStringLiteral("and (not be.status in ('Закрыт', 'Снят', 'Дубль') ) ");
    sql += QStringLiteral("  and not exists (select 1 from bug_events be2 where ") + QStringLiteral("                       be2.date_event < '%s' ") + QStringLiteral("                     and be.bug_id = be2.bug_id ") + QStringLiteral("                     and be.bug_events_id <  be2.bug_events_id) ")
           + QStringLiteral(" ") + x + QStringLiteral("group by bs.caption ");
    m_dm.LoadDataSet(counts, Fmt(sql, t, t));
    for (int r = 0; r < counts.rowCount(); ++r)
        setCount(values, QStringLiteral("Priorit"), m_severities, counts.value(r, 0).toString(), counts.value(r, 1).toInt(),
                 false);
    m_result.appendLoadedRow(values);
}

// Gives the same numbers as CountPeriod for each period, but from one read of all events matching
// Conditions.
void BugStatistics::countWithEvents(const QList<Period> &periods, const std::function<void(int, int)> &progress)
{
    // Texts are compared as the database compares them: without regard to case.
    QHash<QString, int> statusKeys;
    QStringList statusNames;
    QHash<QString, int> severityKeys;
    QStringList severityNames;
    // Gives each distinct case-folded text a key in first-seen order and keeps its first spelling
    // as the name; a null value gets -1.
    auto keyOf = [](QHash<QString, int> &keys, QStringList &names, const QVariant &v) {
        if (v.isNull())
            return -1;
        const QString name = v.toString();
        const QString folded = name.toCaseFolded();
        auto it = keys.constFind(folded);
        if (it != keys.constEnd())
            return it.value();
        names << name;
        return keys[folded] = int(names.size()) - 1;
    };
    // The closed statuses of ClosedStatuses, already case-folded for comparison.
    const QStringList closedList{QStringLiteral("закрыт"), QStringLiteral("снят"), QStringLiteral("дубль")};

    struct Event
    {
        QString date; // as stored: the statements compare the same text
        int bug;      // a unique negative key for an event without a bug
        int id;
        int status;   // -1: no status
        int severity; // -1: the bug has no severity row
        bool created;
        bool closedNow;
    };
    std::vector<Event> events;
    int orphan = 0;
    m_dm.Lumdax->forEachResult(
        QStringLiteral("select be.bug_id, be.bug_events_id, be.status, be.date_event, be.is_current, bs.caption "
                       "from bug_events be left join bugs b on b.bug_id = be.bug_id "
                       "left join bug_severities bs on bs.severity_id = b.severity_id "
                       "where not (be.date_event is null) ")
            + Conditions(),
        [&](QSqlQuery &q) {
            q.setForwardOnly(true);
            while (q.next()) {
                Event e;
                // Events without a bug get keys -1, -2 and so on, so each stands alone as its
                // bug's latest event, as in the statements, where a null bug_id matches no other
                // row.
                e.bug = q.value(0).isNull() ? --orphan : q.value(0).toInt();
                e.id = q.value(1).toInt();
                const QVariant status = q.value(2);
                e.status = keyOf(statusKeys, statusNames, status);
                const QVariant date = q.value(3);
                // A datetime value is written as SQL text so that it compares with sqlDate in the
                // same way as stored text does.
                e.date = date.typeId() == QMetaType::QDateTime ? DateTimeToSQLText(date.toDateTime()) : date.toString();
                const QString folded = status.toString().trimmed().toCaseFolded();
                e.created = !status.isNull() && folded == CreatedStatus().toCaseFolded();
                e.closedNow = !status.isNull() && q.value(4).toString().trimmed().compare(QStringLiteral("Y"), Qt::CaseInsensitive) == 0
                              && closedList.contains(folded);
                // Events without a bug have no severity, as the statements' join with bugs drops
                // them.
                e.severity = e.bug > 0 ? keyOf(severityKeys, severityNames, q.value(5)) : -1;
                events.push_back(std::move(e));
            }
            return false;
        });
    // Whether each status key names a closed status, tested on the trimmed, case-folded text.
    std::vector<bool> statusClosed(size_t(statusNames.size()));
    for (int s = 0; s < statusNames.size(); ++s)
        statusClosed[size_t(s)] = closedList.contains(statusNames[s].trimmed().toCaseFolded());

    // A stable sort keeps the query order for equal dates; the period loop and distinctIn both
    // rely on date order.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.date < b.date; });
    std::vector<const Event *> created, closed;
    // The two lists keep date order and hold only events of real bugs, as count(distinct bug_id)
    // ignores null.
    for (const Event &e : events) {
        if (e.bug > 0 && e.created)
            created.push_back(&e);
        if (e.bug > 0 && e.closedNow)
            closed.push_back(&e);
    }
    // Number of distinct bugs among list events dated in [from, to), found by binary search;
    // events of bug 5 twice and bug 7 once give 2, and from >= to gives 0.
    auto distinctIn = [](const std::vector<const Event *> &list, const QString &from, const QString &to) {
        if (!(from < to))
            return 0;
        auto lo = std::lower_bound(list.begin(), list.end(), from, [](const Event *e, const QString &d) { return e->date < d; });
        auto hi = std::lower_bound(lo, list.end(), to, [](const Event *e, const QString &d) { return e->date < d; });
        std::vector<int> bugs;
        for (auto it = lo; it != hi; ++it)
            bugs.push_back((*it)->bug);
        std::sort(bugs.begin(), bugs.end());
        return int(std::unique(bugs.begin(), bugs.end()) - bugs.begin());
    };

    // The latest event of each bug among those before the period's end, and what
    // those latest events add up to.
    QHash<int, const Event *> latest;
    std::vector<int> perStatus(size_t(statusNames.size()) + 1); // the last slot: no status
    std::vector<int> perSeverity(size_t(severityNames.size()));
    // Adds (sign +1) or removes (sign -1) one latest event in the status and severity totals; a
    // missing status counts only in the last status slot.
    auto contribute = [&](const Event *e, int sign) {
        perStatus[e->status < 0 ? perStatus.size() - 1 : size_t(e->status)] += sign;
        // An event without a status, or with a closed one, is not open.
        const bool open = e->status >= 0 && !statusClosed[size_t(e->status)];
        if (e->severity >= 0 && (!options.severitiesWithoutClosed || open))
            perSeverity[size_t(e->severity)] += sign;
    };

    size_t next = 0;
    for (int p = 0; p < periods.size(); ++p) {
        const QString t = sqlDate(periods[p].to);
        const QString f = sqlDate(periods[p].from);
        // Periods follow each other in date order, so each event is applied once, when the first
        // period ending after its date is reached, and stays applied for later periods.
        for (; next < events.size() && events[next].date < t; ++next) {
            const Event *e = &events[next];
            // A reference into latest, so assigning held replaces the bug's latest event in place.
            const Event *&held = latest[e->bug];
            // "Latest" means the highest event id, as in the statements; an event with a lower id
            // reached later in date order leaves the totals unchanged.
            if (held && held->id > e->id)
                continue;
            if (held)
                contribute(held, -1);
            held = e;
            contribute(e, +1);
        }
        QList<QVariant> values(m_result.columnCount());
        values[0] = periods[p].to.addDays(-1);
        values[1] = distinctIn(created, f, t);
        values[2] = distinctIn(closed, f, t);
        // The last slot is looked up as an empty status name.
        for (size_t s = 0; s < perStatus.size(); ++s)
            if (perStatus[s] > 0)
                setCount(values, QStringLiteral("Fld"), m_statuses, s + 1 == perStatus.size() ? QString() : statusNames[int(s)],
                         perStatus[s], true);
        for (size_t s = 0; s < perSeverity.size(); ++s)
            if (perSeverity[s] > 0)
                setCount(values, QStringLiteral("Priorit"), m_severities, severityNames[int(s)], perSeverity[s], false);
        m_result.appendLoadedRow(values);
        // Progress is reported after each row, as on the statements route.
        if (progress)
            progress(p + 1, int(periods.size()));
    }
}
