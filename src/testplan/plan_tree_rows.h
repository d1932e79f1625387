#pragma once

#include "data/client_data_set.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class TDM;

// The four ways the plan tree window is used.
enum class PlanTreeMode { Plan, SelectTemplate, PackageRelation, TemplateRelation };

// Groups and tests share one key space: a group keeps its test_case_tree_id
// (> 0), a test is keyed 0 - test_case_id (< 0), so equal ids never collide.
namespace PlanTreeKey {
inline int ofGroup(int groupId) { return groupId; }
inline int ofTest(int testId) { return 0 - testId; }
inline bool isTest(int key) { return key < 0; }
inline bool isGroup(int key) { return key > 0; }
inline int idOf(int key) { return key < 0 ? -key : key; }
} // namespace PlanTreeKey

// The loaded rows of one mode and the tree they form. The rows stay in one
// client record set as the server returned them; the tree is a list of nodes
// pointing at rows, so a row may be shown under several parents (a template
// called from two tests) without being copied.
class PlanTreeRows
{
public:
    // The columns the tree reads, found once per load.
    enum Column {
        cKey, cNumber, cNameRtf, cName, cDescription, cParent, cTestId, cLuTime, cStateName, cColor,
        cLocked, cLockedUser, cCntAttach, cTestLabId, cDataChanged, cCnt, cImgState, cIteration, ColumnCount
    };

    // The statement of a mode with one result set (not TemplateRelation).
    static QString Statement(PlanTreeMode mode, int packageId = 0);
    // The statements that fill the temporary table of TemplateRelation mode, in
    // order; the last one is the query of the rows.
    static QStringList TemplateStatements();
    // Nesting passes below the calling tests: deeper calls are not shown.
    static constexpr int TemplatePasses = 11;

    // Runs the mode's statements and builds the tree; siblings in natural order
    // of their numbers. In PackageRelation mode the marks are computed.
    void load(TDM &dm, PlanTreeMode mode, int packageId = 0);
    // Builds the tree from rows already in the set (the columns named as the
    // mode's statements name them).
    void build(PlanTreeMode mode);
    void clear();

    PlanTreeMode mode() const { return m_mode; }
    ClientDataSet &rows() { return m_rows; }
    const ClientDataSet &rows() const { return m_rows; }

    // ---- nodes (-1 = none; the invisible root has no index)
    int nodeCount() const { return int(m_nodes.size()); }
    const std::vector<int> &topNodes() const { return m_top; }
    const std::vector<int> &children(int node) const { return node < 0 ? m_top : m_nodes[size_t(node)].children; }
    int parentNode(int node) const { return m_nodes[size_t(node)].parent; }
    // The parent of a node no top row reaches (groups of a damaged plan that
    // hang from each other): it is not shown.
    static constexpr int Unreachable = -2;
    bool isShown(int node) const { return m_nodes[size_t(node)].parent != Unreachable; }
    int rowOf(int node) const { return m_nodes[size_t(node)].row; }
    // The position of the node among its parent's children.
    int indexInParent(int node) const;
    int depth(int node) const;

    int key(int node) const;
    bool isTest(int node) const { return PlanTreeKey::isTest(key(node)); }
    QVariant value(int node, Column column) const;
    QString text(int node, Column column) const;
    // The shown name: the rich-text name's plain text.
    QString displayName(int node) const;

    // The first node with the key in depth-first order; -1 when there is none.
    int findKey(int key) const;
    // Every node in depth-first order of the shown tree.
    std::vector<int> depthFirst() const;

    // Siblings ordered by a column; column -1 is the natural order of the numbers
    // (1.2 before 1.10). Stable, so equal values keep the server's order.
    void sortChildren(int column, bool descending);
    // Compares texts with runs of digits taken as numbers.
    static int NaturalCompare(QStringView a, QStringView b);

    // The path of the node from the top: "1 Общие › 1.2 Вход › Проверка пароля".
    QString breadcrumb(int node) const;
    // Type-to-find: the next node after `from` (wrapping, whole tree, collapsed
    // parts included) whose number or name starts with the text, else whose name
    // contains it; -1 when none.
    int findText(const QString &text, int from) const;
    // The key to focus once the node is deleted: the next sibling, else the next
    // sibling of the nearest ancestor that has one, else the parent; 0 for none.
    int keyAfterDelete(int node) const;
    // The node and every node below it.
    void collectSubtree(int node, std::vector<int> &out) const;
    bool isInSubtree(int node, int ancestor) const;

    // ---- package marks (PackageRelation mode): "Y", "N" or "X" (mixed)
    // Marks the tests from their package membership and the groups from the
    // tests below them, carried at most ten levels above the tests' parents.
    void computePackageMarks();
    QString mark(int node) const { return text(node, cImgState); }
    // The user's change of a node's mark: the node and everything below get it
    // and are marked changed; the ancestors are recomputed from their children.
    void setMark(int node, const QString &mark);
    // What a click on the check mark makes of the node's mark.
    static QString NextMark(const QString &mark) { return mark == QLatin1String("Y") ? QStringLiteral("N") : QStringLiteral("Y"); }
    // Test rows whose mark the user changed (directly or through a group).
    QList<int> changedTestRows() const;

    // Puts a new state into a row in place.
    void setRowState(int node, const QString &stateName, const QVariant &color);

private:
    struct Node
    {
        int row = -1;
        int parent = -1;
        int pos = 0; // among the parent's children
        std::vector<int> children;
    };

    void buildByKey();
    void buildByPass();
    // The node or one of its ancestors shows the test.
    bool isOnPath(int node, int testId) const;
    void recomputeMark(int node);
    void numberPositions();

    PlanTreeMode m_mode = PlanTreeMode::Plan;
    ClientDataSet m_rows;
    int m_col[ColumnCount] = {};
    std::vector<Node> m_nodes;
    std::vector<int> m_top;
    std::vector<int> m_keys; // by row
    int m_sortColumn = -1;
    bool m_sortDescending = false;
};
