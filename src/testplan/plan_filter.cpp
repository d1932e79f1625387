/*
 * Decides which rows of an already loaded plan tree are shown, based on a PlanFilterCriteria.
 * apply checks the ids and finds the needed columns, then preloads id sets that only the database
 * knows into members. It then walks every node once to mark passing keys, optionally adds the
 * ancestors of matched rows, and finally trims the result to the subtrees of groups whose number
 * equals the one typed. matches reads those members, so it is meaningful only during and after
 * apply; isShown then answers per node from the stored set. The statement builders and the
 * settings helpers are static.
 */
#include "testplan/plan_filter.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "richtext/rich_text.h"

#include <QSettings>

namespace {

// Descriptions are searched within their first characters only.
constexpr int kDescriptionReach = 9999;

bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}

// Blank text counts as a whole number because it means "no id criterion". Otherwise only ASCII
// digits are accepted, and the value must also fit a long long, so " 42 " passes while "4a" and a
// digit string too long for 64 bits fail.
bool isWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    for (QChar ch : t)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    bool ok = false;
    t.toLongLong(&ok);
    return ok;
}

bool containsText(const QVariant &richText, const QString &typed)
{
    // The rich value is reduced to plain text and cut to its first kDescriptionReach characters
    // before a case-insensitive search for the trimmed typed text. An empty typed text matches
    // everything.
    return RichText::plainText(richText).left(kDescriptionReach).contains(typed.trimmed(), Qt::CaseInsensitive);
}

bool listHas(const QStringList &list, const QString &value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

int column(const PlanTreeRows &rows, const char *name)
{
    // Looks up the column index by name in the loaded row set, and throws with that name when the
    // column is missing.
    const int c = rows.rows().indexOf(QLatin1String(name));
    if (c < 0)
        throw VelmoraError(QStringLiteral("Не нашел поле ") + QLatin1String(name));
    return c;
}

// Collects the first column of each result row as an int; duplicates collapse in the set.
QSet<int> loadIds(TDM &dm, const QString &sql)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    QSet<int> ids;
    ids.reserve(ds.rowCount());
    for (int r = 0; r < ds.rowCount(); ++r)
        ids.insert(ds.value(r, 0).toInt());
    return ids;
}

// Keys shared by ReadSettings and WriteSettings, so the two stay in step.
const QString kGroupKey = QStringLiteral("TTestCase_TreeF/cbGroupFilter");
const QString kTestKey = QStringLiteral("TTestCase_TreeF/cbTestFilter");
const QString kParentKey = QStringLiteral("TTestCase_TreeF/cbIncludeParent");

} // namespace

QString PlanFilterCriteria::stateText() const
{
    // Each state is followed by ", ", so {"A","B"} gives "A, B, " and an empty list gives an empty
    // string, which NeedFiltering treats as no state criterion.
    QString s;
    for (const QString &state : states)
        s += state + QStringLiteral(", ");
    return s;
}

bool PlanFilterCriteria::stepCriterion() const
{
    // The three texts are joined before the blank test, so the result is blank only when all three
    // are blank.
    return !blank(stepId + stepName + stepDescription) || onlyCommented;
}

bool PlanFilter::NeedFiltering(const PlanFilterCriteria &c)
{
    // The filter is active if any text, list or flag is set, or if either choice is at Empty.
    // Choices at "Фильтровать" with nothing else set, or includeParent alone, leave the filter off
    // and every row shown.
    return !blank(c.number + c.testCaseId + c.name + c.description + c.stateText()) || c.stepCriterion()
        || !c.users.isEmpty() || !c.oldUsers.isEmpty() || c.notIncluded || c.notGoodRun
        || c.groupFilter == PlanFilterCriteria::Empty || c.testFilter == PlanFilterCriteria::Empty;
}

void PlanFilter::CheckIds(const PlanFilterCriteria &c)
{
    if (!isWholeNumber(c.testCaseId))
        throw VelmoraError(QStringLiteral("ID теста должен быть целым числом: ") + c.testCaseId.trimmed());
    if (!isWholeNumber(c.stepId))
        throw VelmoraError(QStringLiteral("ID шага должен быть целым числом: ") + c.stepId.trimmed());
}

QString PlanFilter::LoginList(const QStringList &logins)
{
    // Each login is quoted through QuoteSQL and the logins are joined with commas; an empty list
    // gives an empty string.
    QString u;
    for (const QString &login : logins)
        u = u.isEmpty() ? Fmt(QStringLiteral(" '%s' "), QuoteSQL(login))
                        : Fmt(QStringLiteral("%s, '%s' "), u, QuoteSQL(login));
    return u;
}

QString PlanFilter::HistoryStatement(const QStringList &logins)
{
    const QString u = LoginList(logins);
    // The same login list fills both IN clauses. The second column tags each key 'T' for a test or
    // 'G' for a group, and apply sorts the keys by that tag.
    return Fmt(QStringLiteral("select table_key, 'T' tbl_sort  from log_events where table_name = 'test_cases' and user_id in (%s) "
                              "UNION ALL select table_key, 'G' tbl_sort  from log_events where table_name = 'test_case_tree' "
                              "and user_id in (%s) "),
               u, u);
}

QString PlanFilter::StepStatement(const PlanFilterCriteria &c)
{
    // The step description is not part of the statement; stepDescriptionMatches checks it
    // separately for each test.
    if (blank(c.stepName) && blank(c.stepId) && !c.onlyCommented)
        return {};
    CheckIds(c);
    QString sql = QStringLiteral("select distinct test_case_id from test_steps  where 1 = 1   ");
    // The id is parsed and printed back as a number, so only digits enter the statement. Every
    // condition is added after "1 = 1", so each one can be appended on its own.
    if (!blank(c.stepId))
        sql += QStringLiteral(" and test_step_id = ") + QString::number(c.stepId.trimmed().toLongLong());
    sql += QStringLiteral("  ");
    if (!blank(c.stepName))
        sql += QStringLiteral(" and name like '%") + QuoteSQL(c.stepName.trimmed()) + QStringLiteral("%' ");
    sql += QStringLiteral("  ");
    if (c.onlyCommented)
        sql += QStringLiteral(" and (not (comment is null))");
    return sql;
}

QString PlanFilter::NotIncludedStatement()
{
    // Selects the tests that have no row in test_lab2case.
    return QStringLiteral("select test_case_id from test_cases tc  where not exists (select test_case_id from test_lab2case l "
                          "where l.test_case_id = tc.test_case_id) ");
}

QString PlanFilter::NeverPassedStatement()
{
    // Both alternatives are tied to a step of the same test: one parenthesised condition.
    const QString a = QStringLiteral(
        "select test_case_id from test_cases tc  where not exists (select test_case_id from run_cases r where r.test_case_id = "
        "tc.test_case_id)   or exists (  select st.test_case_id from test_steps st  where st.test_case_id = tc.test_case_id and (");
    const QString s = QStringLiteral("select top 1 run_state from run_steps r where r.test_step_id = st.test_step_id");
    // A test qualifies if it has no run_cases row at all, or if any of its steps has a latest
    // run_steps row (highest run_step_id) whose state is not PASS, or has no run_steps row at all.
    return a + QStringLiteral("(") + s + QStringLiteral(" order by run_step_id desc) <> 'PASS' ") + QStringLiteral("   or not exists (")
        + s + QStringLiteral(")") + QStringLiteral(")") + QStringLiteral("            ) ");
}

void PlanFilter::apply(TDM &dm, const PlanTreeRows &rows, const PlanFilterCriteria &c)
{
    // The ids are checked before any member is touched, so a bad id leaves the previous filter
    // fully in force.
    CheckIds(c);
    m_c = c;
    m_active = NeedFiltering(c);
    m_visible.clear();
    m_historyTests.clear();
    m_historyGroups.clear();
    m_stepTests.clear();
    m_stepsLoaded = false;
    m_notIncluded.clear();
    m_neverPassed.clear();
    m_userCol = -1;
    m_descrCol = -1;
    m_nameCol = -1;
    // An inactive filter keeps an empty visible set; isShown then returns true for every node
    // without consulting the set.
    if (!m_active)
        return;

    // test_case_id and state_name are only checked for presence here, so a missing column fails
    // before any database work. matches reads the state through cStateName.
    column(rows, "test_case_id");
    if (!c.users.isEmpty())
        m_userCol = column(rows, "user_id");
    if (!blank(c.description))
        m_descrCol = column(rows, "description");
    if (!c.states.isEmpty())
        column(rows, "state_name");
    if (!blank(c.name))
        m_nameCol = column(rows, "name");

    try {
        if (!c.oldUsers.isEmpty()) {
            ClientDataSet ds;
            dm.LoadDataSet(ds, HistoryStatement(c.oldUsers));
            for (int r = 0; r < ds.rowCount(); ++r)
                (ds.value(r, 1).toString().trimmed() == QLatin1String("T") ? m_historyTests : m_historyGroups)
                    .insert(ds.value(r, 0).toInt());
        }
        const QString steps = StepStatement(c);
        if (!steps.isEmpty()) {
            m_stepTests = loadIds(dm, steps);
            m_stepsLoaded = true;
        }
        if (c.notIncluded)
            m_notIncluded = loadIds(dm, NotIncludedStatement());
        if (c.notGoodRun)
            m_neverPassed = loadIds(dm, NeverPassedStatement());

        const bool byId = !blank(c.testCaseId);
        const QString typedId = c.testCaseId.trimmed();
        const QString number = c.number.trimmed();
        QSet<int> numbered;
        // Rows that pass by a criterion, not merely by "Все": only their
        // parents are added, else every group would come back with its tests.
        QSet<int> matched;
        const std::vector<int> nodes = rows.depthFirst();
        for (int node : nodes) {
            const int key = rows.key(node);
            bool pass;
            bool match = false;
            // A typed test id overrides both choices. A node passes when its test-id text contains
            // the typed id, so "12" also shows 120 and 312.
            if (byId) {
                pass = match = rows.value(node, PlanTreeRows::cTestId).toString().contains(typedId, Qt::CaseInsensitive);
            } else {
                // Under All every node of that kind passes without being matched. Under Filter a
                // node passes only if it matches. Under Empty no node of that kind passes, so that
                // kind is hidden entirely.
                const int d = rows.isTest(node) ? c.testFilter : c.groupFilter;
                match = d == PlanFilterCriteria::Filter && matches(dm, rows, node);
                pass = d == PlanFilterCriteria::All || match;
            }
            if (pass)
                m_visible.insert(key);
            if (match)
                matched.insert(key);
            // Groups whose number text equals the trimmed typed number exactly; they drive the
            // trimming step below.
            if (!number.isEmpty() && !rows.isTest(node) && rows.text(node, PlanTreeRows::cNumber) == number)
                numbered.insert(key);
        }
        if (c.includeParent) {
            QSet<int> ancestors;
            // Parents are climbed until parentNode returns a negative value, so every ancestor of
            // a matched row is added, not only the direct parent.
            for (int node : nodes)
                if (matched.contains(rows.key(node)))
                    for (int p = rows.parentNode(node); p >= 0; p = rows.parentNode(p))
                        ancestors.insert(rows.key(p));
            m_visible.unite(ancestors);
        }
        // The number rule comes last: it cuts away even the parents just added.
        if (!number.isEmpty() && !byId) {
            // A visible node is kept if it, or one of its ancestors, is a numbered group. For
            // example, with group "1.2" holding test T, T is kept, but the parent of "1.2" is
            // dropped even if includeParent added it.
            QSet<int> kept;
            for (int node : nodes) {
                if (!m_visible.contains(rows.key(node)))
                    continue;
                for (int n = node; n >= 0; n = rows.parentNode(n))
                    if (numbered.contains(rows.key(n))) {
                        kept.insert(rows.key(node));
                        break;
                    }
            }
            m_visible = kept;
        }
    } catch (...) {
        // On any failure the filter turns itself off, so the tree falls back to showing every row
        // before the error is passed on.
        m_active = false;
        m_visible.clear();
        throw;
    }
}

bool PlanFilter::matches(TDM &dm, const PlanTreeRows &rows, int node) const
{
    const bool test = rows.isTest(node);
    // The criteria are checked in sequence and the first failure rejects the node; criteria that
    // are not set are skipped.
    if (m_nameCol >= 0 && !containsText(rows.rows().value(rows.rowOf(node), m_nameCol), m_c.name))
        return false;
    if (!m_c.states.isEmpty()) {
        const QString state = rows.text(node, PlanTreeRows::cStateName);
        // A node with no state text fails any state criterion.
        if (state.isEmpty() || !listHas(m_c.states, state))
            return false;
    }
    if (m_userCol >= 0 && !listHas(m_c.users, rows.rows().value(rows.rowOf(node), m_userCol).toString().trimmed()))
        return false;
    if (m_descrCol >= 0 && !containsText(rows.rows().value(rows.rowOf(node), m_descrCol), m_c.description))
        return false;
    const int testId = rows.value(node, PlanTreeRows::cTestId).toInt();
    if (!m_c.oldUsers.isEmpty()) {
        // For history, tests are looked up by their test id and groups by their tree key, matching
        // the 'T' and 'G' split made in apply.
        const bool inHistory = test ? m_historyTests.contains(testId) : m_historyGroups.contains(rows.key(node));
        if (!inHistory)
            return false;
    }
    // Package and run criteria restrict only tests; groups are not checked against them.
    if (test && m_c.notIncluded && !m_notIncluded.contains(testId))
        return false;
    if (test && m_c.notGoodRun && !m_neverPassed.contains(testId))
        return false;
    if (m_c.stepCriterion()) {
        // Any step criterion rejects every group. When only a step description is set,
        // m_stepsLoaded is false, and the per-test query alone decides.
        if (!test)
            return false;
        if (m_stepsLoaded && !m_stepTests.contains(testId))
            return false;
        if (!blank(m_c.stepDescription) && !stepDescriptionMatches(dm, testId))
            return false;
    }
    return true;
}

bool PlanFilter::stepDescriptionMatches(TDM &dm, int testId) const
{
    ClientDataSet steps;
    // One query runs per candidate test, so a step-description filter costs a database round trip
    // for each test that reaches this check.
    dm.LoadDataSet(steps, QStringLiteral("select * from test_steps where test_case_id = ") + QString::number(testId));
    const int c = steps.indexOf(QStringLiteral("description"));
    if (c < 0)
        throw VelmoraError(QStringLiteral("Не нашел поле Description"));
    for (int r = 0; r < steps.rowCount(); ++r)
        if (containsText(steps.value(r, c), m_c.stepDescription))
            return true;
    return false;
}

bool PlanFilter::isShown(const PlanTreeRows &rows, int node) const
{
    if (!m_active)
        return true;
    if (!m_visible.contains(rows.key(node)))
        return false;
    // Tests follow their group while only the groups are filtered.
    if (rows.isTest(node) && m_c.groupFilter == PlanFilterCriteria::Filter && m_c.testFilter == PlanFilterCriteria::All) {
        const int parent = rows.parentNode(node);
        return parent >= 0 && m_visible.contains(rows.key(parent));
    }
    return true;
}

void PlanFilter::ReadSettings(QSettings &s, PlanFilterCriteria &c)
{
    auto choice = [&s](const QString &key, int &out) {
        bool ok = false;
        // Only integers from All to Empty are accepted; any other stored value leaves the current
        // choice in c unchanged.
        const int v = s.value(key).toString().trimmed().toInt(&ok);
        if (ok && v >= PlanFilterCriteria::All && v <= PlanFilterCriteria::Empty)
            out = v;
    };
    choice(kGroupKey, c.groupFilter);
    choice(kTestKey, c.testFilter);
    // The parent flag accepts "true"/"1" or "false"/"0" in any letter case; anything else,
    // including a missing key, leaves the current value.
    const QString p = s.value(kParentKey).toString().trimmed().toLower();
    if (p == QLatin1String("true") || p == QLatin1String("1"))
        c.includeParent = true;
    else if (p == QLatin1String("false") || p == QLatin1String("0"))
        c.includeParent = false;
}

void PlanFilter::WriteSettings(QSettings &s, const PlanFilterCriteria &c)
{
    // Only the two choices and the parent flag are stored; ReadSettings reads them back as text.
    s.setValue(kGroupKey, c.groupFilter);
    s.setValue(kTestKey, c.testFilter);
    s.setValue(kParentKey, c.includeParent);
}
