#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class TDM;

// The tree of bug folders (projects at the top, categories below) without any
// widget: loading, the remembered collapsed/active state, subtree ids, and the
// rules for deleting and moving folders and bugs.
class BugFolderTree
{
public:
    struct Node
    {
        int id = 0;
        int parentId = 0;
        QString caption;
        QString needExport; // 'Y'/'N'
        QString noBugAdd;   // 'Y' forbids adding bugs
        int level = 0;      // 0 for top-level nodes
        QList<int> children; // in caption, id order
    };

    explicit BugFolderTree(TDM &dm);

    // "select * from bug_folders where status = 'A' order by caption, folder_id";
    // a folder whose parent is not loaded is shown at the top level. When the
    // statement fails the tree keeps what it held.
    void Load();
    const QList<int> &topLevel() const { return m_top; }
    const Node *node(int id) const;
    bool isEmpty() const { return m_nodes.isEmpty(); }
    // Every loaded id, depth first, parents before children, siblings in order.
    QList<int> allIds() const;

    // The folder's id and every id below it, parent before children, rows of every
    // status followed, joined with ", " ("3, 17, 18"). A cycle in the stored
    // hierarchy never makes this loop.
    static QString CollectFolderIds(TDM &dm, int folderId);

    // The "CollNodes" text of the collapsed top-level folders (",12,40") and back.
    static QString CollapsedText(const QList<int> &collapsedTopIds);
    static QList<int> ParseCollapsed(const QString &collNodes);

    // ---- remembered state of the current user
    // The collapsed ids ("CollNodes") and the focused id ("ActiveNode", 0 when none).
    QList<int> ReadCollapsed() const;
    int ReadActiveNode() const;
    // The top-level folders to remember as collapsed: those without children and
    // those the view does not show expanded.
    QList<int> CollapsedTopLevel(const std::function<bool(int id)> &isExpanded) const;
    // Stores "CollNodes"; "ActiveNode" only when a folder is focused (id != 0).
    void SaveState(const QList<int> &collapsedTopIds, int focusedId) const;

    // ---- folder commands
    enum class DeleteResult { Deleted, HasActiveChildren, HasBugs, NoFolder };
    // Marks the folder deleted unless it has active subfolders or any bug; the
    // refusals are shown as warnings.
    static DeleteResult DeleteFolder(TDM &dm, int folderId);

    enum class MoveResult { Moved, Declined, RefusedCycle, NoFolder };
    // Asks, then makes the target the folder's parent. A folder dropped onto itself
    // or anywhere below itself is refused with a warning before anything is asked:
    // storing that would cut the subtree off the tree and make the hierarchy cyclic.
    static MoveResult MoveFolder(TDM &dm, int folderId, int targetId);
    // True when the target is the folder itself or lies below it in the stored
    // hierarchy (deleted folders included, since the subtree ids follow them).
    static bool IsInSubtree(TDM &dm, int folderId, int targetId);

    enum class MoveBugResult { Moved, Declined, NoBug, NotAllowed };
    // Asks, checks the target's no_bug_add ('Y' refuses with an error message), then
    // moves the bug. NoBug (bug id 0) still means the list should be refreshed.
    static MoveBugResult MoveBugToFolder(TDM &dm, int bugId, int targetId);

    static QString AskDeleteText() { return QStringLiteral("Вы действительно хотите удалить проект/категорию ?"); }
    static QString HasChildrenText()
    {
        return QStringLiteral("Данный проект содержит вложенные категории.\r Его удаление Невозможно");
    }
    static QString HasBugsText() { return QStringLiteral("Данная категория содержит ошибки.\r Ее удаление Невозможно"); }
    static QString AskMoveFolderText() { return QStringLiteral("Перемещать категорию в другую группу?"); }
    static QString AskMoveBugText() { return QStringLiteral("Перемещать ошибку в другую группу?"); }
    static QString NoBugAddText() { return QStringLiteral("Для этой папки не допускается добавление ошибок"); }
    static QString CycleText()
    {
        return QStringLiteral("Нельзя переместить категорию в саму себя или во вложенную в неё категорию");
    }
    static QString NoFolderText() { return QStringLiteral("Не выбрана категория"); }

private:
    TDM &m_dm;
    QHash<int, Node> m_nodes;
    QList<int> m_top;
};
