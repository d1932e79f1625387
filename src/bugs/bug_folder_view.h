#pragma once

#include "bugs/bug_folder_tree.h"

#include <QHash>
#include <QTreeWidget>
#include <functional>

class QAction;
class TDM;

// The folder tree of the bug list window ("tvBugFold"): shows the active folders,
// remembers the collapsed and focused ones per user, owns the folder commands and
// takes drops of folders (moved inside the tree) and of bug rows from the list.
class TBugFolderView : public QTreeWidget
{
    Q_OBJECT

public:
    // The mime types of a drag: a folder from this tree, a bug row from the list
    // (the bug id as decimal text).
    static QString FolderMimeType() { return QStringLiteral("application/x-velmora-folder-id"); }
    static QString BugMimeType() { return QStringLiteral("application/x-velmora-bug-id"); }

    explicit TBugFolderView(TDM &dm, QWidget *parent = nullptr);

    // Saves the state when the tree holds nodes, forgets the marker, loads the
    // active folders and restores the collapsed and focused nodes.
    void ReloadFolders();
    void SaveFolderTreeState();

    int focusedFolderId() const; // 0 = none
    void setFocusedFolder(int id);
    // The state image of the current bug's folder (0 clears it).
    void setMarkerFolder(int folderId);
    int markerFolderId() const { return m_markerId; }

    const BugFolderTree &folders() const { return m_tree; }
    QTreeWidgetItem *itemOf(int folderId) const { return m_items.value(folderId); }
    static int folderIdOf(const QTreeWidgetItem *item);

    // The folder commands, for the window's toolbar "Проекты, Категории и Замечания".
    QAction *acNewProject;
    QAction *acNewFolder;
    QAction *acRenameItem;
    QAction *acDeleteFolder;
    // Recomputes the commands' enabled states (also after "Обновить").
    void UpdateActions();

    // The folder dialog; tests and embedding windows may replace it. Returns true
    // when a row was written.
    std::function<bool(int parentId, int folderId)> editFolder;

    // The drop handlers, run after the drop has finished.
    void MoveFolderTo(int folderId, int targetId);
    void MoveBugTo(int bugId, int targetId);

signals:
    void focusedFolderChanged(int id);
    // The tree was rebuilt (its nodes, and so the marker, are new).
    void foldersReloaded();
    // A bug row was moved (or the drop asked for a refresh: bugId 0); the list
    // re-runs keeping its position.
    void bugMoved(int bugId, int folderId);

public slots:
    void NewProject();
    void NewFolder();
    void RenameItem();
    void DeleteFolder();

protected:
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    Qt::DropActions supportedDropActions() const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The folder a drop goes to, 0 when the pointer is over no node or the data
    // is neither a folder nor a bug.
    int dropTarget(const QDropEvent *event) const;
    void onCurrentItemChanged();

    TDM &m_dm;
    BugFolderTree m_tree;
    QHash<int, QTreeWidgetItem *> m_items;
    int m_markerId = 0;
    int m_lastFocused = 0;
};
