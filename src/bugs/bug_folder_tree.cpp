/*
 * Builds an in-memory tree of the active bug folders and runs folder operations that act on the
 * database directly. Load reads every active row into a map of nodes keyed by folder id, links
 * each node to its parent's child list or to the top list, assigns levels, and lifts folders
 * caught in parent cycles to the top. node and allIds read that map, while the collapsed-node and
 * active-node state goes through TDM as text. The static operations (collecting a subtree,
 * deleting, moving a folder or a bug) query bug_folders themselves and warn or ask the user
 * through TDU.
 */
#include "bugs/bug_folder_tree.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"

#include <QSet>

namespace {

// Trimmed text of the column, or empty when the column is absent or the value is null.
QString textOf(const ClientDataSet &ds, int row, const QString &column)
{
    const int c = ds.indexOf(column);
    if (c < 0)
        return QString();
    const QVariant &v = ds.value(row, c);
    return v.isNull() ? QString() : v.toString().trimmed();
}

// The same lookup for integers; an absent column or a null gives 0, which Load treats as no
// parent.
int intOf(const ClientDataSet &ds, int row, const QString &column)
{
    const int c = ds.indexOf(column);
    if (c < 0)
        return 0;
    const QVariant &v = ds.value(row, c);
    return v.isNull() ? 0 : v.toInt();
}

// Every row of a statement, read into a throw-away set.
ClientDataSet load(TDM &dm, const QString &sql)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, sql);
    return ds;
}

} // namespace

BugFolderTree::BugFolderTree(TDM &dm) : m_dm(dm) {}

void BugFolderTree::Load()
{
    // Read first: a failing statement leaves the tree as it was.
    const ClientDataSet ds =
        load(m_dm, QStringLiteral("select * from bug_folders where status = 'A' order by caption, folder_id"));
    m_nodes.clear();
    m_top.clear();
    QList<int> order; // load order: caption, then id
    order.reserve(ds.rowCount());
    for (int r = 0; r < ds.rowCount(); ++r) {
        Node n;
        n.id = intOf(ds, r, QStringLiteral("folder_id"));
        n.parentId = intOf(ds, r, QStringLiteral("parent_folder_id"));
        n.caption = textOf(ds, r, QStringLiteral("caption"));
        n.needExport = textOf(ds, r, QStringLiteral("need_export"));
        n.noBugAdd = textOf(ds, r, QStringLiteral("no_bug_add"));
        // A duplicate folder id keeps its first row, the one earliest in caption order.
        if (m_nodes.contains(n.id))
            continue;
        m_nodes.insert(n.id, n);
        order << n.id;
    }

    // Load position of each id, used later to put lifted folders back in caption order among the
    // top level.
    QHash<int, int> position;
    for (int i = 0; i < order.size(); ++i)
        position.insert(order[i], i);

    // A folder whose parent is not loaded (0, deleted, or missing) is a top-level one.
    for (int id : std::as_const(order)) {
        Node &n = m_nodes[id];
        // A folder that names itself as parent also becomes top-level.
        if (n.parentId != id && m_nodes.contains(n.parentId))
            m_nodes[n.parentId].children << id;
        else
            m_top << id;
    }

    // Levels from the top; whatever the walk cannot reach sits on a cycle of active
    // folders. The earliest such folder is lifted to the top level so every loaded
    // folder is shown exactly once.
    QSet<int> reached;
    auto walk = [&](int root) {
        // Iterative depth-first walk: children are pushed in reverse so they pop in list order,
        // and the reached set stops any folder from being visited twice.
        QList<QPair<int, int>> stack{{root, 0}};
        while (!stack.isEmpty()) {
            const auto [id, level] = stack.takeLast();
            if (reached.contains(id))
                continue;
            reached.insert(id);
            Node &n = m_nodes[id];
            n.level = level;
            for (qsizetype i = n.children.size() - 1; i >= 0; --i)
                stack.append({n.children[i], level + 1});
        }
    };
    for (int id : std::as_const(m_top))
        walk(id);
    // Example: folders 5 and 7 name each other as parent and neither is reached. If 5 loads first,
    // it is removed from 7's children and made top-level, its walk reaches 7 at level 1, and 7 is
    // then skipped.
    if (reached.size() < m_nodes.size()) {
        for (int id : std::as_const(order)) {
            if (reached.contains(id))
                continue;
            Node &n = m_nodes[id];
            if (m_nodes.contains(n.parentId))
                m_nodes[n.parentId].children.removeAll(id);
            m_top << id;
            walk(id);
        }
        // Lifted folders were appended at the end; sorting by load position restores caption order
        // across the whole top list.
        std::sort(m_top.begin(), m_top.end(), [&](int a, int b) { return position.value(a) < position.value(b); });
    }
}

const BugFolderTree::Node *BugFolderTree::node(int id) const
{
    const auto it = m_nodes.constFind(id);
    return it == m_nodes.constEnd() ? nullptr : &*it;
}

QList<int> BugFolderTree::allIds() const
{
    QList<int> out;
    out.reserve(m_nodes.size());
    // Pre-order listing: each top-level folder in turn, followed by its subtree in child order.
    std::function<void(int)> add = [&](int id) {
        out << id;
        for (int child : m_nodes[id].children)
            add(child);
    };
    for (int id : m_top)
        add(id);
    return out;
}

QString BugFolderTree::CollectFolderIds(TDM &dm, int folderId)
{
    QStringList ids;
    QSet<int> seen;
    // Depth first with an explicit stack; children are pushed in reverse so they
    // come out in the order the database returned them.
    QList<int> stack{folderId};
    while (!stack.isEmpty()) {
        const int id = stack.takeLast();
        if (seen.contains(id))
            continue; // a stored cycle: this folder is listed already
        seen.insert(id);
        ids << QString::number(id);
        const ClientDataSet children =
            load(dm, QStringLiteral("select * from bug_folders where parent_folder_id = ") + QString::number(id));
        for (int r = children.rowCount() - 1; r >= 0; --r)
            stack << intOf(children, r, QStringLiteral("folder_id"));
    }
    return ids.join(QStringLiteral(", "));
}

QString BugFolderTree::CollapsedText(const QList<int> &collapsedTopIds)
{
    QString out;
    // Each id gets a comma in front, so {4, 9} gives ",4,9"; ParseCollapsed skips the empty first
    // part.
    for (int id : collapsedTopIds)
        out += QLatin1Char(',') + QString::number(id);
    return out;
}

QList<int> BugFolderTree::ParseCollapsed(const QString &collNodes)
{
    QList<int> out;
    const QStringList parts = collNodes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        // Parts that are not whole numbers are dropped.
        if (ok)
            out << id;
    }
    return out;
}

QList<int> BugFolderTree::ReadCollapsed() const
{
    return ParseCollapsed(m_dm.ReadCollapsedNodes());
}

int BugFolderTree::ReadActiveNode() const
{
    bool ok = false;
    const int id = m_dm.ReadActiveNode().trimmed().toInt(&ok);
    // Text that is not a number gives 0.
    return ok ? id : 0;
}

QList<int> BugFolderTree::CollapsedTopLevel(const std::function<bool(int id)> &isExpanded) const
{
    QList<int> out;
    // A top-level folder without children counts as collapsed, whatever its expanded state.
    for (int id : m_top)
        if (m_nodes[id].children.isEmpty() || !isExpanded(id))
            out << id;
    return out;
}

void BugFolderTree::SaveState(const QList<int> &collapsedTopIds, int focusedId) const
{
    m_dm.WriteCollapsedNodes(CollapsedText(collapsedTopIds));
    // Zero leaves the stored active node unchanged.
    if (focusedId != 0)
        m_dm.WriteActiveNode(QString::number(focusedId));
}

BugFolderTree::DeleteResult BugFolderTree::DeleteFolder(TDM &dm, int folderId)
{
    if (folderId == 0)
        return DeleteResult::NoFolder;
    // Only active child folders block deletion; children already marked deleted do not.
    if (!load(dm, Fmt(QStringLiteral("select * from bug_folders where parent_folder_id = %d and status = 'A'"),
                      folderId))
             .isEmpty()) {
        TDU::Warn(HasChildrenText());
        return DeleteResult::HasActiveChildren;
    }
    // Every bug counts, closed ones too: a deleted folder must not hide bugs.
    if (!load(dm, Fmt(QStringLiteral("select * from bugs where folder_id = %d"), folderId)).isEmpty()) {
        TDU::Warn(HasBugsText());
        return DeleteResult::HasBugs;
    }
    // The row is marked 'D' rather than removed, so Load no longer shows it.
    dm.RunSQLFmt(QStringLiteral("update bug_folders set status = 'D' where folder_id = %d"), folderId);
    return DeleteResult::Deleted;
}

bool BugFolderTree::IsInSubtree(TDM &dm, int folderId, int targetId)
{
    // Walk up from the target through the stored parents of every status.
    const ClientDataSet ds = load(dm, QStringLiteral("select folder_id, parent_folder_id from bug_folders"));
    QHash<int, int> parentOf;
    for (int r = 0; r < ds.rowCount(); ++r)
        parentOf.insert(intOf(ds, r, QStringLiteral("folder_id")), intOf(ds, r, QStringLiteral("parent_folder_id")));
    QSet<int> seen;
    // Walks up from the target; seen stops a stored cycle. With 9 under 4, 4 under 1 and 1 at the
    // top, folderId 4 gives true. Equal ids also give true, so a folder dropped onto itself counts
    // as a cycle.
    for (int id = targetId; id != 0 && !seen.contains(id); id = parentOf.value(id, 0)) {
        if (id == folderId)
            return true;
        seen.insert(id);
    }
    return false;
}

BugFolderTree::MoveResult BugFolderTree::MoveFolder(TDM &dm, int folderId, int targetId)
{
    if (folderId == 0 || targetId == 0)
        return MoveResult::NoFolder;
    if (IsInSubtree(dm, folderId, targetId)) {
        TDU::Warn(CycleText());
        return MoveResult::RefusedCycle;
    }
    // The user is asked only after the cycle check has passed.
    if (!TDU::AskYesNo(AskMoveFolderText()))
        return MoveResult::Declined;
    dm.RunSQLFmt(QStringLiteral("update bug_folders set parent_folder_id = %d where folder_id = %d "), targetId,
                 folderId);
    return MoveResult::Moved;
}

BugFolderTree::MoveBugResult BugFolderTree::MoveBugToFolder(TDM &dm, int bugId, int targetId)
{
    // The question comes before the bug id is checked.
    if (!TDU::AskYesNo(AskMoveBugText()))
        return MoveBugResult::Declined;
    if (bugId == 0)
        return MoveBugResult::NoBug;
    // Exactly one row is expected: a missing folder ends the drop with the lookup's error.
    const QVariant noBugAdd =
        dm.GetOneValue(QStringLiteral("select no_bug_add from bug_folders where folder_id = ") + QString::number(targetId));
    // Only the value Y blocks adding bugs; a null or any other value allows the move.
    if (!noBugAdd.isNull() && noBugAdd.toString().trimmed() == QLatin1String("Y")) {
        TDU::ShowMessageBox(NoBugAddText(), nullptr, UserInteraction::Critical);
        return MoveBugResult::NotAllowed;
    }
    dm.RunSQLFmt(QStringLiteral("update bugs set folder_id = %d where bug_id = %d "), targetId, bugId);
    return MoveBugResult::Moved;
}
