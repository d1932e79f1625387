/*
 * Undoes logged field changes on in-memory row sets to show the plan as of a past moment.
 * RollBackToMoment loads every change detail logged after the moment, and Details orders those
 * rows newest first. RollBackTable then writes each old value back into the matching row of one
 * table, so the oldest change after the moment is applied last and leaves the value the field had
 * then. Rows whose lu_time is after the moment are removed afterwards. m_skipped counts details
 * that name unknown columns and accumulates over all tables and calls.
 */
#include "office/plan_rollback.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"

#include <QHash>
#include <algorithm>

// Orders detail rows by (log_event_id, log_event_dtl_id) descending; a missing event column counts
// as 0 and a missing detail column as the row's position. For example, keys (5,12), (5,10) and
// (7,1) for rows 0, 1 and 2 give the order 2, 0, 1; stable_sort keeps equal keys in load order.
PlanRollback::Details::Details(const ClientDataSet &details) : set(&details)
{
    const int n = details.rowCount();
    newestFirst.resize(size_t(n));
    const int ev = details.indexOf(QStringLiteral("log_event_id"));
    const int dtl = details.indexOf(QStringLiteral("log_event_dtl_id"));
    std::vector<std::pair<qint64, qint64>> keys;
    keys.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        newestFirst[size_t(i)] = i;
        keys[size_t(i)] = {ev >= 0 ? details.value(i, ev).toLongLong() : 0, dtl >= 0 ? details.value(i, dtl).toLongLong() : i};
    }
    std::stable_sort(newestFirst.begin(), newestFirst.end(), [&](int a, int b) { return keys[size_t(a)] > keys[size_t(b)]; });
}

QString PlanRollback::detailsSql(const QDateTime &moment)
{
    // The comparison is strict: a change stamped exactly at the moment is not undone.
    return QStringLiteral("select le.table_name, le.table_key, ld.*  from log_event_dtl ld, log_events le "
                          " where ld.log_event_id = le.log_event_id and le.lu_time > '")
        + DateTimeToSQLText(moment) + QStringLiteral("'  ");
}

QDateTime PlanRollback::toDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString t = value.toString().trimmed();
    // Only the first 19 characters are parsed, so a fractional-seconds suffix is ignored. ISO text
    // with a 'T' is tried next, and a date alone becomes midnight; text that still does not parse
    // yields an invalid QDateTime.
    QDateTime dt = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(t.left(19), Qt::ISODate);
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return dt;
}

void PlanRollback::RollBackToMoment(TDM &dm, ClientDataSet &groups, ClientDataSet &tests, ClientDataSet &steps,
                                    const QDateTime &moment)
{
    if (showInfo)
        showInfo(QStringLiteral("Откатываю данные на указанную дату"));
    ClientDataSet set;
    dm.LoadDataSet(set, detailsSql(moment));
    const Details details(set);
    RollBackTable(groups, QStringLiteral("test_case_tree"), QStringLiteral("test_case_tree_id"), details, moment);
    RollBackTable(tests, QStringLiteral("test_cases"), QStringLiteral("test_case_id"), details, moment);
    RollBackTable(steps, QStringLiteral("test_steps"), QStringLiteral("test_step_id"), details, moment);
}

namespace {

// Converts a logged old value to the column's type; text that does not parse is stored as the text
// itself.
QVariant typedValue(const DataColumn &c, const QString &text)
{
    switch (c.kind) {
    case DataColumn::Integer: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    case DataColumn::Float:
    case DataColumn::Decimal: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    case DataColumn::DateTime: {
        const QDateTime dt = PlanRollback::toDateTime(text);
        return dt.isValid() ? QVariant(dt) : QVariant(text);
    }
    default:
        return text;
    }
}

} // namespace

void PlanRollback::RollBackTable(ClientDataSet &rows, const QString &tableName, const QString &keyColumn,
                                 const Details &details, const QDateTime &moment)
{
    const ClientDataSet &d = *details.set;
    const int keyCol = rows.indexOf(keyColumn);
    const int luCol = rows.indexOf(QStringLiteral("lu_time"));
    if (keyCol < 0)
        return;
    QHash<qint64, int> rowOfKey;
    rowOfKey.reserve(rows.rowCount());
    // With duplicate keys the later row replaces the earlier one in the hash, so only that row is
    // rolled back.
    for (int r = 0; r < rows.rowCount(); ++r)
        rowOfKey.insert(rows.value(r, keyCol).toLongLong(), r);

    const int dTable = d.indexOf(QStringLiteral("table_name"));
    const int dKey = d.indexOf(QStringLiteral("table_key"));
    const int dField = d.indexOf(QStringLiteral("field_name"));
    const int dOld = d.indexOf(QStringLiteral("old_value"));
    QHash<QString, int> columnOfField; // field names repeat: look each up once
    int i = 0;
    for (int di : details.newestFirst) {
        if (d.value(di, dTable).toString().trimmed().compare(tableName, Qt::CaseInsensitive) != 0)
            continue;
        const auto it = rowOfKey.constFind(d.value(di, dKey).toLongLong());
        if (it == rowOfKey.constEnd())
            continue;
        ++i;
        // i counts matching details, so progress shows on the 1st, 1001st, 2001st detail and so
        // on.
        if (showInfo && i % 1000 == 1)
            showInfo(QStringLiteral("Идет откат таблицы ") + tableName + QStringLiteral(" запись ") + QString::number(i));
        const QString field = d.value(di, dField).toString().trimmed();
        auto colIt = columnOfField.constFind(field);
        if (colIt == columnOfField.constEnd())
            colIt = columnOfField.insert(field, rows.indexOf(field));
        const int col = *colIt;
        if (col < 0) {
            ++m_skipped;
            continue;
        }
        const QVariant &old = d.value(di, dOld);
        const DataColumn &c = rows.columns()[col];
        QVariant v;
        // A null old value restores null; an empty one restores an empty string for text-like
        // columns only, and null elsewhere.
        if (old.isNull())
            v = QVariant();
        else if (!old.toString().isEmpty())
            v = typedValue(c, old.toString());
        else
            v = c.isTextLike() ? QVariant(QStringLiteral("")) : QVariant();
        rows.setValue(*it, col, v);
    }

    // Without an lu_time column, no rows are removed.
    if (luCol < 0)
        return;
    // Rows that did not exist at the moment; removed from the end so indices stay valid.
    for (int r = rows.rowCount() - 1; r >= 0; --r) {
        const QDateTime lu = toDateTime(rows.value(r, luCol));
        if (lu.isValid() && lu > moment)
            rows.deleteRow(r);
    }
}
