/*
 * Wraps a ClientDataSet with the editing rules of one grid. LookupList turns stored keys into the
 * texts a column shows. GridTable sends every value change, insert, post and delete through one
 * data module and clears m_error at the start of each call. In PostEachRow mode, a value change on
 * another row, an insert or a delete first posts the row in edit; a failed post stops the step and
 * leaves the driver's message in m_error. In Batch mode, changes stay in the set until apply. Text
 * typed into a numeric column is converted to the column's type before it is stored.
 */
#include "security/grid_table.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

namespace {

const QString kBadNumber = QStringLiteral("Неверное число.");

// Typed text becomes the column's own type, so a number column never receives
// text the database would store as is (SQLite) or refuse later (SQL Server).
bool convertTyped(const DataColumn &column, const QVariant &in, QVariant &out)
{
    // out starts as the input, so nulls, non-text values and non-numeric columns pass through
    // unchanged.
    out = in;
    if (in.isNull() || in.typeId() != QMetaType::QString || !column.isNumeric())
        return true;
    QString text = in.toString().trimmed();
    // Blank text in a number column stores a null instead of failing.
    if (text.isEmpty()) {
        out = QVariant();
        return true;
    }
    bool ok = false;
    if (column.kind == DataColumn::Integer) {
        // toLongLong rejects a fraction, so "12.5" in an integer column sets ok to false, and
        // setValue then refuses it with kBadNumber.
        const qlonglong v = text.toLongLong(&ok);
        out = v;
        return ok;
    }
    // Decimals accept the minus, the point and digits; a comma is read as the point.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    for (const QChar ch : text)
        if (!ch.isDigit() && ch != QLatin1Char('-') && ch != QLatin1Char('.'))
            return false;
    const double v = text.toDouble(&ok);
    out = v;
    return ok;
}

} // namespace

void LookupList::reload(TDM &dm)
{
    ClientDataSet rows;
    dm.LoadDataSet(rows, sql);
    items.clear();
    const int k = rows.indexOf(keyField);
    const int d = rows.indexOf(displayField);
    for (int r = 0; r < rows.rowCount(); ++r)
        items << qMakePair(rows.value(r, k), rows.value(r, d).toString().trimmed());
}

QString LookupList::display(const QVariant &key) const
{
    if (key.isNull())
        return QString();
    for (const auto &[k, text] : items) {
        // A key matches by variant equality or by trimmed text ignoring case, so an integer key 5
        // finds an item stored as "5 ".
        if (k == key || k.toString().trimmed().compare(key.toString().trimmed(), Qt::CaseInsensitive) == 0)
            return text;
    }
    // An unknown key is shown as its own trimmed text.
    return key.toString().trimmed();
}

GridTable::GridTable(TDM *dm, ClientDataSet *ds, QString sql, Mode mode)
    : m_dm(dm), m_ds(ds), m_sql(std::move(sql)), m_mode(mode)
{
}

void GridTable::open()
{
    m_error.clear();
    m_dm->LoadDataSet(*m_ds, m_sql);
}

int GridTable::editRow() const
{
    for (int r = 0; r < m_ds->rowCount(); ++r)
        if (m_ds->rowState(r) != ClientDataSet::Unchanged)
            return r;
    return -1;
}

bool GridTable::hasChanges() const
{
    return m_ds->hasChanges();
}

bool GridTable::blankInsert(int row) const
{
    // Only rows appended and not yet written qualify.
    if (row < 0 || m_ds->rowState(row) != ClientDataSet::Inserted)
        return false;
    for (int c = 0; c < m_ds->columnCount(); ++c)
        if (!m_ds->value(row, c).isNull())
            return false;
    return true;
}

bool GridTable::setValue(int row, const QString &field, const QVariant &value)
{
    m_error.clear();
    const int column = m_ds->indexOf(field);
    if (column < 0 || row < 0 || row >= m_ds->rowCount()) {
        m_error = QStringLiteral("Нет поля ") + field;
        return false;
    }
    QVariant typed;
    if (!convertTyped(m_ds->columns()[column], value, typed)) {
        m_error = kBadNumber;
        return false;
    }
    // Posting the other row first keeps a single row in edit; if that post fails, the new value is
    // not stored and the other row keeps its changes.
    if (m_mode == Mode::PostEachRow) {
        const int current = editRow();
        if (current >= 0 && current != row) {
            if (!post())
                return false;
        }
    }
    m_ds->setValue(row, column, typed);
    return true;
}

int GridTable::insertRow()
{
    m_error.clear();
    // A refused post returns -1 without appending a row.
    if (m_mode == Mode::PostEachRow && !post())
        return -1;
    return m_ds->appendRow();
}

bool GridTable::post()
{
    m_error.clear();
    // Batch mode, or a set without changes, has nothing to write here.
    if (m_mode != Mode::PostEachRow || !m_ds->hasChanges())
        return true;
    const int row = editRow();
    // A blank inserted row is discarded rather than written as an empty record, but only when no
    // deletions are pending; otherwise the apply still runs.
    if (blankInsert(row) && int(m_ds->deletedRows().size()) == 0) {
        m_ds->cancelUpdates();
        return true;
    }
    try {
        // On VelmoraError the row stays in edit with its changes, and the message is kept for
        // lastError().
        m_dm->ApplyDataSet(*m_ds, m_sql);
    } catch (const VelmoraError &e) {
        m_error = e.message();
        return false;
    }
    return true;
}

void GridTable::cancel()
{
    m_error.clear();
    m_ds->cancelUpdates();
}

bool GridTable::deleteRow(int row)
{
    m_error.clear();
    if (row < 0 || row >= m_ds->rowCount())
        return false;
    // In Batch mode the deletion only marks the set until apply.
    if (m_mode == Mode::Batch) {
        m_ds->deleteRow(row);
        return true;
    }
    // A row that never reached the table is simply dropped.
    if (m_ds->rowState(row) == ClientDataSet::Inserted) {
        m_ds->deleteRow(row);
        return true;
    }
    // Any pending edit is written first, so the apply below has only this deletion to write.
    if (!post())
        return false;
    m_ds->deleteRow(row);
    try {
        m_dm->ApplyDataSet(*m_ds, m_sql);
    } catch (const VelmoraError &e) {
        m_error = e.message();
        // Read the table again so the refused row is back in its place.
        m_dm->LoadDataSet(*m_ds, m_sql);
        return false;
    }
    return true;
}

void GridTable::apply()
{
    // Errors propagate to the caller.
    m_dm->ApplyDataSet(*m_ds, m_sql);
}
