/*
 * Shows a BugFolderTree as QTreeWidgetItems and routes the folder commands and drops to that
 * class's static rules. Every lookup by folder id (focus, marker, expanded state, drop target)
 * goes through the m_items hash. Each command ends in ReloadFolders, which first saves the
 * collapsed and focused state, then reloads the table and rebuilds every item and the hash. Drags
 * carry a folder or bug id as decimal text. Drops are always taken as a copy, and the moves they
 * trigger run queued, after the drag has ended.
 */
#include "bugs/bug_folder_view.h"

#include "bugs/edit_project_form.h"
#include "data/dm.h"
#include "data/du.h"

#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStyle>

namespace {

// The id a drag carries, 0 when it is not a whole number.
int idFromMime(const QMimeData *mime, const QString &type)
{
    bool ok = false;
    // " 17\n" becomes 17. Text that is not a whole number gives 0, which the move rules treat as
    // "no folder" or "no bug".
    const int id = QString::fromUtf8(mime->data(type)).trimmed().toInt(&ok);
    return ok ? id : 0;
}

} // namespace

TBugFolderView::TBugFolderView(TDM &dm, QWidget *parent) : QTreeWidget(parent), m_dm(dm), m_tree(dm)
{
    setObjectName(QStringLiteral("tvBugFold"));
    setColumnCount(1);
    setHeaderLabels({QStringLiteral("Название")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drag events arrive through the viewport, so it must accept drops as well as the widget.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);

    acNewProject = new QAction(QStringLiteral("Проект"), this);
    acNewProject->setObjectName(QStringLiteral("acNewProject"));
    acNewFolder = new QAction(QStringLiteral("Категория"), this);
    acNewFolder->setObjectName(QStringLiteral("acNewFolder"));
    acNewFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    acRenameItem = new QAction(QStringLiteral("Изменить"), this);
    acRenameItem->setObjectName(QStringLiteral("acRenameItem"));
    acRenameItem->setToolTip(QStringLiteral("Переименовать"));
    acRenameItem->setShortcut(QKeySequence(Qt::Key_F2));
    acDeleteFolder = new QAction(QStringLiteral("Удалить"), this);
    acDeleteFolder->setObjectName(QStringLiteral("acDeleteFolder"));
    acDeleteFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(acNewProject, &QAction::triggered, this, &TBugFolderView::NewProject);
    connect(acNewFolder, &QAction::triggered, this, &TBugFolderView::NewFolder);
    connect(acRenameItem, &QAction::triggered, this, &TBugFolderView::RenameItem);
    connect(acDeleteFolder, &QAction::triggered, this, &TBugFolderView::DeleteFolder);

    // A folderId of -1 asks for a new folder, as NewProject and NewFolder pass. The parentId is
    // the folder it goes under, 0 for a project.
    editFolder = [this](int parentId, int folderId) {
        return TEditProjectForm::EditFolder(m_dm, parentId, folderId, this);
    };

    connect(this, &QTreeWidget::currentItemChanged, this, &TBugFolderView::onCurrentItemChanged);
    // The tree is still empty here, so "Категория" starts enabled and "Изменить" disabled.
    UpdateActions();
}

int TBugFolderView::folderIdOf(const QTreeWidgetItem *item)
{
    // The id ReloadFolders stores under Qt::UserRole. A null item gives 0, the "none" value used
    // throughout.
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

int TBugFolderView::focusedFolderId() const
{
    return folderIdOf(currentItem());
}

void TBugFolderView::setFocusedFolder(int id)
{
    // An id without an item, including 0, leaves the current item unchanged.
    if (QTreeWidgetItem *item = m_items.value(id))
        setCurrentItem(item);
}

void TBugFolderView::ReloadFolders()
{
    // Skipped while the tree is empty, such as on the first load. Saving then would store an empty
    // "CollNodes" over the remembered list.
    if (topLevelItemCount() > 0)
        SaveFolderTreeState();
    // Everything is read before the shown tree is touched, so a failing statement
    // keeps the tree, its focus and its marker as they were.
    const QList<int> collapsed = m_tree.ReadCollapsed();
    const int active = m_tree.ReadActiveNode();
    m_tree.Load();
    // Cleared while m_items still holds the old items, so the old icon is removed and m_markerId
    // cannot point at an item clear() is about to delete.
    setMarkerFolder(0);
    {
        // The rebuild passes through several current items; only the result counts.
        const QSignalBlocker block(this);
        clear();
        // clear() has deleted the items this hash points to.
        m_items.clear();
        const Qt::ItemFlags flags =
            Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        // The recursion creates each item under its parent's item, then its children in
        // Node::children order. The shown order therefore follows the tree's caption, id order.
        std::function<void(int, QTreeWidgetItem *)> add = [&](int id, QTreeWidgetItem *parentItem) {
            const BugFolderTree::Node *n = m_tree.node(id);
            auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
            item->setText(0, n->caption);
            item->setData(0, Qt::UserRole, id);
            item->setFlags(flags);
            m_items.insert(id, item);
            for (int child : n->children)
                add(child, item);
        };
        for (int id : m_tree.topLevel())
            add(id, nullptr);

        // Every listed node is collapsed, every other one expanded, level by level.
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
            it.value()->setExpanded(!collapsed.contains(it.key()));
        // The remembered active folder becomes current only if it was loaded again. Otherwise
        // nothing is current and focusedFolderId() returns 0.
        if (QTreeWidgetItem *activeItem = m_items.value(active))
            setCurrentItem(activeItem);
        else
            setCurrentItem(nullptr);
    }
    // Signals were blocked during the rebuild, so this call updates the actions. It also emits
    // focusedFolderChanged if the final id differs from the one last reported.
    onCurrentItemChanged();
    emit foldersReloaded();
}

void TBugFolderView::SaveFolderTreeState()
{
    const QList<int> collapsed = m_tree.CollapsedTopLevel([this](int id) {
        const QTreeWidgetItem *item = m_items.value(id);
        // A folder without an item counts as not expanded.
        return item && item->isExpanded();
    });
    // With no focused folder (0), the stored "ActiveNode" is left as it was.
    m_tree.SaveState(collapsed, focusedFolderId());
}

void TBugFolderView::setMarkerFolder(int folderId)
{
    // value() gives nullptr for 0 or an id no longer shown, so there is nothing to clear.
    if (QTreeWidgetItem *old = m_items.value(m_markerId))
        old->setIcon(0, QIcon());
    m_markerId = 0;
    // A folder that is not shown gets no marker and leaves m_markerId at 0. markerFolderId()
    // therefore names only a marker that is visible.
    if (QTreeWidgetItem *item = m_items.value(folderId)) {
        item->setIcon(0, style()->standardIcon(QStyle::SP_ArrowRight));
        m_markerId = folderId;
    }
}

void TBugFolderView::UpdateActions()
{
    const bool focused = focusedFolderId() != 0;
    acNewProject->setEnabled(true);
    // With no folder at all "Категория" makes a project, so it stays available.
    acNewFolder->setEnabled(focused || topLevelItemCount() == 0);
    acRenameItem->setEnabled(focused);
    // Always enabled: DeleteFolder itself does nothing when no folder is focused.
    acDeleteFolder->setEnabled(true);
}

void TBugFolderView::onCurrentItemChanged()
{
    UpdateActions();
    const int id = focusedFolderId();
    // Only a real change is reported. A reload that keeps folder 17 focused emits nothing.
    if (id != m_lastFocused) {
        m_lastFocused = id;
        emit focusedFolderChanged(id);
    }
}

void TBugFolderView::NewProject()
{
    // Parent 0 makes a top-level folder. The tree reloads whatever the dialog returns.
    editFolder(0, -1);
    ReloadFolders();
}

void TBugFolderView::NewFolder()
{
    // With folders shown but none focused, the first top-level folder becomes the parent. With an
    // empty tree the id is 0 and a project is made, which UpdateActions allows.
    if (!currentItem() && topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
    editFolder(focusedFolderId(), -1);
    ReloadFolders();
}

void TBugFolderView::RenameItem()
{
    const int id = focusedFolderId();
    if (id == 0) {
        TDU::Warn(BugFolderTree::NoFolderText());
        return;
    }
    const BugFolderTree::Node *n = m_tree.node(id);
    // A focused id whose node is missing is edited with parent 0.
    editFolder(n ? n->parentId : 0, id);
    ReloadFolders();
}

void TBugFolderView::DeleteFolder()
{
    const int id = focusedFolderId();
    // Nothing focused: returns silently, unlike RenameItem's warning.
    if (id == 0)
        return;
    if (!TDU::AskYesNo(BugFolderTree::AskDeleteText()))
        return;
    // Refusals are warned about inside, so the result is not checked. The reload runs in every
    // case.
    BugFolderTree::DeleteFolder(m_dm, id);
    ReloadFolders();
}

void TBugFolderView::MoveFolderTo(int folderId, int targetId)
{
    // When the move is declined, refused or has no folder, the tree is not rebuilt.
    if (BugFolderTree::MoveFolder(m_dm, folderId, targetId) == BugFolderTree::MoveResult::Moved)
        ReloadFolders();
}

void TBugFolderView::MoveBugTo(int bugId, int targetId)
{
    const auto result = BugFolderTree::MoveBugToFolder(m_dm, bugId, targetId);
    // NoBug still emits, with bugId 0, so the list re-runs.
    if (result == BugFolderTree::MoveBugResult::Moved || result == BugFolderTree::MoveBugResult::NoBug)
        emit bugMoved(bugId, targetId);
}

// ---- drag and drop

QStringList TBugFolderView::mimeTypes() const
{
    return {FolderMimeType(), BugMimeType()};
}

QMimeData *TBugFolderView::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    if (items.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    // Only the first item's id is sent; with single selection that is the selected folder, e.g.
    // "17".
    mime->setData(FolderMimeType(), QByteArray::number(folderIdOf(items.first())));
    return mime;
}

Qt::DropActions TBugFolderView::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

void TBugFolderView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    const QList<QTreeWidgetItem *> items = selectedItems();
    if (items.isEmpty())
        return;
    // The folder being dragged is the focused one.
    setCurrentItem(items.first());
    QMimeData *mime = mimeData(items);
    if (!mime)
        return;
    // The tree itself never removes or moves items: a drop only changes the table,
    // and the tree follows on the next reload.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Offering only CopyAction means a drop never reports a move, so nothing is removed from the
    // source.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

int TBugFolderView::dropTarget(const QDropEvent *event) const
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !(mime->hasFormat(FolderMimeType()) || mime->hasFormat(BugMimeType())))
        return 0;
    // The item under the pointer; empty space gives 0.
    return folderIdOf(itemAt(event->position().toPoint()));
}

void TBugFolderView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    // Entering is judged by format alone. The pointer position is checked on every move.
    if (mime && (mime->hasFormat(FolderMimeType()) || mime->hasFormat(BugMimeType())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TBugFolderView::dragMoveEvent(QDragMoveEvent *event)
{
    // Only a node under the pointer takes the drop.
    if (dropTarget(event) == 0) {
        event->ignore();
        return;
    }
    // Copy is chosen whenever the source offers it, matching the single action startDrag offers.
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TBugFolderView::dropEvent(QDropEvent *event)
{
    const int target = dropTarget(event);
    if (target == 0) {
        event->ignore();
        return;
    }
    const QMimeData *mime = event->mimeData();
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    event->accept();
    // The questions and statements run once the drag has ended, from the event
    // loop, so a database error reaches the application's error hook.
    if (mime->hasFormat(FolderMimeType())) {
        // Data carrying both formats is handled as a folder drag.
        const int folderId = idFromMime(mime, FolderMimeType());
        // With this view as the context, the queued call is dropped if the view is destroyed
        // before the event loop runs it.
        QMetaObject::invokeMethod(this, [this, folderId, target] { MoveFolderTo(folderId, target); },
                                  Qt::QueuedConnection);
    } else {
        const int bugId = idFromMime(mime, BugMimeType());
        QMetaObject::invokeMethod(this, [this, bugId, target] { MoveBugTo(bugId, target); }, Qt::QueuedConnection);
    }
}
