/*
 * Lets the plan tree take drops of its own rows onto group rows and turns typed keys into one
 * growing search text. Drags are accepted only when they carry the model's MIME type. A drop is
 * never carried out by the view: it is reported through rowDropped with the moved key from the
 * MIME payload, the target row's key from KeyRole, and whether the point lay on the row's tree
 * area. Keys typed close together are joined into one text and passed on through findRequested.
 */
#include "testplan/plan_tree_view.h"

#include "testplan/plan_tree_model.h"

#include <QApplication>
#include <QDateTime>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>

// Only internal moves, one whole row at a time, with no inline editing; sorting is left off here
// and turned on by the window itself.
PlanTreeView::PlanTreeView(QWidget *parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setSortingEnabled(false);
}

bool PlanTreeView::isOnTreeArea(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid())
        return false;
    // The first column's cell starts after the indent; its picture belongs to
    // the tree area too.
    const QRect cell = visualRect(index.sibling(index.row(), header()->logicalIndex(0)));
    // The width of the row's picture: the view's icon size when one is set, else the style's small
    // icon size.
    const int picture = iconSize().isValid() ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // The tree area ends 4 pixels past the picture: a first cell starting at x=40 with 16-pixel
    // icons makes any x below 60 count as the tree area.
    return viewportPos.x() < cell.left() + picture + 4;
}

// Reads the row's key through KeyRole. Group keys are positive and test keys negative, so callers
// test for > 0 to find a group; empty space gives 0.
int PlanTreeView::targetKeyAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return 0;
    return index.data(PlanTreeModel::KeyRole).toInt();
}

void PlanTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refusing foreign drags here means no drop indicator is ever shown for them.
    if (event->mimeData()->hasFormat(PlanTreeModel::MimeType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlanTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class runs first so auto-scroll and the drop indicator keep working; its accept or
    // ignore is then overridden by this check.
    QTreeView::dragMoveEvent(event);
    // Only a group row takes a drop.
    if (event->mimeData()->hasFormat(PlanTreeModel::MimeType()) && targetKeyAt(event->position().toPoint()) > 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlanTreeView::dropEvent(QDropEvent *event)
{
    // Rows of the plan carry their key; the database decides whether they may move.
    if (!event->mimeData()->hasFormat(PlanTreeModel::MimeType())) {
        event->ignore();
        return;
    }
    // The view must not move anything itself: the tree reloads after the move.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // The base dropEvent is never called, so the drag state it would reset is reset here and the
    // leftover indicator is repainted away.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    // The payload is the moved key as text; a payload that is not a number gives 0, which dropRow
    // refuses.
    dropRow(event->mimeData()->data(PlanTreeModel::MimeType()).toInt(), event->position().toPoint());
}

bool PlanTreeView::dropRow(int movedKey, const QPoint &viewportPos)
{
    const int target = targetKeyAt(viewportPos);
    // A drop on empty space or on a test row, or with no moved key, is refused and nothing is
    // emitted.
    if (target <= 0 || movedKey == 0)
        return false;
    emit rowDropped(movedKey, target, isOnTreeArea(viewportPos));
    return true;
}

void PlanTreeView::keyboardSearch(const QString &search)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The text only grows when the previous key came within the application's input interval and a
    // text already exists; otherwise it starts over with the new keys.
    const bool grow = now - m_lastKeyTime < QApplication::keyboardInputInterval() && !m_search.isEmpty();
    m_lastKeyTime = now;
    m_search = grow ? m_search + search : search;
    // Replaces the view's own item search, which would only look at expanded rows.
    emit findRequested(m_search, grow);
}
