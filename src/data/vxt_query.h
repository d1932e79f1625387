#pragma once

#include "data/client_data_set.h"

class DbConnection;

// A query whose rows are read in full when it opens (a static cursor) and then
// read through the null-safe FieldValue / FieldInt / FieldText.
class TVXTADOQuery : public ClientDataSet
{
public:
    explicit TVXTADOQuery(DbConnection *connection = nullptr) : m_connection(connection) {}

    const QString &objectName() const { return m_objectName; }
    void setObjectName(const QString &name) { m_objectName = name; }
    DbConnection *connection() const { return m_connection; }
    void setConnection(DbConnection *c) { m_connection = c; }
    const QString &sql() const { return m_sql; }
    void setSQL(const QString &sql) { m_sql = sql; }

    // Runs the SQL on the connection and loads its result.
    void Open();
    void Close() { close(); }
    bool Active() const { return isActive(); }
    // The number of rows the query returned.
    int RecordCount() const { return rowCount(); }

private:
    DbConnection *m_connection;
    QString m_sql;
    QString m_objectName;
};

// The pool's query class.
class TVXTQuery : public TVXTADOQuery
{
public:
    using TVXTADOQuery::TVXTADOQuery;
};

// A query over one whole table. Texts read through FieldValue are trimmed on both sides.
class TVXTADOTable : public TVXTADOQuery
{
public:
    using TVXTADOQuery::TVXTADOQuery;
    const QString &tableName() const { return m_table; }
    void setTableName(const QString &table);
    QVariant FieldValue(const QString &name) const;

private:
    QString m_table;
};

class TVXTTable : public TVXTADOTable
{
public:
    using TVXTADOTable::TVXTADOTable;
};
