#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class TDM;

// One package of the package tree as the list statement reads it.
struct PackageRow
{
    int id = 0;
    int parentId = 0; // 0: at the top (stored as NULL or 0)
    QString name;
    QString description;
    QString userId;
    QVariant luTime;
    int runCount = 0;
    QVariant lastRunEnd;
    bool archived = false;
};

// The package tree without its window: the list, the tree it forms, deleting
// (archiving) and moving packages.
class PackageTree
{
public:
    explicit PackageTree(TDM &dm) : m_dm(dm) {}

    static QString ListSql(bool includeDeleted);
    void Load(bool includeDeleted);

    const QList<PackageRow> &rows() const { return m_rows; }
    int indexOf(int id) const;
    // Loaded packages under the parent (0: the top). A package whose parent is not
    // loaded (archived and hidden) is shown at the top, so it stays reachable.
    QList<int> children(int parentId) const;

    // True when the package is the root or lies below it in the stored tree.
    bool IsInSubtree(int id, int rootId) const;

    // Asks, archives, reloads. False when the user said no.
    bool DeletePackage(int id, bool includeDeleted);
    // A drop of one package onto another: on the node's content the target becomes
    // the parent, on its tree area the target's parent does. Refuses a drop that
    // would put a package under itself; false when refused or declined.
    bool MovePackage(int movedId, int targetId, bool onTreeArea, bool includeDeleted);

private:
    int storedParent(int id) const;

    TDM &m_dm;
    QList<PackageRow> m_rows;
};
