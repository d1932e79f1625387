/*
 * Presents the rows of a PlanTreeRows as a Qt item model. Each index carries the node number as
 * its internal id, and its row is the node's position under its parent. The columns depend on the
 * mode. setRowFilter builds a second tree shape (m_fChildren, m_fParent, m_fPos), and childrenOf,
 * parentOf and posOf switch to it while m_filtered is set, so index, parent and rowCount serve
 * either shape unchanged. Cell values are read straight from the rows. In PackageRelation, a mark
 * edit goes through setData to the rows and then refreshes every visible node. sort reorders the
 * rows, rebuilds the filtered shape and remaps persistent indexes by node. A drag carries the
 * node's key as mime data.
 */
#include "testplan/plan_tree_model.h"

#include "security/windows_color.h"

#include <QBrush>
#include <QDateTime>
#include <QMimeData>

// Only PackageRelation gets the check-mark column, so a kind's column number differs by mode; code
// must go through kindOf and columnOf rather than fixed numbers.
PlanTreeModel::PlanTreeModel(PlanTreeMode mode, QObject *parent) : QAbstractItemModel(parent), m_mode(mode)
{
    m_columns << NumberColumn;
    if (mode == PlanTreeMode::PackageRelation)
        m_columns << MarkColumn;
    m_columns << NameColumn << TestIdColumn << StateColumn << ChangedColumn;
}

void PlanTreeModel::reload(TDM &dm, int packageId)
{
    // The reset wraps the whole load so views drop every index first. Open groups and any filter
    // are dropped because node numbers of the new load need not match the old ones.
    beginResetModel();
    m_expanded.clear();
    m_filtered = false;
    // On a failed load the rows are emptied and the reset is closed before the error goes on, so a
    // view never stays inside an unfinished reset.
    try {
        m_rows.load(dm, m_mode, packageId);
    } catch (...) {
        m_rows.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void PlanTreeModel::rowsChanged()
{
    // Only the values changed, not the shape: one signal per top row's span
    // would not reach the children, so every node is told.
    if (m_rows.nodeCount() == 0)
        return;
    // Hidden nodes are skipped because they have no index to name in the signal.
    for (int node = 0; node < m_rows.nodeCount(); ++node)
        if (isVisible(node))
            emit dataChanged(indexOfNode(node, 0), indexOfNode(node, columnCount() - 1));
}

// The row is the node's position in the current shape, filtered or not; the internal id is the
// node number that nodeOf reads back. A hidden node or -1 yields an invalid index, which Qt takes
// as the root.
QModelIndex PlanTreeModel::indexOfNode(int node, int column) const
{
    if (!isVisible(node))
        return {};
    return createIndex(posOf(node), column, quintptr(node));
}

bool PlanTreeModel::isVisible(int node) const
{
    if (node < 0 || node >= m_rows.nodeCount() || !m_rows.isShown(node))
        return false;
    // buildFiltered leaves m_fPos at -1 for a node that failed the filter, which is what hides it
    // here.
    return !m_filtered || m_fPos[size_t(node)] >= 0;
}

void PlanTreeModel::setRowFilter(const std::function<bool(int)> &shown)
{
    beginResetModel();
    // A node passes only if the rows show it and the predicate accepts it; the predicate is called
    // once per node here and is not kept.
    m_pass.assign(size_t(m_rows.nodeCount()), 0);
    for (int node = 0; node < m_rows.nodeCount(); ++node)
        m_pass[size_t(node)] = m_rows.isShown(node) && shown(node) ? 1 : 0;
    m_filtered = true;
    buildFiltered();
    endResetModel();
}

void PlanTreeModel::clearRowFilter()
{
    if (!m_filtered)
        return;
    beginResetModel();
    m_filtered = false;
    m_pass.clear();
    m_fChildren.clear();
    m_fParent.clear();
    m_fPos.clear();
    endResetModel();
}

void PlanTreeModel::buildFiltered()
{
    const size_t n = size_t(m_rows.nodeCount());
    // Slot 0 of m_fChildren is the top level and slot node+1 holds a node's shown children, so the
    // ancestor -1 needs no special case. Nodes that fail keep parent and position -1.
    m_fChildren.assign(n + 1, {});
    m_fParent.assign(n, -1);
    m_fPos.assign(n, -1);
    // Depth first over the whole tree, carrying the nearest shown ancestor, so
    // siblings keep the order the tree has.
    std::vector<std::pair<int, int>> stack; // node, nearest shown ancestor
    const std::vector<int> &top = m_rows.topNodes();
    // Pushed in reverse so the first top node is popped first and sibling order is kept.
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        stack.emplace_back(*it, -1);
    while (!stack.empty()) {
        const auto [node, above] = stack.back();
        stack.pop_back();
        int carried = above;
        // A failing node is still walked, and its children carry its own nearest shown ancestor
        // onward. Example: A is shown with children B and C; B is hidden and has a shown child D.
        // D is popped before C, so A's filtered children are D, C.
        if (m_pass[size_t(node)]) {
            std::vector<int> &siblings = m_fChildren[size_t(above + 1)];
            m_fPos[size_t(node)] = int(siblings.size());
            m_fParent[size_t(node)] = above;
            siblings.push_back(node);
            carried = node;
        }
        const std::vector<int> &c = m_rows.children(node);
        for (auto it = c.rbegin(); it != c.rend(); ++it)
            stack.emplace_back(*it, carried);
    }
}

const std::vector<int> &PlanTreeModel::childrenOf(int node) const
{
    // Node -1 stands for the top. With a filter it maps to slot 0; without one it is passed to the
    // rows as is.
    return m_filtered ? m_fChildren[size_t(node + 1)] : m_rows.children(node);
}

int PlanTreeModel::parentOf(int node) const
{
    return m_filtered ? m_fParent[size_t(node)] : m_rows.parentNode(node);
}

int PlanTreeModel::posOf(int node) const
{
    return m_filtered ? m_fPos[size_t(node)] : m_rows.indexInParent(node);
}

void PlanTreeModel::setExpanded(int node, bool expanded)
{
    if (expanded)
        m_expanded.insert(node);
    else
        m_expanded.remove(node);
    // Only the picture roles of column 0 change. A hidden node has no index and gets no signal,
    // but its state is still kept in m_expanded.
    const QModelIndex i = indexOfNode(node, 0);
    if (i.isValid())
        emit dataChanged(i, i, {Qt::DecorationRole, StateImageRole});
}

PlanTreeModel::Image PlanTreeModel::stateImage(int node) const
{
    // Children are counted in the current shape, so a group whose children are all filtered out,
    // or that has none, shows the open picture.
    if (m_rows.isTest(node))
        return TestImage;
    // A closed folder only when there is something inside to open.
    return !childrenOf(node).empty() && !m_expanded.contains(node) ? GroupClosedImage : GroupOpenImage;
}

PlanTreeModel::Image PlanTreeModel::mainImage(int node) const
{
    // The lock is checked first, so a locked test with attachments shows the lock.
    if (m_rows.text(node, PlanTreeRows::cLocked) == QLatin1String("Y"))
        return LockImage;
    if (m_rows.value(node, PlanTreeRows::cCntAttach).toInt() > 0)
        return AttachmentImage;
    return NoImage;
}

QModelIndex PlanTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // A column outside this mode's list or a negative row gives no index.
    if (column < 0 || column >= columnCount() || row < 0)
        return {};
    // An invalid parent gives node -1, that is, the top level.
    const std::vector<int> &c = childrenOf(nodeOf(parent));
    if (size_t(row) >= c.size())
        return {};
    return createIndex(row, column, quintptr(c[size_t(row)]));
}

QModelIndex PlanTreeModel::parent(const QModelIndex &child) const
{
    const int node = nodeOf(child);
    if (node < 0)
        return {};
    // A top node's parent is -1, for which indexOfNode returns an invalid index, the root.
    return indexOfNode(parentOf(node), 0);
}

int PlanTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 carries children, as tree views expect.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(nodeOf(parent)).size());
}

int PlanTreeModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

bool PlanTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

PlanTreeRows::Column PlanTreeModel::rowColumn(ColumnKind kind) const
{
    switch (kind) {
    case NumberColumn: return PlanTreeRows::cNumber;
    case MarkColumn: return PlanTreeRows::cImgState;
    case NameColumn: return PlanTreeRows::cNameRtf;
    case TestIdColumn: return PlanTreeRows::cTestId;
    case StateColumn: return PlanTreeRows::cStateName;
    case ChangedColumn: return PlanTreeRows::cLuTime;
    }
    // Reached only for a value outside the enum.
    return PlanTreeRows::cNumber;
}

QVariant PlanTreeModel::data(const QModelIndex &index, int role) const
{
    const int node = nodeOf(index);
    if (node < 0)
        return {};
    const ColumnKind kind = kindOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (kind) {
        case NumberColumn: return m_rows.text(node, PlanTreeRows::cNumber);
        case MarkColumn: return {};
        case NameColumn:
            // The tooltip of a locked row also names who holds the lock.
            if (role == Qt::ToolTipRole && mainImage(node) == LockImage)
                return m_rows.displayName(node) + QStringLiteral("\nЗаблокирован: ") + m_rows.text(node, PlanTreeRows::cLockedUser);
            return m_rows.displayName(node);
        case TestIdColumn: {
            // Every statement gives groups test_case_id 0, so their cell stays empty rather than
            // showing 0.
            const int id = m_rows.value(node, PlanTreeRows::cTestId).toInt();
            return id == 0 ? QVariant() : QVariant(id);
        }
        case StateColumn: return m_rows.text(node, PlanTreeRows::cStateName);
        case ChangedColumn: {
            const QVariant v = m_rows.value(node, PlanTreeRows::cLuTime);
            // A value that is not a valid date is shown as its own text.
            const QDateTime dt = v.toDateTime();
            return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy hh:mm")) : v.toString();
        }
        }
        break;
    case Qt::CheckStateRole:
        if (kind == MarkColumn) {
            const QString m = m_rows.mark(node);
            // X is a group with some tests in the package and some out, shown as partially
            // checked.
            return m == QLatin1String("Y") ? Qt::Checked : (m == QLatin1String("X") ? Qt::PartiallyChecked : Qt::Unchecked);
        }
        break;
    case Qt::BackgroundRole: {
        // A test's number keeps the plain look, so the level colours of the
        // groups stay readable beside the state colours of the tests.
        if (kind == NumberColumn && m_rows.isTest(node))
            return {};
        const QVariant color = m_rows.value(node, PlanTreeRows::cColor);
        // A default colour gives no brush, so the view's own background is used.
        if (WindowsColor::isDefault(color))
            return {};
        const QColor c = WindowsColor::toQColor(color.toLongLong());
        return c.isValid() ? QVariant(QBrush(c)) : QVariant();
    }
    case Qt::DecorationRole:
        if (kind == NumberColumn) {
            switch (stateImage(node)) {
            case TestImage: return m_icons.test;
            case GroupClosedImage: return m_icons.groupClosed;
            case GroupOpenImage: return m_icons.groupOpen;
            default: return {};
            }
        }
        if (kind == NameColumn) {
            switch (mainImage(node)) {
            case LockImage: return m_icons.lock;
            case AttachmentImage: return m_icons.attachment;
            default: return m_icons.none.isNull() ? QVariant() : QVariant(m_icons.none);
            }
        }
        if (kind == StateColumn) {
            const auto it = m_stateImages.constFind(m_rows.text(node, PlanTreeRows::cStateName));
            if (it != m_stateImages.constEnd())
                return m_icons.states.value(*it);
        }
        break;
    // These roles let a view or delegate read the key, the node and both pictures as numbers
    // without reaching into the rows.
    case KeyRole: return m_rows.key(node);
    case NodeRole: return node;
    case StateImageRole: return int(stateImage(node));
    case MainImageRole: return int(mainImage(node));
    default: break;
    }
    return {};
}

bool PlanTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int node = nodeOf(index);
    // Only a check-state change on the mark column is taken; other edits are refused.
    if (node < 0 || role != Qt::CheckStateRole || kindOf(index.column()) != MarkColumn)
        return false;
    (void)value; // a click turns "Y" into "N" and anything else into "Y"
    m_rows.setMark(node, PlanTreeRows::NextMark(m_rows.mark(node)));
    // The node, everything below it and its ancestors may have changed.
    rowsChanged();
    // Sent after the cells are refreshed, so a listener already reads the new marks.
    emit markChanged(node);
    return true;
}

QVariant PlanTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (kindOf(section)) {
    case NumberColumn: return QStringLiteral("Номер");
    case MarkColumn: return QStringLiteral("Вкл.");
    case NameColumn: return QStringLiteral("Название");
    case TestIdColumn: return QStringLiteral("id теста");
    case StateColumn: return QStringLiteral("Состояние");
    case ChangedColumn: return QStringLiteral("Изменено");
    }
    return {};
}

Qt::ItemFlags PlanTreeModel::flags(const QModelIndex &index) const
{
    const int node = nodeOf(index);
    // The root accepts drops only in Plan mode, so a drag can land at the top level.
    if (node < 0)
        return m_mode == PlanTreeMode::Plan ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (kindOf(index.column()) == MarkColumn)
        f |= Qt::ItemIsUserCheckable;
    if (m_mode == PlanTreeMode::Plan) {
        f |= Qt::ItemIsDragEnabled;
        // Only groups take drops; a test cannot hold children.
        if (!m_rows.isTest(node))
            f |= Qt::ItemIsDropEnabled;
    }
    return f;
}

void PlanTreeModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken before the order changes. Node ids stay valid because sorting only moves nodes and
    // never renumbers them.
    const QModelIndexList before = persistentIndexList();
    // Sorting by "Номер" is the natural order of the numbers.
    const ColumnKind kind = kindOf(column);
    // -1 makes sortChildren use the number column with the natural comparison. Other kinds are
    // looked up by name in the loaded set, and a name the set lacks also gives -1.
    int rowsColumn = -1;
    if (column >= 0 && kind != NumberColumn)
        rowsColumn = m_rows.rows().indexOf(QString::fromLatin1(
            kind == MarkColumn ? "img_state" : kind == NameColumn ? "name_rtf" : kind == TestIdColumn ? "test_case_id"
                                                                   : kind == StateColumn ? "state_name" : "lu_time"));
    m_rows.sortChildren(rowsColumn, order == Qt::DescendingOrder);
    // Filtered positions come from the sorted child lists, so the filtered shape is built again.
    if (m_filtered)
        buildFiltered();
    QModelIndexList after;
    after.reserve(before.size());
    // Each persistent index is rebuilt from its node and column; a node that is hidden maps to an
    // invalid index.
    for (const QModelIndex &i : before)
        after << indexOfNode(nodeOf(i), i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList PlanTreeModel::mimeTypes() const
{
    return {MimeType()};
}

QMimeData *PlanTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // With no indexes there is nothing to drag.
    if (indexes.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    // Only the first index's key travels, as decimal text, and the other indexes are ignored. In
    // Plan mode, groups carry positive keys and tests negative ones.
    mime->setData(MimeType(), QByteArray::number(m_rows.key(nodeOf(indexes.first()))));
    return mime;
}
