/*
 * Builds a document of the test plan from three row sets loaded in full: groups, tests and steps.
 * Each public export loads the sets and optionally rolls them back to a past moment. It then
 * indexes them into hash maps by id and walks the groups recursively, or a package's test list,
 * writing headings and tables through the DocxBuilder member. A group is written before its tests,
 * and each test before its steps. m_counter counts written tests and feeds showInfo; cancelled is
 * polled only inside the group export.
 */
#include "office/plan_word_export.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "office/plan_rollback.h"

#include <QRegularExpression>

namespace {

// These ORDER BY clauses fix the output order: sibling groups by number, tests by test_no, and
// steps by step_no within a test.
const QString GroupsSql = QStringLiteral("select * from test_case_tree order by number");
const QString TestsSql = QStringLiteral("select * from test_cases order by test_no");
const QString StepsSql = QStringLiteral("select * from test_steps order by test_case_id, step_no, test_step_id");

int intAt(const ClientDataSet &ds, int row, const QString &col)
{
    return ds.value(row, col).toInt();
}

} // namespace

PlanWordExport::PlanWordExport(TDM &dm) : m_dm(dm) {}

QString PlanWordExport::automationText(const QString &autoTest)
{
    // Passes the trimmed code with two parallel lists: empty and M pair with no text, and G and F
    // with the two automation labels.
    return RecodeLenient(autoTest.trimmed(), {QString(), QStringLiteral("M"), QStringLiteral("G"), QStringLiteral("F")},
                         {QString(), QString(), QStringLiteral("Автотест GUI"), QStringLiteral("Автотест")});
}

QString PlanWordExport::groupHeading(const QString &number, const QString &name)
{
    // The space is added before the leading whitespace is skipped, so an empty number leaves just
    // the name: "  1.2" and "Login" give "1.2 Login", while "" and "Login" give "Login".
    QString head = number + QLatin1Char(' ');
    qsizetype i = 0;
    while (i < head.size() && head[i].isSpace())
        ++i;
    return head.mid(i) + name;
}

QString PlanWordExport::text(const ClientDataSet &ds, int row, int col) const
{
    return col < 0 ? QString() : ds.value(row, col).toString();
}

bool PlanWordExport::archived(const ClientDataSet &ds, int row, int col)
{
    // A missing column means not archived, and only a trimmed "Y" counts.
    return col >= 0 && ds.value(row, col).toString().trimmed() == QLatin1String("Y");
}

// Without groups, the earlier m_groups contents remain unless the caller closes the set, as
// ExportPackageToWord does.
void PlanWordExport::openSources(bool groups)
{
    if (groups)
        m_dm.LoadDataSet(m_groups, GroupsSql);
    m_dm.LoadDataSet(m_tests, TestsSql);
    m_dm.LoadDataSet(m_steps, StepsSql);
}

void PlanWordExport::index()
{
    m_groupRow.clear();
    m_testRow.clear();
    m_testsOfGroup.clear();
    m_stepsOfTest.clear();
    m_childGroups.clear();
    // An inactive group set leaves the group maps empty. Lists fill in load order, so children and
    // tests keep the SQL order. Groups with a null parent are listed under no id, and a duplicate
    // id keeps its last row.
    if (m_groups.isActive()) {
        const int id = m_groups.indexOf(QStringLiteral("test_case_tree_id"));
        const int parent = m_groups.indexOf(QStringLiteral("parent_tree_id"));
        for (int r = 0; r < m_groups.rowCount(); ++r) {
            m_groupRow.insert(m_groups.value(r, id).toInt(), r);
            const QVariant p = m_groups.value(r, parent);
            if (!p.isNull())
                m_childGroups[p.toInt()].append(r);
        }
    }
    const int tid = m_tests.indexOf(QStringLiteral("test_case_id"));
    const int tgroup = m_tests.indexOf(QStringLiteral("test_case_tree_id"));
    for (int r = 0; r < m_tests.rowCount(); ++r) {
        m_testRow.insert(m_tests.value(r, tid).toInt(), r);
        m_testsOfGroup[m_tests.value(r, tgroup).toInt()].append(r);
    }
    const int stest = m_steps.indexOf(QStringLiteral("test_case_id"));
    for (int r = 0; r < m_steps.rowCount(); ++r)
        m_stepsOfTest[m_steps.value(r, stest).toInt()].append(r);
}

void PlanWordExport::startDocument()
{
    // Takes and drops anything a previous export left in the builder.
    m_b.take();
    if (showInfo)
        showInfo(QStringLiteral("Начата выгрузка в WORD"));
}

DocxDocument PlanWordExport::finishDocument()
{
    // Closes the last table before the optional note about skipped change-log details.
    m_b.endTable();
    if (m_skippedDetails > 0)
        m_b.paragraph(QStringLiteral("Пропущено записей журнала изменений о неизвестных полях: %1").arg(m_skippedDetails),
                      false, 10);
    return m_b.take();
}

void PlanWordExport::writeGroup(int r, bool approval)
{
    m_b.typeParagraph();
    m_b.paragraph(groupHeading(text(m_groups, r, m_groups.indexOf(QStringLiteral("number"))),
                               text(m_groups, r, m_groups.indexOf(QStringLiteral("name")))),
                  true, 16);
    m_b.richTextRow(QStringLiteral("Описание группы тестов:\r\r"), m_groups.value(r, QStringLiteral("description")));
    if (approval)
        writeApproval(true, intAt(m_groups, r, QStringLiteral("test_case_tree_id")));
    m_b.endTable();
}

void PlanWordExport::writeTest(int r, bool tests, bool templates, bool steps, bool approval)
{
    const ClientDataSet &t = m_tests;
    // Archived tests and tests excluded by the template flags are skipped before anything is
    // written, and they are not counted.
    if (archived(t, r, t.indexOf(QStringLiteral("is_archive"))))
        return;
    const bool isTemplate = t.value(r, QStringLiteral("is_template")).toString().trimmed() == QLatin1String("Y");
    if (isTemplate ? !templates : !tests)
        return;
    const int id = intAt(t, r, QStringLiteral("test_case_id"));
    m_b.paragraph(QStringLiteral("Тест № ") + QString::number(id) + QLatin1Char(' ')
                      + t.value(r, QStringLiteral("test_no")).toString() + QLatin1Char(' ')
                      + t.value(r, QStringLiteral("name")).toString(),
                  true, 10);
    m_b.richTextRow(QStringLiteral("Описание:"), t.value(r, QStringLiteral("description")));
    m_b.richTextRow(QStringLiteral("Комментарий:"), t.value(r, QStringLiteral("comment")));
    if (approval)
        writeApproval(false, id);
    if (steps) {
        m_b.richTextRow(QStringLiteral("Общая часть действий по шагам:"), t.value(r, QStringLiteral("step_descr_macro")));
        m_b.richTextRow(QStringLiteral("Общая часть ожидаемого результата:"),
                        t.value(r, QStringLiteral("step_result_macro")));
    }
    m_b.endTable();
    // Steps follow after the test's table is closed, each step in its own table.
    if (steps)
        writeSteps(id);
    ++m_counter;
    if (showInfo)
        showInfo(QStringLiteral("Обработано тестов ") + QString::number(m_counter));
}

void PlanWordExport::writeSteps(int testId)
{
    const ClientDataSet &s = m_steps;
    const int cArchive = s.indexOf(QStringLiteral("is_archive"));
    // The closing type paragraph is written only if at least one step was not archived.
    bool any = false;
    for (int r : m_stepsOfTest.value(testId)) {
        if (archived(s, r, cArchive))
            continue;
        any = true;
        m_b.paragraph(QStringLiteral("\tШаг теста ") + s.value(r, QStringLiteral("step_no")).toString() + QStringLiteral(" (")
                          + QString::number(intAt(s, r, QStringLiteral("test_step_id"))) + QStringLiteral(")")
                          + s.value(r, QStringLiteral("name")).toString() + QLatin1Char(' ')
                          + automationText(s.value(r, QStringLiteral("auto_test")).toString()),
                      true, 10);
        m_b.stepRow(QStringLiteral("Описание:"), s.value(r, QStringLiteral("description")));
        m_b.stepRow(QStringLiteral("Ожидаемый результат:"), s.value(r, QStringLiteral("result")));
        m_b.stepRow(QStringLiteral("Комментарий:"), s.value(r, QStringLiteral("comment")));
        m_b.endTable();
    }
    if (any)
        m_b.typeParagraph();
}

void PlanWordExport::writeApproval(bool group, int id)
{
    ClientDataSet ev;
    // Events come newest first by the query's first column; group and test events differ only in
    // table and key column.
    m_dm.LoadDataSet(ev, Fmt(QStringLiteral("select e.*, s.name name_new, s2.name name_old  from %s e "
                                            "   left outer join test_case_states s on s.test_case_state_id = e.new_state_id "
                                            "   left outer join test_case_states s2 on s2.test_case_state_id = e.old_state_id "
                                            " where %s = %d order by 1 desc "),
                             group ? QStringLiteral("test_case_tree_events") : QStringLiteral("test_case_events"),
                             group ? QStringLiteral("test_case_tree_id") : QStringLiteral("test_case_id"), id));
    // With no events, the approval block is left out entirely.
    if (ev.isEmpty())
        return;
    m_b.labelRow(QStringLiteral("Согласование"));
    for (int r = 0; r < ev.rowCount(); ++r) {
        const QDateTime when = PlanRollback::toDateTime(ev.value(r, QStringLiteral("lu_time")));
        QString head = when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QLatin1Char(' ')
            + ev.value(r, QStringLiteral("user_id")).toString().trimmed() + QLatin1Char(' ');
        const QString nameNew = ev.value(r, QStringLiteral("name_new")).toString().trimmed();
        // The old --> new state text appears only when the new state has a name.
        if (!nameNew.isEmpty())
            head += ev.value(r, QStringLiteral("name_old")).toString().trimmed() + QStringLiteral(" --> ") + nameNew;
        m_b.paragraph(head, true, 10);
        const QString comment = ev.value(r, QStringLiteral("comment")).toString();
        if (comment.trimmed().isEmpty())
            continue;
        QStringList lines = comment.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        // Trailing blank lines of the comment are dropped; inner blank lines stay.
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        for (const QString &line : lines) {
            // Each line gets colour index 5 and the previous colour is restored afterwards, so
            // later text keeps its colour.
            const QColor before = m_b.color();
            m_b.setColor(DocxBuilder::colorIndex5());
            m_b.paragraph(line, false, 10);
            m_b.setColor(before);
        }
        m_b.paragraph(QString(), false, 10);
    }
    // Leaves the table marked open; writeGroup and writeTest call endTable right after.
    m_b.setTableOpen(true);
}

void PlanWordExport::exportGroup(int groupId, bool tests, bool templates, bool steps, QSet<int> &path)
{
    const auto g = m_groupRow.constFind(groupId);
    // path holds the groups on the current recursion chain, so a parent cycle stops here instead
    // of recursing forever; the group leaves path again on return.
    if (g == m_groupRow.constEnd() || path.contains(groupId))
        return;
    path.insert(groupId);
    writeGroup(*g, false);
    for (int r : m_testsOfGroup.value(groupId)) {
        writeTest(r, tests, templates, steps, false);
        // Cancellation is checked after each test and each child group and stops the remaining
        // siblings; each parent then stops at its own next check.
        if (isCancelled())
            break;
    }
    const int cArchive = m_groups.indexOf(QStringLiteral("is_archive"));
    const int cId = m_groups.indexOf(QStringLiteral("test_case_tree_id"));
    // Archived child groups and their subtrees are skipped; the starting group itself is not
    // checked.
    for (int r : m_childGroups.value(groupId)) {
        if (archived(m_groups, r, cArchive))
            continue;
        exportGroup(m_groups.value(r, cId).toInt(), tests, templates, steps, path);
        if (isCancelled())
            break;
    }
    path.remove(groupId);
}

DocxDocument PlanWordExport::ExportGroupToWord(int groupId, bool current, const QDateTime &moment, bool tests,
                                               bool templates, bool steps)
{
    m_counter = 0;
    m_skippedDetails = 0;
    openSources(true);
    // Rolling back before index() means rows dropped by the rollback never enter the maps.
    if (!current) {
        PlanRollback rb;
        rb.showInfo = showInfo;
        rb.RollBackToMoment(m_dm, m_groups, m_tests, m_steps, moment);
        m_skippedDetails = rb.skippedDetails();
    }
    index();
    startDocument();
    QSet<int> path;
    exportGroup(groupId, tests, templates, steps, path);
    return finishDocument();
}

void PlanWordExport::exportFiltered(int groupId, const ClientDataSet &rows, bool tests, bool templates, bool steps,
                                    bool approval, QSet<int> &path)
{
    const auto g = m_groupRow.constFind(groupId);
    if (g == m_groupRow.constEnd() || path.contains(groupId))
        return;
    path.insert(groupId);
    writeGroup(*g, approval);
    const int cKey = rows.indexOf(QStringLiteral("test_case_tree_id"));
    const int cParent = rows.indexOf(QStringLiteral("parent_tree_id"));
    const int cTest = rows.indexOf(QStringLiteral("test_case_id"));
    // The first pass takes test rows of this group: shown rows with this parent and a negative
    // key. The second pass takes shown child groups with a positive key. Rows with key 0 fall in
    // neither pass.
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (!rows.isRowShown(r) || rows.value(r, cParent).toInt() != groupId || rows.value(r, cKey).toInt() >= 0)
            continue;
        const auto t = m_testRow.constFind(rows.value(r, cTest).toInt());
        if (t != m_testRow.constEnd())
            writeTest(*t, tests, templates, steps, approval);
    }
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (!rows.isRowShown(r) || rows.value(r, cParent).toInt() != groupId || rows.value(r, cKey).toInt() <= 0)
            continue;
        exportFiltered(rows.value(r, cKey).toInt(), rows, tests, templates, steps, approval, path);
    }
    path.remove(groupId);
}

// Always uses current data with no rollback, so skippedDetails reads 0.
DocxDocument PlanWordExport::ExportFilteredToWord(int groupId, const ClientDataSet &rows, bool tests, bool templates,
                                                  bool steps, bool approval)
{
    m_counter = 0;
    m_skippedDetails = 0;
    openSources(true);
    index();
    startDocument();
    QSet<int> path;
    exportFiltered(groupId, rows, tests, templates, steps, approval, path);
    return finishDocument();
}

DocxDocument PlanWordExport::ExportPackageToWord(const ClientDataSet &packageTests, int startCount)
{
    // The count continues from startCount, so packages exported in turn keep one running count;
    // the one-argument overload passes the current counter.
    m_counter = startCount;
    m_skippedDetails = 0;
    m_groups.close();
    openSources(false);
    index();
    startDocument();
    const int c = packageTests.indexOf(QStringLiteral("test_case_id"));
    for (int r = 0; r < packageTests.rowCount(); ++r) {
        const auto t = m_testRow.constFind(packageTests.value(r, c).toInt());
        // Package tests are written as plain tests with steps and no approval; templates are left
        // out even when listed, and unknown ids are skipped.
        if (t != m_testRow.constEnd())
            writeTest(*t, true, false, true, false);
    }
    return finishDocument();
}
