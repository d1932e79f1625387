#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TDM;

// A record with its children and their children, captured as a tree of
// snapshots and later inserted as copies under a new parent, all or nothing.
// Every copy gets a new identity key and each child copy points at its parent's
// new key. The test plan's copy and paste of tests, groups and steps use it.
class TStoreMasterDetail
{
public:
    // nullptr: the process's data module.
    explicit TStoreMasterDetail(TDM *dm = nullptr);
    ~TStoreMasterDetail();
    TStoreMasterDetail(const TStoreMasterDetail &) = delete;
    TStoreMasterDetail &operator=(const TStoreMasterDetail &) = delete;

    // The first row of the SQL becomes this node. An empty parent-link column: the
    // copy keeps the record's own parent.
    void LoadMaster(const QString &sql, const QString &table, const QString &parentLinkColumn,
                    const QString &keyColumn);
    // One child node per row of the SQL.
    void AddLeafChildren(const QString &sql, const QString &table, const QString &parentLinkColumn,
                         const QString &keyColumn);
    // One child node per row of the SQL, each with its own children found through
    // subChildSql (see AddChildren).
    void AddChildRows(const QString &sql, const QString &table, const QStringList &subChildSql,
                      const QString &parentLinkColumn, const QString &keyColumn);
    // subChildSql holds groups of four texts: a select with one %d for parentKey,
    // the child table, the child's key column, the child's parent-link column.
    void AddChildren(int parentKey, const QStringList &subChildSql);

    // Inserts the copies in one transaction and returns the new key of this node;
    // any failure undoes every insert of the copy.
    int SaveCopy(int newParentKey);
    // Inserts this node's copy under newParentKey, then its children under it.
    void SaveNode(int newParentKey);
    void ClearNodes();

    bool loaded() const { return m_loaded; }
    const QString &tableName() const { return m_table; }
    const QString &keyColumn() const { return m_keyColumn; }
    const QString &parentLinkColumn() const { return m_parentLinkColumn; }
    // The record's values followed by its upper-cased column names.
    const QVariantList &snapshot() const { return m_snapshot; }
    int childCount() const { return int(m_children.size()); }
    TStoreMasterDetail &child(int i) const { return *m_children[size_t(i)]; }
    // The key the copy received in the last SaveCopy (0 before).
    int newKey() const { return m_newKey; }

private:
    TDM &dm() const;
    TStoreMasterDetail &addChild(const QString &table, const QString &parentLinkColumn, const QString &keyColumn,
                                 const QVariantList &snapshot);

    TDM *m_dm;
    QString m_table;
    QString m_keyColumn;
    QString m_parentLinkColumn;
    QVariantList m_snapshot;
    bool m_loaded = false;
    int m_newKey = 0;
    std::vector<std::unique_ptr<TStoreMasterDetail>> m_children;
};
