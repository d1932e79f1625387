/*
 * Turns a BugFilter's pages into an SQL condition for the bug list, where bl is the current bug
 * row and blf is any bug event in a correlated exists subquery. The helpers build pieces:
 * ListCondition makes one column test from a check list and PeriodCondition makes a date_event
 * range. GetFilterCondition joins the pieces with kAnd and then strips any leading separator. The
 * same state also drives the tab marks in PageHasCriteria, the clearing of pages, and the Russian
 * description for printouts in Describe. FillFilterLists must have filled the lists before any
 * condition is built.
 */
#include "bugs/bug_filter.h"

#include "data/client_data_set.h"
#include "data/clock.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

namespace {

// The separator between condition parts; GetFilterCondition strips it from the front of its
// result, so the order of the parts does not matter for that.
const QString kAnd = QStringLiteral("\r\n and ");
// The opening of a correlated subquery over the bug's events; each caller appends "and …" clauses
// and closes it with ")".
const QString kExistsEvent =
    QStringLiteral(" exists (select blf.bug_events_id from q_bugs_list_all blF  where blf.bug_id = bl.bug_id  ");

// Midnight of the date as an SQL text literal in single quotes.
QString dateText(const QDate &date)
{
    return QLatin1Char('\'') + DateTimeToSQLText(QDateTime(date, QTime(0, 0))) + QLatin1Char('\'');
}

} // namespace

std::optional<int> BugFilter::DayOffset(PeriodChoice choice)
{
    // Week is 6 and not 7 because today counts too: today minus 6 days through today is seven
    // calendar days.
    switch (choice) {
    case Today:
        return 0;
    case TodayAndYesterday:
        return 1;
    case Week:
        return 6;
    case Month:
        return 30;
    case Range:
        return -1;
    default:
        return std::nullopt;
    }
}

void BugFilter::SetPeriod(int page, PeriodChoice choice)
{
    // Page is 0, 1 or 2; periods holds no other index.
    Period &p = periods[page];
    p.choice = choice;
    const std::optional<int> offset = DayOffset(choice);
    // Whole has no offset, so both dates become invalid and PeriodCondition then gives no
    // condition.
    if (!offset) {
        p.from = QDate();
        p.to = QDate();
    } else if (*offset >= 0) {
        // The dates hold the period as computed now, not as a moving window.
        const QDate today = Clock::now().date();
        // For example, Month on the 31st gives from the 1st and to the 31st. Range has offset -1,
        // so neither branch runs and the user's dates stay.
        p.from = today.addDays(-*offset);
        p.to = today;
    }
}

void BugFilter::FillFilterLists(TDM &dm)
{
    // One data set is reused for every query; each LoadDataSet replaces its rows.
    ClientDataSet rows;
    statuses.clear();
    dm.LoadDataSet(rows, QStringLiteral("select status from bug_statuses order by 1"));
    for (int r = 0; r < rows.rowCount(); ++r)
        statuses.add(rows.value(r, 0).toString());
    // The passed-statuses list of page 2 is a copy of the freshly loaded statuses.
    passedStatuses = statuses;

    priorities.clear();
    // The highest sort_order comes first; only the priority text is kept, so priorities are
    // matched by text.
    dm.LoadDataSet(rows, QStringLiteral("select priority, sort_order from priorities order by sort_order desc "));
    for (int r = 0; r < rows.rowCount(); ++r)
        priorities.add(rows.value(r, 0).toString());

    // Users are loaded once: after testers has any entry, later calls leave all three user lists
    // and their checks untouched.
    if (testers.isEmpty()) {
        enterPersons.clear();
        changedPersons.clear();
        dm.LoadDataSet(rows, QStringLiteral("select name, user_type, user_id from users order by 1"));
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QString name = rows.value(r, 0).toString();
            const int id = rows.value(r, 2).toInt();
            enterPersons.add(name, id);
            changedPersons.add(name, id);
            // Only users of type "T" go into the testers list; every user goes into the two person
            // lists.
            if (rows.value(r, 1).toString() == QLatin1String("T"))
                testers.add(name, id);
        }
    }

    severities.clear();
    // Columns are found by name because the query selects every column.
    dm.LoadDataSet(rows, QStringLiteral("select *  from bug_severities order by caption desc "));
    const int caption = rows.indexOf(QStringLiteral("caption"));
    const int id = rows.indexOf(QStringLiteral("severity_id"));
    for (int r = 0; r < rows.rowCount(); ++r)
        severities.add(rows.value(r, caption).toString(), rows.value(r, id).toInt());
}

QString BugFilter::ListCondition(const QString &column, const BugFilterList &list, bool ids)
{
    // The items are counted first, so the shortest equivalent form can be chosen.
    int checked = 0;
    int unchecked = 0;
    const BugFilterList::Item *lastChecked = nullptr;
    const BugFilterList::Item *lastUnchecked = nullptr;
    for (const BugFilterList::Item &i : list.items) {
        if (i.checked) {
            ++checked;
            lastChecked = &i;
        } else {
            ++unchecked;
            lastUnchecked = &i;
        }
    }
    // Names are user data: quoted so an apostrophe stays inside the literal.
    auto value = [ids](const BugFilterList::Item &i) {
        return ids ? QString::number(i.id) : QLatin1Char('\'') + QuoteSQL(i.text) + QLatin1Char('\'');
    };
    // Nothing checked means no restriction, not "match nothing".
    if (checked == 0)
        return {};
    if (checked == 1)
        return column + QStringLiteral(" = ") + value(*lastChecked);
    // When all but one item are checked, the one left out is excluded instead. For example, with
    // A, B and C where A and B are checked, the result is "col != 'C'".
    if (unchecked == 1)
        return column + QStringLiteral(" != ") + value(*lastUnchecked);
    // Otherwise an in list of the checked items: with A and B checked out of five, it builds "col
    // in ('A', " and then " 'B', ", drops the last ", " and closes it as "col in ('A',  'B') ".
    QString out;
    for (const BugFilterList::Item &i : list.items) {
        if (!i.checked)
            continue;
        if (out.isEmpty())
            out = column + QStringLiteral(" in (") + value(i) + QStringLiteral(", ");
        else
            out += QLatin1Char(' ') + value(i) + QStringLiteral(", ");
    }
    out.chop(2);
    return out + QStringLiteral(") ");
}

QString BugFilter::PeriodCondition(const Period &period)
{
    // An invalid date means that side is open, so Whole, with both dates cleared, yields an empty
    // string.
    const bool from = period.from.isValid();
    const bool to = period.to.isValid();
    // The to date is a whole day: everything before the next midnight.
    if (from && to)
        return QStringLiteral(" date_event between ") + dateText(period.from) + QStringLiteral(" and ")
            + dateText(period.to.addDays(1));
    if (from)
        return QStringLiteral(" date_event >= ") + dateText(period.from);
    if (to)
        return QStringLiteral(" date_event < ") + dateText(period.to.addDays(1));
    return {};
}

std::optional<int> BugFilter::TestStepNumber() const
{
    // Blank or spaces only means no step; surrounding spaces are allowed, so " 12 " gives 12.
    const QString text = testStepId.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok);
    // Text such as "1.5" or "12a" fails toInt and is refused with a message, not ignored.
    if (!ok)
        throw TVelmoraException(
            QStringLiteral("«%1» не является номером пункта плана: введите целое число").arg(text));
    return number;
}

QStringList BugFilter::KeywordLines() const
{
    QString text = keywords;
    // Windows and old Mac line breaks are both made "\n" before splitting.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\r\nb\r\n" splits into "a", "b" and "", and the trailing empty line is dropped. A lone
    // empty text stays as one empty line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString BugFilter::GetFilterCondition(int userId, const QString &userType) const
{
    // Checked first, so a bad test step refuses the whole condition.
    const std::optional<int> step = TestStepNumber();

    // Page 0 tests the bug's current row: status, priority, severity and tester.
    const QString s = ListCondition(QStringLiteral("bl.status"), statuses, false);
    const QString p = ListCondition(QStringLiteral("priority_test"), priorities, false);
    const QString v = ListCondition(QStringLiteral("bl.severity_id"), severities, true);
    const QString t = ListCondition(QStringLiteral("tester_id"), testers, true);
    const QString d0 = PeriodCondition(periods[0]);
    QString m;
    // Only types "T" and "D" have a responsible column; any other user type adds nothing, even
    // with the box checked.
    if (whereImResponsible) {
        if (userType == QLatin1String("T"))
            m = QStringLiteral("tester_id = ") + QString::number(userId);
        else if (userType == QLatin1String("D"))
            m = QStringLiteral("developer_id = ") + QString::number(userId);
    }

    const QString created = QStringLiteral("'Создан'");
    // Page 1 asks for a creation event ('Создан') by the checked people and/or inside the period;
    // the subquery is built only when at least one of the two is set.
    const QString e = ListCondition(QStringLiteral("blf.user_id"), enterPersons, true);
    const QString d1 = PeriodCondition(periods[1]);
    QString a;
    if (!e.isEmpty())
        a = kExistsEvent + QStringLiteral(" and ") + e + QStringLiteral(" and blf.status = ") + created
            + (d1.isEmpty() ? QString() : QStringLiteral(" and ") + d1) + QLatin1Char(')');
    else if (!d1.isEmpty())
        a = kExistsEvent + QStringLiteral(" and blf.status = ") + created + QStringLiteral(" and ") + d1
            + QLatin1Char(')');

    // Page 2 asks for any event matching the changed-by people, the passed statuses and the period
    // together. Each one that is set adds its clause, and a lone passed-status list still forms a
    // subquery.
    const QString h = ListCondition(QStringLiteral("blf.user_id"), changedPersons, true);
    const QString q = ListCondition(QStringLiteral("blf.status"), passedStatuses, false);
    const QString d2 = PeriodCondition(periods[2]);
    QString c2;
    if (!h.isEmpty())
        c2 = kExistsEvent + QStringLiteral(" and ") + h + (q.isEmpty() ? QString() : QStringLiteral(" and ") + q)
            + (d2.isEmpty() ? QString() : QStringLiteral(" and ") + d2) + QLatin1Char(')');
    else if (!d2.isEmpty())
        c2 = kExistsEvent + (q.isEmpty() ? QString() : QStringLiteral(" and ") + q) + QStringLiteral(" and ") + d2
            + QLatin1Char(')');
    else if (!q.isEmpty())
        c2 = kExistsEvent + QStringLiteral(" and ") + q + QLatin1Char(')');

    QString w;
    QString k2;
    // Keywords are ignored when the text is only blanks.
    if (!keywords.trimmed().isEmpty()) {
        // keywordChoice 1 joins the lines with or, so any word matches; any other value joins them
        // with and.
        const QString j = keywordChoice == 1 ? QStringLiteral("or") : QStringLiteral("and");
        const QStringList lines = KeywordLines();
        QString k1;
        for (int i = 0; i < lines.size(); ++i) {
            // Quoted against a closing apostrophe; "%" and "_" stay pattern characters.
            QString l = QStringLiteral(" like '%") + QuoteSQL(lines[i]) + QStringLiteral("%' ");
            // The joining word goes after every line but the last, so the like terms read "x like
            // '%a%' and y like '%b%'".
            if (i + 1 < lines.size())
                l += j + QLatin1Char(' ');
            k1 += QStringLiteral("blf.description ") + l;
            k2 += QStringLiteral("bl.caption ") + l;
        }
        // The lines are tested against event descriptions inside the subquery and, through k2,
        // against the bug caption.
        w = kExistsEvent + QStringLiteral(" and (") + k1 + QStringLiteral("))");
    }

    QString r;
    // The status part begins with a plain line break, not kAnd, and every later part starts with
    // kAnd.
    if (!s.isEmpty())
        r += QStringLiteral("\r\n") + s;
    // The order of the remaining parts in the statement: priority, severity, responsible user,
    // page 0 period, creation, changes, tester.
    for (const QString *part : std::initializer_list<const QString *>{&p, &v, &m, &d0, &a, &c2, &t})
        if (!part->isEmpty())
            r += kAnd + *part;
    if (!w.isEmpty())
        r += kAnd + QLatin1Char('(') + w + QStringLiteral(" or (") + k2 + QStringLiteral("))");
    if (step)
        r += kAnd + QStringLiteral("test_step_id = ") + QString::number(*step) + QLatin1Char(' ');

    // When the status part is empty, the first part added starts with kAnd; that prefix is removed
    // here so the result never holds "and and".
    while (r.startsWith(kAnd))
        r.remove(0, kAnd.size());
    if (r.trimmed().isEmpty())
        return {};
    // Callers append this to an existing where clause, so a non-empty result always begins with
    // its own "and".
    return QStringLiteral("\r\n and \r\n") + r.trimmed();
}

QString BugFilter::GetFilterCondition(TDM &dm) const
{
    // The same condition for the user logged in to the data module.
    return GetFilterCondition(dm.CurrentUserId(), dm.CurrentUserType());
}

bool BugFilter::PageHasCriteria(int page) const
{
    auto periodSet = [this](int pg) {
        const Period &p = periods[pg];
        // A Range counts only once a date is entered; any other choice except Whole counts on its
        // own.
        if (p.choice == Range)
            return p.from.isValid() || p.to.isValid();
        return p.choice != Whole;
    };
    switch (page) {
    case 0:
        // Severities are not tested here, so a check on them does not mark page 0.
        return periodSet(0) || whereImResponsible || testers.anyChecked() || statuses.anyChecked()
            || priorities.anyChecked();
    case 1:
        return periodSet(1) || enterPersons.anyChecked() || !testStepId.trimmed().isEmpty();
    case 2:
        return periodSet(2) || changedPersons.anyChecked() || passedStatuses.anyChecked();
    case 3:
        // Unlike GetFilterCondition, this does not trim, so a keyword text of blanks alone still
        // marks page 3.
        return !keywords.isEmpty();
    default:
        return false;
    }
}

void BugFilter::ClearFilterPage(int page)
{
    switch (page) {
    case 0:
        SetPeriod(0, Whole);
        testers.uncheckAll();
        statuses.uncheckAll();
        priorities.uncheckAll();
        whereImResponsible = false;
        break;
    case 1:
        SetPeriod(1, Whole);
        enterPersons.uncheckAll();
        break;
    case 2:
        SetPeriod(2, Whole);
        changedPersons.uncheckAll();
        passedStatuses.uncheckAll();
        break;
    case 3:
        // Page 3 is reset only when asked for directly; ClearFilter does not reach it.
        keywordChoice = 0;
        keywords.clear();
        break;
    default:
        break;
    }
}

void BugFilter::ClearFilter()
{
    // Pages 0 to 2 only, as the header states.
    for (int page = 0; page < 3; ++page)
        ClearFilterPage(page);
}

namespace {

QString periodWords(const BugFilter::Period &p)
{
    // Named choices give fixed words; Whole gives an empty string, and callers then skip the
    // period line.
    switch (p.choice) {
    case BugFilter::Whole:
        return QString();
    case BugFilter::Today:
        return QStringLiteral("сегодня");
    case BugFilter::TodayAndYesterday:
        return QStringLiteral("сегодня и вчера");
    case BugFilter::Week:
        return QStringLiteral("за неделю");
    case BugFilter::Month:
        return QStringLiteral("за месяц");
    case BugFilter::Range:
    case BugFilter::PeriodChoiceCount:
        break;
    }
    // Range falls through to explicit dates, with "…" for an open side, for example "с 01.03.2024
    // по …".
    const QString from = p.from.isValid() ? p.from.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("…");
    const QString to = p.to.isValid() ? p.to.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("…");
    return QStringLiteral("с %1 по %2").arg(from, to);
}

void addList(QStringList &out, const QString &label, const BugFilterList &list)
{
    // Adds a line only when the list has checked items, as "label: a, b".
    const QStringList texts = list.checkedTexts();
    if (!texts.isEmpty())
        out << label + QStringLiteral(": ") + texts.join(QStringLiteral(", "));
}

} // namespace

QStringList BugFilter::Describe() const
{
    QStringList out;
    // The lines of each page appear only when that page is marked, so a page with no criterion
    // adds nothing.
    if (PageHasCriteria(0)) {
        const QString period = periodWords(periods[0]);
        if (!period.isEmpty())
            out << QStringLiteral("Последнее состояние: ") + period;
        addList(out, QStringLiteral("Состояние"), statuses);
        addList(out, QStringLiteral("Ответственный тестировщик"), testers);
        addList(out, QStringLiteral("Важность"), priorities);
        addList(out, QStringLiteral("Влияние"), severities);
        if (whereImResponsible)
            out << QStringLiteral("Только те, где я ответственный");
    }
    if (PageHasCriteria(1)) {
        const QString period = periodWords(periods[1]);
        if (!period.isEmpty())
            out << QStringLiteral("Появившиеся: ") + period;
        addList(out, QStringLiteral("Завели"), enterPersons);
        if (!testStepId.trimmed().isEmpty())
            out << QStringLiteral("Шаг теста: ") + testStepId.trimmed();
    }
    if (PageHasCriteria(2)) {
        const QString period = periodWords(periods[2]);
        if (!period.isEmpty())
            out << QStringLiteral("Изменявшиеся: ") + period;
        addList(out, QStringLiteral("Изменяли"), changedPersons);
        addList(out, QStringLiteral("Проходили состояния"), passedStatuses);
    }
    // Keywords are listed after trimming each line, with blank lines dropped, whatever
    // PageHasCriteria(3) says.
    const QStringList words = KeywordLines();
    QStringList kept;
    for (const QString &w : words)
        if (!w.trimmed().isEmpty())
            kept << w.trimmed();
    if (!kept.isEmpty())
        out << (keywordChoice == 1 ? QStringLiteral("Любое из ключевых слов: ") : QStringLiteral("Все ключевые слова: "))
                   + kept.join(QStringLiteral(", "));
    return out;
}
