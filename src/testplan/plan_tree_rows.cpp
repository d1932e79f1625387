/*
 * Loads the plan tree rows from the server with a statement chosen by mode and builds a tree of
 * nodes over them. load runs the statement(s), then build resolves column positions by name,
 * caches one int key per row, links nodes by key or by template pass, and reapplies the last sort,
 * which also numbers positions. In PackageRelation it then computes the check marks. Groups are
 * keyed by positive tree ids and tests by negated test ids. When built by key, node and row
 * numbers coincide; when built by pass, a node refers to a row through Node::row, and one row can
 * back several nodes. The remaining methods walk the nodes for lookups, search, marks and
 * selection after a delete.
 */
#include "testplan/plan_tree_rows.h"

#include "data/dm.h"
#include "richtext/rich_text.h"

#include <QSet>
#include <algorithm>

namespace {

// Indexed by the Column enum, so the order here must match it; build looks each name up in the
// loaded set. Iterration is spelled as the temporary table names it.
const char *const kColumnNames[PlanTreeRows::ColumnCount] = {
    "test_case_tree_id", "number", "name_rtf", "name", "description", "parent_tree_id", "test_case_id",
    "lu_time", "state_name", "color", "locked", "locked_user", "cnt_attach", "test_lab_id", "data_changed",
    "cnt", "img_state", "Iterration"};

// The parent a row hangs under: in TemplateRelation mode keys repeat, so a
// child is found by its parent's key together with the parent's pass.
qint64 linkOf(int parentKey, int iteration)
{
    // The pass goes into the high 32 bits and the key, cast to unsigned, into the low 32, so a
    // negative key does not spread its sign over the pass. Example: key -5 at pass 1 gives
    // 0x1_FFFFFFFB.
    return (qint64(iteration) << 32) | quint32(parentKey);
}

bool isBlankKey(const QVariant &v)
{
    // Null and 0 both count as no key. In PackageRelation the left join leaves test_lab_id null
    // for a test outside the package.
    return v.isNull() || v.toInt() == 0;
}

} // namespace

QString PlanTreeRows::Statement(PlanTreeMode mode, int packageId)
{
    switch (mode) {
    case PlanTreeMode::Plan:
        // Groups keep their positive tree id as key. Tests are keyed by the negated test_case_id
        // and hang under their test_case_tree_id, so one key column and one parent column serve
        // both halves. Groups report test_case_id 0.
        return QStringLiteral("select test_case_tree_id, number, ") + QStringLiteral("tr.name as name_rtf")
            + QStringLiteral(", tr.name, tr.description, parent_tree_id, 0 test_case_id, "
                             "  lu_time, ts.name state_name, lv.color, "
                             "  'N' locked, '                    ' locked_user, "
                             "  tr.user_id, "
                             "  (select count(*) from attachments "
                             "     where external_id = tr.test_case_tree_id and external_type = 'T' ) cnt_attach "
                             "  from test_case_tree tr "
                             "     left outer join test_case_tree_levels lv on tr.level_id = lv.level_id "
                             "     left outer join test_case_states ts on tr.test_case_state_id = ts.test_case_state_id "
                             "  where tr.is_archive = 'N' "
                             "union all "
                             "select 0 - test_case_id, test_no, tc.name, tc.name, tc.description, test_case_tree_id, test_case_id, "
                             "  lu_time, ts.name state_name, ts.color, "
                             "  tc.locked, tc.locked_user, "
                             "  tc.user_id, "
                             "  (select count(*) from attachments "
                             "      where external_id = tc.test_case_id and external_type = 'C' ) cnt_attach "
                             " from test_cases tc, test_case_states ts "
                             " where tc.test_case_state_id = ts.test_case_state_id and is_archive = 'N' ");
    case PlanTreeMode::SelectTemplate:
        // Same shape as Plan, limited to template tests and without the attachment count.
        return QStringLiteral("select test_case_tree_id, number, ") + QStringLiteral("tr.name as name_rtf")
            + QStringLiteral(", tr.name, description, parent_tree_id, 0 test_case_id, "
                             "  lu_time, '          ' state_name, lv.color, "
                             "  user_id, "
                             "  'N' locked, '                    ' locked_user "
                             "  from test_case_tree tr "
                             "     left outer join test_case_tree_levels lv on tr.level_id = lv.level_id "
                             "  where is_archive = 'N' "
                             "union all "
                             "select 0 - test_case_id, test_no, tc.name, tc.name, tc.description, test_case_tree_id, test_case_id, "
                             "  lu_time, ts.name state_name, ts.color, "
                             "  user_id, "
                             "  tc.locked, tc.locked_user "
                             " from test_cases tc, test_case_states ts "
                             " where tc.test_case_state_id = ts.test_case_state_id and is_archive = 'N' "
                             "   and is_template = 'Y' ");
    case PlanTreeMode::PackageRelation: {
        // packageId is formatted as an integer, so only digits and a sign reach the statement. The
        // left join leaves test_lab_id null for tests outside this package, and cnt counts the
        // other packages holding each test. img_state 'Z' is a placeholder that
        // computePackageMarks overwrites.
        const QString p = QString::number(packageId);
        return QStringLiteral("select test_case_tree_id, number, ") + QStringLiteral("tr.name as name_rtf")
            + QStringLiteral(", tr.name, description, parent_tree_id, 0 test_case_id, "
                             "    lu_time, '          ' state_name, lv.color, 0 test_lab_id, 'N' data_changed, "
                             "    0 cnt, 'Z' img_state, "
                             "  user_id, "
                             "  'N' locked, '                    ' locked_user "
                             "  from test_case_tree tr "
                             "     left outer join test_case_tree_levels lv on tr.level_id = lv.level_id "
                             "  where is_archive = 'N' "
                             "union all "
                             "select 0 - tc.test_case_id, tc.test_no, tc.name, tc.name, tc.description, tc.test_case_tree_id, tc.test_case_id, "
                             "    tc.lu_time, ts.name state_name, ts.color, l2t.test_lab_id, 'N' data_changed, "
                             "    (select count(*) from test_lab2case l "
                             "       where l.test_case_id = tc.test_case_id "
                             "         and l.test_lab_id <> ")
            + p
            + QStringLiteral(") cnt,  "
                             "       'Z' img_state, "
                             "  tc.user_id, "
                             "  tc.locked, tc.locked_user "
                             " from test_cases tc  "
                             "   inner join test_case_states ts on tc.test_case_state_id = ts.test_case_state_id "
                             "   left outer join test_lab2case l2t on "
                             "      (l2t.test_case_id = tc.test_case_id and l2t.test_lab_id = ")
            + p
            + QStringLiteral(" ) "
                             " where  "
                             "  tc.is_archive = 'N' "
                             "  and tc.is_template = 'N' ");
    }
    case PlanTreeMode::TemplateRelation:
        break;
    }
    // TemplateRelation lands here with only the final select; load runs the earlier statements
    // first.
    return TemplateStatements().constLast();
}

QStringList PlanTreeRows::TemplateStatements()
{
    QStringList s;
    // #step_list keeps the live steps that call a template. #templ_list starts with every test
    // that has such a step, at pass 0 and parent 0, keyed by the negated test_case_id.
    s << QStringLiteral("if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#step_list') and xtype='U') drop table #step_list")
      << QStringLiteral("select * into #step_list from test_steps st where st.is_archive = 'N' and st.test_template_id is not null ")
      << QStringLiteral("if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#templ_list') and xtype='U') drop table #templ_list")
      << QStringLiteral("select 0 - tc.test_case_id test_case_tree_id, tc.test_no, tc.name name_rtf, tc.name, tc.description,     0 as parent_tree_id,     tc.test_case_id,     tc.lu_time, ts.name state_name, ts.color,     tc.user_id,     tc.locked, tc.locked_user,     0 as Iterration   into #templ_list  from test_cases tc     inner join test_case_states ts on tc.test_case_state_id = ts.test_case_state_id  where     exists(select * from #step_list st3 where st3.test_case_id = tc.test_case_id )        ");
    // Pass i adds one row per template-calling step of each row at pass i. The new row's key is
    // the negated step id, its parent is the calling row's key, its test_case_id is the called
    // template, and its pass is i+1. Calls nested deeper than TemplatePasses levels are not
    // loaded.
    for (int i = 0; i < TemplatePasses; ++i)
        s << QStringLiteral("insert into #templ_list  select 0 - st.test_step_id, tc.test_no, tc.name, tc.name, tc.description,     tm.test_case_tree_id,     tc.test_case_id,     tc.lu_time, ts.name state_name, ts.color,     tc.user_id,     tc.locked, tc.locked_user,     ")
                 + QString::number(i + 1)
                 + QStringLiteral(" as Iterration "
                                  " from #templ_list tm "
                                  "   inner join #step_list st on st.test_case_id = tm.test_case_id "
                                  "   inner join test_cases tc on tc.test_case_id = st.test_template_id "
                                  "   inner join test_case_states ts on tc.test_case_state_id = ts.test_case_state_id "
                                  " where tm.Iterration = ")
                 + QString::number(i) + QStringLiteral("       ");
    // Only this last statement's rows are kept by load.
    s << QStringLiteral("select * from  #templ_list");
    return s;
}

void PlanTreeRows::load(TDM &dm, PlanTreeMode mode, int packageId)
{
    clear();
    if (mode == PlanTreeMode::TemplateRelation) {
        // The temporary tables live on the one connection the data module holds.
        const QStringList statements = TemplateStatements();
        // Every statement but the last runs in order; the last one fills the row set.
        for (qsizetype i = 0; i + 1 < statements.size(); ++i)
            dm.RunSQL(statements[i]);
        dm.LoadDataSet(m_rows, statements.constLast());
    } else {
        dm.LoadDataSet(m_rows, Statement(mode, packageId));
    }
    // The marks need the key, parent and lab columns that build resolves, so build comes first.
    build(mode);
    if (mode == PlanTreeMode::PackageRelation)
        computePackageMarks();
}

void PlanTreeRows::clear()
{
    m_nodes.clear();
    m_top.clear();
}

void PlanTreeRows::build(PlanTreeMode mode)
{
    clear();
    m_mode = mode;
    // A column missing from the set stays -1, and value() then returns an empty QVariant.
    for (int c = 0; c < ColumnCount; ++c)
        m_col[c] = m_rows.indexOf(QLatin1String(kColumnNames[c]));
    // The key is the first column whatever the server named it (a union takes the
    // names of its first half; "0 - test_case_id" has none of its own).
    if (m_col[cKey] < 0)
        m_col[cKey] = 0;
    // The temporary table of TemplateRelation mode keeps the test's own name.
    if (m_col[cNumber] < 0)
        m_col[cNumber] = m_rows.indexOf(QStringLiteral("test_no"));

    const int n = m_rows.rowCount();
    // Building by pass needs the Iterration column; without it even TemplateRelation links by key.
    const bool byPass = mode == PlanTreeMode::TemplateRelation && m_col[cIteration] >= 0;
    m_keys.resize(size_t(n));
    for (int r = 0; r < n; ++r)
        m_keys[size_t(r)] = m_rows.value(r, m_col[cKey]).toInt();
    if (!byPass)
        buildByKey();
    else
        buildByPass();
    // The last chosen sort is applied again, so a reload keeps the user's order; it also numbers
    // positions.
    sortChildren(m_sortColumn, m_sortDescending);
}

void PlanTreeRows::buildByKey()
{
    // Every key is one row, so each row is one node with the row's own index.
    const int n = m_rows.rowCount();
    QHash<int, int> rowOfKey;
    rowOfKey.reserve(n);
    // With a repeated key QHash::insert keeps the later row, so children attach only to that row.
    for (int r = 0; r < n; ++r)
        rowOfKey.insert(m_keys[size_t(r)], r);
    m_nodes.resize(size_t(n));
    const int cParentCol = m_col[cParent];
    for (int r = 0; r < n; ++r) {
        Node &node = m_nodes[size_t(r)];
        node.row = r;
        const int parentKey = cParentCol >= 0 ? m_rows.value(r, cParentCol).toInt() : 0;
        // A row whose parent is not loaded still shows, at the top.
        const auto it = parentKey == 0 ? rowOfKey.constEnd() : rowOfKey.constFind(parentKey);
        // A row naming itself as parent also goes to the top, so a one-row loop cannot hide it.
        node.parent = it == rowOfKey.constEnd() || *it == r ? -1 : *it;
    }
    // A cycle of groups (a damaged plan) hangs from nothing: none of it is shown.
    std::vector<char> reachable(size_t(n), 0);
    for (int r = 0; r < n; ++r)
        if (m_nodes[size_t(r)].parent < 0) {
            // The top starts in row order; sortChildren reorders it afterwards.
            m_top.push_back(r);
            reachable[size_t(r)] = 1;
        }
    for (int r = 0; r < n; ++r) {
        const int p = m_nodes[size_t(r)].parent;
        // Child lists also start in row order.
        if (p >= 0)
            m_nodes[size_t(p)].children.push_back(r);
    }
    // Every member of a cycle has its parent inside the cycle, so walking down from the top
    // reaches none of it, nor anything hanging below it.
    std::vector<int> stack(m_top.begin(), m_top.end());
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        for (int c : m_nodes[size_t(node)].children) {
            reachable[size_t(c)] = 1;
            stack.push_back(c);
        }
    }
    // Children of shown nodes are shown; the rest is cut off.
    for (int r = 0; r < n; ++r)
        if (!reachable[size_t(r)]) {
            m_nodes[size_t(r)].children.clear();
            // Such nodes are in no child list and not in the top, so depth-first walks, searches
            // and the model never meet them.
            m_nodes[size_t(r)].parent = Unreachable;
        }
}

bool PlanTreeRows::isOnPath(int node, int testId) const
{
    // Walks from the node itself up to its top ancestor, comparing each node's test_case_id.
    // Example: top A (test 1) calls B (test 2); a step of B that calls test 1 is found on the path
    // and skipped.
    for (int n = node; n >= 0; n = m_nodes[size_t(n)].parent)
        if (m_rows.value(m_nodes[size_t(n)].row, m_col[cTestId]).toInt() == testId)
            return true;
    return false;
}

void PlanTreeRows::buildByPass()
{
    // Keys repeat here: a child is found by its parent's key together with the
    // parent's pass, and a key met twice under one parent is shown once.
    const int n = m_rows.rowCount();
    QHash<qint64, std::vector<int>> rowsUnder;
    std::vector<int> topRows;
    for (int r = 0; r < n; ++r) {
        // Pass 0 rows are the tests themselves. Any other row is filed under its parent's key and
        // the pass before its own, so the calling node can find it.
        const int pass = m_rows.value(r, m_col[cIteration]).toInt();
        if (pass == 0)
            topRows.push_back(r);
        else
            rowsUnder[linkOf(m_rows.value(r, m_col[cParent]).toInt(), pass - 1)].push_back(r);
    }
    for (int r : topRows) {
        m_nodes.push_back(Node{r, -1, 0, {}});
        m_top.push_back(int(m_nodes.size()) - 1);
    }
    // m_nodes grows while it is walked, so each new node is visited in turn and gets its own
    // calls, a breadth-first expansion. The index loop stays valid across push_back where an
    // iterator would not.
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const int r = m_nodes[i].row;
        const int pass = m_rows.value(r, m_col[cIteration]).toInt();
        // The node's own key and pass pick out the rows it calls. A row whose parent link matches
        // no node never becomes a node. Several nodes can share a key and pass, and each gets the
        // same bucket, so one row may back several nodes.
        const auto it = rowsUnder.constFind(linkOf(m_keys[size_t(r)], pass));
        if (it == rowsUnder.constEnd())
            continue;
        // seen is per node, so a key may still appear under different parents.
        QSet<int> seen;
        for (int child : *it) {
            if (seen.contains(m_keys[size_t(child)]))
                continue;
            // Calls that form a cycle (written by another installation) end at
            // the template already on the path instead of repeating it.
            if (isOnPath(int(i), m_rows.value(child, m_col[cTestId]).toInt()))
                continue;
            seen.insert(m_keys[size_t(child)]);
            // A node holds its row, its parent node, a position that numberPositions fills in
            // later, and its children.
            m_nodes.push_back(Node{child, int(i), 0, {}});
            m_nodes[i].children.push_back(int(m_nodes.size()) - 1);
        }
    }
}

int PlanTreeRows::indexInParent(int node) const
{
    // Valid after a build or sort, since numberPositions sets it.
    return m_nodes[size_t(node)].pos;
}

void PlanTreeRows::numberPositions()
{
    // A top node's position is its place in m_top; a child's is its place in its parent's list.
    for (size_t i = 0; i < m_top.size(); ++i)
        m_nodes[size_t(m_top[i])].pos = int(i);
    for (Node &n : m_nodes)
        for (size_t i = 0; i < n.children.size(); ++i)
            m_nodes[size_t(n.children[i])].pos = int(i);
}

int PlanTreeRows::depth(int node) const
{
    int d = 0;
    // A top node has depth 0.
    for (int p = parentNode(node); p >= 0; p = parentNode(p))
        ++d;
    return d;
}

int PlanTreeRows::key(int node) const
{
    // Read through the row, so nodes backed by one row share a key.
    return m_keys[size_t(rowOf(node))];
}

QVariant PlanTreeRows::value(int node, Column column) const
{
    // A column the set lacks gives an empty QVariant rather than a read at column -1.
    if (m_col[column] < 0)
        return {};
    return m_rows.value(rowOf(node), m_col[column]);
}

QString PlanTreeRows::text(int node, Column column) const
{
    // Trimming turns blank placeholders such as the padded state_name and locked_user into empty
    // text.
    return value(node, column).toString().trimmed();
}

QString PlanTreeRows::displayName(int node) const
{
    const QVariant v = value(node, cNameRtf);
    const QString s = v.toString();
    // RTF names are reduced to plain text; other names are returned untrimmed.
    if (s.startsWith(QLatin1String("{\\rtf")))
        return RichText::plainText(v).trimmed();
    return s;
}

int PlanTreeRows::findKey(int key) const
{
    // 0 means no key. The search runs in depth-first order, so only reachable nodes are found, and
    // where keys repeat the first in tree order wins.
    if (key == 0)
        return -1;
    for (int node : depthFirst())
        if (this->key(node) == key)
            return node;
    return -1;
}

std::vector<int> PlanTreeRows::depthFirst() const
{
    std::vector<int> out;
    out.reserve(m_nodes.size());
    // Preorder, with reversed pushes so the first sibling comes out first. Example: top [A, B], A
    // with child C gives A, C, B.
    std::vector<int> stack(m_top.rbegin(), m_top.rend());
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        out.push_back(node);
        const std::vector<int> &c = m_nodes[size_t(node)].children;
        stack.insert(stack.end(), c.rbegin(), c.rend());
    }
    return out;
}

int PlanTreeRows::NaturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits are compared as numbers, not character by character.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not make a number larger.
            qsizetype si = i, sj = j;
            // si + 1 < ei keeps one digit, so a run of zeros stays "0". Example: "007" and "7"
            // both become "7", compare equal, and the loop goes on.
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            // After stripping, a longer run is the larger number. Example: "1.10" against "1.9" is
            // decided at "10" against "9", two digits against one, so 1.9 comes first.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // Runs of the same length compare as text, which for digits is numeric order.
            if (const int c = a.sliced(si, ei - si).compare(b.sliced(sj, ej - sj)); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Other characters are case-folded, so letter case does not decide the order.
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // A string that is a prefix of the other sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void PlanTreeRows::sortChildren(int column, bool descending)
{
    // Remembered even when the column is invalid, so build reapplies the same choice.
    m_sortColumn = column;
    m_sortDescending = descending;
    // column is a position in the loaded set; -1 stands for the number column.
    const int col = column < 0 ? m_col[cNumber] : column;
    // An unusable column keeps the current order and only renumbers positions.
    if (col < 0 || col >= m_rows.columnCount()) {
        numberPositions();
        return;
    }
    // The number column is always compared as text with NaturalCompare; other columns follow their
    // type.
    const bool textual = column < 0 || m_rows.columns()[col].isTextLike();
    // Texts are taken out once, not at every comparison.
    std::vector<QString> texts;
    if (textual) {
        texts.resize(size_t(m_rows.rowCount()));
        for (int r = 0; r < m_rows.rowCount(); ++r)
            texts[size_t(r)] = m_rows.value(r, col).toString().trimmed();
    }
    // Nulls come before any value in ascending order. Descending only flips the test, and
    // stable_sort keeps ties in their current order in both directions.
    auto less = [&](int x, int y) {
        const QVariant &a = m_rows.value(rowOf(x), col);
        const QVariant &b = m_rows.value(rowOf(y), col);
        int c;
        if (textual) {
            c = NaturalCompare(texts[size_t(rowOf(x))], texts[size_t(rowOf(y))]);
        } else if (a.isNull() || b.isNull()) {
            c = a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
        } else {
            const QPartialOrdering o = QVariant::compare(a, b);
            c = o == QPartialOrdering::Less ? -1 : (o == QPartialOrdering::Greater ? 1 : 0);
        }
        return descending ? c > 0 : c < 0;
    };
    // The top list and each child list are sorted separately, so the tree's shape never changes.
    std::stable_sort(m_top.begin(), m_top.end(), less);
    for (Node &n : m_nodes)
        if (n.children.size() > 1)
            std::stable_sort(n.children.begin(), n.children.end(), less);
    numberPositions();
}

QString PlanTreeRows::breadcrumb(int node) const
{
    QStringList parts;
    // Walks from the node to the top and prepends each part, so the top comes first.
    for (int n = node; n >= 0; n = parentNode(n)) {
        const QString number = text(n, cNumber);
        const QString name = displayName(n).simplified();
        // Example: a test numbered 3 named Login under group 1 named Setup gives "1 Setup › 3
        // Login"; a part with an empty number is its name alone.
        parts.prepend(number.isEmpty() ? name : number + QLatin1Char(' ') + name);
    }
    return parts.join(QStringLiteral(" › "));
}

int PlanTreeRows::findText(const QString &typed, int from) const
{
    const QString wanted = typed.trimmed();
    if (wanted.isEmpty() || m_nodes.empty())
        return -1;
    const std::vector<int> order = depthFirst();
    qsizetype start = 0;
    // A negative or unknown from starts at the beginning.
    if (from >= 0) {
        const auto it = std::find(order.begin(), order.end(), from);
        if (it != order.end())
            start = (it - order.begin()) + 1;
    }
    const qsizetype n = qsizetype(order.size());
    // Starting words win over a match somewhere inside a name.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < n; ++i) {
            // The search wraps round and checks from itself last. Example: five nodes with from at
            // place 2 are checked at places 3, 4, 0, 1, 2.
            const int node = order[size_t((start + i) % n)];
            const QString name = displayName(node);
            // Pass 0 looks for a prefix of the number or name, and pass 1 for the text anywhere in
            // the name, both case-insensitive.
            const bool hit = pass == 0
                ? (text(node, cNumber).startsWith(wanted, Qt::CaseInsensitive)
                   || name.startsWith(wanted, Qt::CaseInsensitive))
                : name.contains(wanted, Qt::CaseInsensitive);
            if (hit)
                return node;
        }
    }
    return -1;
}

int PlanTreeRows::keyAfterDelete(int node) const
{
    // The deleted node's children go with it, so the next one in depth-first
    // order is found outside its subtree.
    for (int n = node; n >= 0; n = parentNode(n)) {
        // At each level the next sibling is taken if there is one; climbing to the parent's
        // siblings skips the deleted subtree.
        const std::vector<int> &siblings = children(parentNode(n));
        const auto it = std::find(siblings.begin(), siblings.end(), n);
        if (it != siblings.end() && it + 1 != siblings.end())
            return key(*(it + 1));
    }
    const int parent = parentNode(node);
    // With no later sibling at any level, the parent's key is returned, or 0 for a top node, which
    // findKey treats as no node. Example: deleting the last child of a group that is itself last
    // at the top selects that group.
    return parent >= 0 ? key(parent) : 0;
}

void PlanTreeRows::collectSubtree(int node, std::vector<int> &out) const
{
    // Preorder; the recursion goes as deep as the tree.
    out.push_back(node);
    for (int child : m_nodes[size_t(node)].children)
        collectSubtree(child, out);
}

bool PlanTreeRows::isInSubtree(int node, int ancestor) const
{
    // The node itself counts as inside its own subtree.
    for (int n = node; n >= 0; n = parentNode(n))
        if (n == ancestor)
            return true;
    return false;
}

void PlanTreeRows::computePackageMarks()
{
    // Without the img_state column (any mode but PackageRelation) there are no marks.
    const int cImg = m_col[cImgState];
    if (cImg < 0)
        return;
    // The parent of every group row, by key, to carry the marks upward.
    QHash<int, int> parentOfGroup;
    const int n = m_rows.rowCount();
    // Works on the loaded rows by key, not on nodes: groups have positive keys and tests negative
    // ones.
    for (int r = 0; r < n; ++r) {
        const int k = m_rows.value(r, m_col[cKey]).toInt();
        if (k > 0)
            parentOfGroup.insert(k, m_rows.value(r, m_col[cParent]).toInt());
    }
    QSet<int> included, excluded;
    for (int r = 0; r < n; ++r) {
        if (m_rows.value(r, m_col[cKey]).toInt() >= 0)
            continue;
        const QVariant lab = m_rows.value(r, m_col[cTestLabId]);
        // A test is in the package when its lab id is not blank; its parent group goes into
        // included or excluded accordingly.
        const bool in = !isBlankKey(lab);
        m_rows.setValue(r, cImg, in ? QStringLiteral("Y") : QStringLiteral("N"));
        (in ? included : excluded).insert(m_rows.value(r, m_col[cParent]).toInt());
    }
    // Ten levels above the tests' parents, no further.
    auto carryUp = [&](QSet<int> &set) {
        QSet<int> level = set;
        // At most ten rounds, each adding the parents of the groups added in the round before. A
        // parent already in the set is not queued again, which also ends a cycle of groups.
        for (int i = 0; i < 10 && !level.isEmpty(); ++i) {
            QSet<int> up;
            for (int g : std::as_const(level)) {
                const int p = parentOfGroup.value(g, 0);
                if (p > 0 && !set.contains(p))
                    up.insert(p);
            }
            set.unite(up);
            level = up;
        }
    };
    carryUp(included);
    carryUp(excluded);
    for (int r = 0; r < n; ++r) {
        const int k = m_rows.value(r, m_col[cKey]).toInt();
        if (k <= 0)
            continue;
        const bool in = included.contains(k);
        const bool out = excluded.contains(k);
        // Example: group G holds t1 in the package and t2 not, so G is in both sets and shows X,
        // and so does each ancestor. A group with no tests below it shows N.
        m_rows.setValue(r, cImg, in && out ? QStringLiteral("X") : (in ? QStringLiteral("Y") : QStringLiteral("N")));
    }
    // Computed marks are not the user's changes.
    m_rows.mergeChangeLog();
}

void PlanTreeRows::setMark(int node, const QString &mark)
{
    // Every node below gets the same mark and is flagged as changed, so a click on a group moves
    // all its tests in or out. Ancestors are then recomputed bottom-up, nearest first, each from
    // children already updated.
    std::vector<int> subtree;
    collectSubtree(node, subtree);
    for (int n : subtree) {
        m_rows.setValue(rowOf(n), m_col[cImgState], mark);
        m_rows.setValue(rowOf(n), m_col[cDataChanged], QStringLiteral("Y"));
    }
    for (int p = parentNode(node); p >= 0; p = parentNode(p))
        recomputeMark(p);
}

void PlanTreeRows::recomputeMark(int node)
{
    bool in = false, out = false;
    // Y or X below means something is in, and anything but Y means something is out. Example:
    // children Y, Y give Y; Y, N give X; a lone X gives X.
    for (int child : m_nodes[size_t(node)].children) {
        const QString m = mark(child);
        if (m == QLatin1String("Y") || m == QLatin1String("X"))
            in = true;
        if (m != QLatin1String("Y"))
            out = true;
    }
    // A node with no children has neither flag and becomes N.
    m_rows.setValue(rowOf(node), m_col[cImgState], in && out ? QStringLiteral("X") : (in ? QStringLiteral("Y") : QStringLiteral("N")));
}

QList<int> PlanTreeRows::changedTestRows() const
{
    QList<int> out;
    if (m_col[cDataChanged] < 0)
        return out;
    // Returns row indices of tests (negative key) whose data_changed is not N; groups flagged by
    // setMark are left out.
    for (int r = 0; r < m_rows.rowCount(); ++r)
        if (m_rows.value(r, m_col[cKey]).toInt() < 0
            && m_rows.value(r, m_col[cDataChanged]).toString().trimmed() != QLatin1String("N"))
            out << r;
    return out;
}

void PlanTreeRows::setRowState(int node, const QString &stateName, const QVariant &color)
{
    // Each value is written only if its column is in the loaded set.
    if (m_col[cStateName] >= 0)
        m_rows.setValue(rowOf(node), m_col[cStateName], stateName);
    if (m_col[cColor] >= 0)
        m_rows.setValue(rowOf(node), m_col[cColor], color);
}
