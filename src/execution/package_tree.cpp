/*
 * Reads all packages, with their run count and latest run end, into a flat list and derives the
 * tree from each row's parent id on request. Deleting sets the archive flag instead of removing
 * the row, and moving rewrites the parent id; both then reload with the same archive filter. The
 * subtree check reads parents from the table rather than from the loaded rows, so archived
 * packages hidden from the list still count.
 */
#include "execution/package_tree.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"

#include <QSet>

QString PackageTree::ListSql(bool includeDeleted)
{
    QString sql = QStringLiteral(
        "select l.*, (select count(*) from runs r where r.test_lab_id = l.test_lab_id) cnt, "
        "(select max(end_run) from runs r where r.test_lab_id = l.test_lab_id) end_run "
        "from test_labs l  where 1 =1 ");
    if (!includeDeleted)
        sql += QStringLiteral("and is_archive = 'N' or is_archive is null");
    return sql;
}

void PackageTree::Load(bool includeDeleted)
{
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, ListSql(includeDeleted));
    m_rows.clear();
    m_rows.reserve(ds.rowCount());
    for (int r = 0; r < ds.rowCount(); ++r) {
        PackageRow row;
        row.id = ds.value(r, QStringLiteral("test_lab_id")).toInt();
        // A NULL parent converts to 0, the top level.
        row.parentId = ds.value(r, QStringLiteral("parent_lab_id")).toInt();
        row.name = ds.value(r, QStringLiteral("name")).toString();
        row.description = ds.value(r, QStringLiteral("description")).toString();
        row.userId = ds.value(r, QStringLiteral("user_id")).toString();
        row.luTime = ds.value(r, QStringLiteral("lu_time"));
        row.runCount = ds.value(r, QStringLiteral("cnt")).toInt();
        row.lastRunEnd = ds.value(r, QStringLiteral("end_run"));
        // Only "Y" counts as archived; NULL and "N" do not.
        row.archived = ds.value(r, QStringLiteral("is_archive")).toString() == QLatin1String("Y");
        m_rows << row;
    }
}

int PackageTree::indexOf(int id) const
{
    // A linear search that returns -1 when the id is not loaded.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return i;
    return -1;
}

QList<int> PackageTree::children(int parentId) const
{
    QList<int> ids;
    for (const PackageRow &row : m_rows) {
        int parent = row.parentId;
        // A row that names itself as parent is also put at the top. Otherwise the recursive fill
        // in the window would find it among its own children and never stop.
        if (parent != 0 && (parent == row.id || indexOf(parent) < 0))
            parent = 0;
        if (parent == parentId)
            ids << row.id;
    }
    return ids;
}

int PackageTree::storedParent(int id) const
{
    QVariant parent;
    // A package with no row gives 0, which IsInSubtree treats as the top and which ends its walk.
    if (!m_dm.TryGetOneValueFmt(parent, QStringLiteral("select parent_lab_id from test_labs where test_lab_id = %d"), id))
        return 0;
    return parent.toInt();
}

bool PackageTree::IsInSubtree(int id, int rootId) const
{
    // Walks up from the package; a loop already stored in the table ends the walk.
    QSet<int> seen;
    // Each step queries the table. For example, with 3 under 2 under 1 at the top, IsInSubtree(3,
    // 2) visits 3 and then 2 and returns true, while IsInSubtree(3, 9) visits 3, 2 and 1, reaches
    // 0, and returns false.
    for (int current = id; current != 0 && !seen.contains(current); current = storedParent(current)) {
        if (current == rootId)
            return true;
        seen.insert(current);
    }
    return false;
}

bool PackageTree::DeletePackage(int id, bool includeDeleted)
{
    if (!TDU::AskYesNo(QStringLiteral("Удалять текущую запись?")))
        return false;
    // The second question is asked only when the package already has runs.
    if (m_dm.GetOneValueFmt(QStringLiteral("select count(*) from runs where test_lab_id = %d"), id).toInt() > 0
        && !TDU::AskYesNo(QStringLiteral("Пакет уже ранее исполнялся. Все равно удалять?")))
        return false;
    // The row and its test links are kept. Its children keep their parent id and appear at the top
    // once the archived parent is hidden.
    m_dm.RunSQLFmt(QStringLiteral("update test_labs set is_archive = 'Y' where test_lab_id = %d"), id);
    Load(includeDeleted);
    return true;
}

bool PackageTree::MovePackage(int movedId, int targetId, bool onTreeArea, bool includeDeleted)
{
    // For example, a drop of 7 onto the tree area of 4, whose stored parent is 2, makes 7 a child
    // of 2; a drop onto 4's content makes 7 a child of 4. A top-level target's tree area gives 0.
    const int newParent = onTreeArea ? storedParent(targetId) : targetId;
    // A new parent equal to movedId is caught at the walk's first step. Because the check runs
    // before the question, a refused move never asks.
    if (newParent != 0 && IsInSubtree(newParent, movedId)) {
        TDU::Warn(QStringLiteral("Пакет нельзя переместить в него самого или в пакет, вложенный в него."));
        return false;
    }
    if (!TDU::AskYesNo(QStringLiteral("Перемещать группу тестов в другое место?")))
        return false;
    // 0 is written as SQL null, the way a top-level parent is stored.
    const QString parentText = newParent != 0 ? QString::number(newParent) : QStringLiteral("null");
    m_dm.RunSQLFmt(QStringLiteral("update test_labs set parent_lab_id = %s where test_lab_id = %d"), parentText, movedId);
    Load(includeDeleted);
    return true;
}
