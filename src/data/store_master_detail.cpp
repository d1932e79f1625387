/*
 * Copies a database record together with its child and grandchild rows as new rows under another
 * parent. LoadMaster snapshots the top record, then AddLeafChildren, AddChildRows and AddChildren
 * hang child nodes, each holding a snapshot, under it. SaveCopy inserts the whole tree inside one
 * transaction. Each node's insert yields the new key its own children are linked to. Every node
 * shares the data module passed to the root.
 */
#include "data/store_master_detail.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

TStoreMasterDetail::TStoreMasterDetail(TDM *dm) : m_dm(dm) {}

TStoreMasterDetail::~TStoreMasterDetail() = default;

TDM &TStoreMasterDetail::dm() const
{
    // The global DM is looked up at each call, so a node built before the data module exists works
    // once it does.
    TDM *dm = m_dm ? m_dm : DM;
    if (!dm)
        throw mErrorException(QStringLiteral("Модуль данных не создан"));
    return *dm;
}

void TStoreMasterDetail::LoadMaster(const QString &sql, const QString &table, const QString &parentLinkColumn,
                                    const QString &keyColumn)
{
    ClientDataSet ds;
    dm().LoadDataSet(ds, sql);
    m_table = table;
    m_parentLinkColumn = parentLinkColumn;
    m_keyColumn = keyColumn;
    // The old snapshot is dropped before loading, so an empty result leaves the node unloaded;
    // existing children are kept.
    m_snapshot.clear();
    m_loaded = false;
    if (ds.isEmpty())
        return;
    ds.first();
    m_snapshot = RecordToVarArray(ds);
    m_loaded = true;
}

TStoreMasterDetail &TStoreMasterDetail::addChild(const QString &table, const QString &parentLinkColumn,
                                                 const QString &keyColumn, const QVariantList &snapshot)
{
    // A child uses the same data module as its parent.
    auto node = std::make_unique<TStoreMasterDetail>(m_dm);
    node->m_table = table;
    node->m_parentLinkColumn = parentLinkColumn;
    node->m_keyColumn = keyColumn;
    node->m_snapshot = snapshot;
    node->m_loaded = true;
    m_children.push_back(std::move(node));
    // The reference stays valid as the vector grows, since each node lives in its own heap
    // allocation.
    return *m_children.back();
}

void TStoreMasterDetail::AddLeafChildren(const QString &sql, const QString &table, const QString &parentLinkColumn,
                                         const QString &keyColumn)
{
    ClientDataSet ds;
    dm().LoadDataSet(ds, sql);
    for (ds.first(); !ds.eof(); ds.next())
        addChild(table, parentLinkColumn, keyColumn, RecordToVarArray(ds));
}

void TStoreMasterDetail::AddChildRows(const QString &sql, const QString &table, const QStringList &subChildSql,
                                      const QString &parentLinkColumn, const QString &keyColumn)
{
    ClientDataSet ds;
    dm().LoadDataSet(ds, sql);
    for (ds.first(); !ds.eof(); ds.next()) {
        TStoreMasterDetail &node = addChild(table, parentLinkColumn, keyColumn, RecordToVarArray(ds));
        // The key of the row just read selects that child's own children through subChildSql.
        node.AddChildren(ds.value(ds.recNo(), keyColumn).toInt(), subChildSql);
    }
}

void TStoreMasterDetail::AddChildren(int parentKey, const QStringList &subChildSql)
{
    // For example, eight texts give two kinds of children per node, while six throw.
    if (subChildSql.size() % 4 != 0)
        throw mErrorException(QStringLiteral("SubChildSQL должен содержать по 4 строки на каждого детеныша"));
    for (qsizetype i = 0; i < subChildSql.size(); i += 4)
        AddLeafChildren(Fmt(subChildSql[i], parentKey), subChildSql[i + 1], subChildSql[i + 3], subChildSql[i + 2]);
}

int TStoreMasterDetail::SaveCopy(int newParentKey)
{
    TDM &d = dm();
    d.BeginTransaction();
    try {
        SaveNode(newParentKey);
        d.CommitTransaction();
    } catch (...) {
        d.RollbackTransaction();
        throw;
    }
    return m_newKey;
}

void TStoreMasterDetail::SaveNode(int newParentKey)
{
    // Without a snapshot the copy would be a row of Nulls.
    if (!m_loaded)
        throw mErrorException(QStringLiteral("Нет сохраненной записи для копирования в ") + m_table);
    TDM &d = dm();
    // The condition 1 = 2 returns no rows but brings the table's columns, into which one new row
    // is built.
    const QString sql = QStringLiteral("select * from ") + m_table + QStringLiteral(" where 1 = 2");
    ClientDataSet ds;
    d.LoadDataSet(ds, sql);
    const int row = ds.appendRow();
    const QStringList names = m_snapshot.isEmpty() ? QStringList() : m_snapshot.last().toStringList();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The key column is skipped so the database gives the copy a new identity.
        if (names[i].compare(m_keyColumn, Qt::CaseInsensitive) == 0)
            continue;
        // Snapshot columns the table no longer has are skipped.
        const int c = ds.indexOf(names[i]);
        if (c >= 0)
            ds.setValue(row, c, m_snapshot[i]);
    }
    if (!m_parentLinkColumn.isEmpty())
        ds.setValue(row, m_parentLinkColumn, newParentKey);
    d.PostWithLog(ds, sql, false, m_keyColumn, m_table);
    // The new key is read right after this insert, before the children's inserts change it, and
    // becomes their parent key.
    m_newKey = d.LastIdentity();
    for (const auto &child : m_children)
        child->SaveNode(m_newKey);
}

void TStoreMasterDetail::ClearNodes()
{
    // The snapshot stays, but SaveNode refuses the node until it is loaded again.
    m_loaded = false;
    m_children.clear();
}
