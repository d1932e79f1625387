/*
 * Opens queries by handing their SQL to their connection, which fills the data set, and builds
 * whole-table queries whose text values come back trimmed.
 */
#include "data/vxt_query.h"

#include "data/db_connection.h"
#include "data/velmora_exception.h"

void TVXTADOQuery::Open()
{
    if (!m_connection)
        throw mErrorException(QStringLiteral("Запрос не связан с соединением"));
    close();
    m_connection->query(m_sql, *this);
}

void TVXTADOTable::setTableName(const QString &table)
{
    m_table = table;
    setSQL(QStringLiteral("select * from ") + table);
    updateTable = table;
}

QVariant TVXTADOTable::FieldValue(const QString &name) const
{
    QVariant v = ClientDataSet::FieldValue(name);
    // Only string values are trimmed; numbers, dates and nulls pass through unchanged.
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed();
    return v;
}
