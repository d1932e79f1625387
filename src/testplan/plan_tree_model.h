#pragma once

#include "testplan/plan_tree_rows.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <functional>
#include <vector>

class TDM;

// The pictures the tree shows; the window draws them.
struct PlanTreeIcons
{
    QIcon test;
    QIcon groupClosed;
    QIcon groupOpen;
    QIcon lock;
    QIcon attachment;
    QIcon none; // keeps the place of a mark in rows without one
    QHash<int, QIcon> states; // by test_case_states.image_index
};

// The tree model of the plan window over the loaded rows: one index per shown
// node, values read straight from the row set (no item per cell).
class PlanTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, NodeRole, StateImageRole, MainImageRole };
    // What the tree area of a row shows.
    enum Image { NoImage, TestImage, GroupClosedImage, GroupOpenImage, LockImage, AttachmentImage };
    enum ColumnKind { NumberColumn, MarkColumn, NameColumn, TestIdColumn, StateColumn, ChangedColumn };

    static QString MimeType() { return QStringLiteral("application/x-velmora-plan-key"); }

    explicit PlanTreeModel(PlanTreeMode mode, QObject *parent = nullptr);

    PlanTreeMode mode() const { return m_mode; }
    PlanTreeRows &rows() { return m_rows; }
    const PlanTreeRows &rows() const { return m_rows; }

    // Runs the mode's statements and shows their rows.
    void reload(TDM &dm, int packageId = 0);
    // The rows were changed in place (state, marks): every cell is shown again.
    void rowsChanged();

    QModelIndex indexOfNode(int node, int column = 0) const;
    int nodeOf(const QModelIndex &index) const { return index.isValid() ? int(index.internalId()) : -1; }
    ColumnKind kindOf(int column) const { return m_columns.value(column, NumberColumn); }
    int columnOf(ColumnKind kind) const { return int(m_columns.indexOf(kind)); }

    // The tree tells the model which groups are open, for their picture.
    void setExpanded(int node, bool expanded);
    bool isExpanded(int node) const { return m_expanded.contains(node); }
    void clearExpanded() { m_expanded.clear(); }
    Image stateImage(int node) const;
    Image mainImage(int node) const;

    // Hides rows without reloading: a node is shown when `shown` says so; a
    // shown node whose parent is hidden hangs under its nearest shown ancestor,
    // else at the top. A reload shows every row again.
    void setRowFilter(const std::function<bool(int node)> &shown);
    void clearRowFilter();
    bool isFiltered() const { return m_filtered; }
    // The node has an index (it is in the tree and not hidden).
    bool isVisible(int node) const;

    void setIcons(PlanTreeIcons icons) { m_icons = std::move(icons); }
    // State name -> image_index, for the pictures of the "Состояние" column.
    void setStateImages(QHash<QString, int> images) { m_stateImages = std::move(images); }

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

signals:
    // A check mark was changed by the user (PackageRelation).
    void markChanged(int node);

private:
    PlanTreeRows::Column rowColumn(ColumnKind kind) const;
    void buildFiltered();
    const std::vector<int> &childrenOf(int node) const;
    int parentOf(int node) const;
    int posOf(int node) const;

    PlanTreeMode m_mode;
    PlanTreeRows m_rows;
    QList<ColumnKind> m_columns;
    QSet<int> m_expanded;
    PlanTreeIcons m_icons;
    QHash<QString, int> m_stateImages;
    // The filtered tree: passing flag by node, children by node + 1 (0 = top),
    // parent and position of each shown node.
    bool m_filtered = false;
    std::vector<char> m_pass;
    std::vector<std::vector<int>> m_fChildren;
    std::vector<int> m_fParent;
    std::vector<int> m_fPos;
};
