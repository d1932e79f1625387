/*
 * Presents the rows of a GridTable's record set as a Qt table model, with one view column per
 * configured GridColumn and the cell behaviour chosen by the column's kind. data() reads the raw
 * value by field name and shapes it per role: flags become check states, passwords are hidden,
 * colours become swatches and hex names, and lookups are shown through their list. setData() turns
 * editor input into the stored form and hands it to the table, which may refuse it. When the table
 * refuses, refused is emitted with the table's error text. Calls that change the row set are
 * wrapped in beginResetModel/endResetModel, so views re-read everything afterwards.
 */
#include "security/admin_grid_model.h"

#include "data/client_data_set.h"
#include "security/password_hash.h"
#include "security/windows_color.h"

#include <QColor>

AdminGridModel::AdminGridModel(GridTable *table, QList<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns))
{
}

// A case-insensitive linear search that returns the first matching model column. For example,
// "COLOR" finds a column whose field is "color"; a field that is not configured gives -1.
int AdminGridModel::columnOf(const QString &field) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int AdminGridModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent has no children. An inactive record set reports no rows
    // instead of reading from an unopened set.
    if (parent.isValid() || !m_table->dataSet().isActive())
        return 0;
    return m_table->dataSet().rowCount();
}

int AdminGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Looks the field up among the record set's columns, not the model's. A field the query does not
// return therefore reads as a Null QVariant rather than failing.
QVariant AdminGridModel::rawValue(int row, const QString &field) const
{
    const ClientDataSet &ds = m_table->dataSet();
    const int c = ds.indexOf(field);
    return c < 0 ? QVariant() : ds.value(row, c);
}

QVariant AdminGridModel::data(const QModelIndex &index, int role) const
{
    // Checking the row against rowCount() turns a stale index left from before a reset into an
    // empty value instead of an out-of-range read.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const GridColumn &col = m_columns[index.column()];
    const QVariant v = rawValue(index.row(), col.field);
    // A Null value becomes an empty string, and any other value is trimmed. The flag and lookup
    // branches below compare and show this trimmed form.
    const QString text = v.isNull() ? QString() : v.toString().trimmed();

    switch (col.kind) {
    case GridColumn::Flag:
        // Only the check state is offered, so the cell shows a box and no text. "y" or "Y" is
        // checked; any other text, Null included, is unchecked.
        if (role == Qt::CheckStateRole)
            return text.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    case GridColumn::Password:
        // The stored value is never handed out, not even to an editor.
        if (role == Qt::DisplayRole)
            return text.isEmpty() ? QString() : passwordSetText();
        if (role == Qt::EditRole)
            return QString();
        return {};
    case GridColumn::Color:
        // A value that WindowsColor::isDefault accepts shows nothing in any role, not even a tool
        // tip.
        if (WindowsColor::isDefault(v))
            return {};
        if (role == Qt::DecorationRole)
            return WindowsColor::toQColor(v.toLongLong());
        if (role == Qt::DisplayRole) {
            const QColor c = WindowsColor::toQColor(v.toLongLong());
            // Shows the colour as its upper-case "#RRGGBB" name. If the number converts to an
            // invalid QColor, the trimmed stored text is shown instead.
            return c.isValid() ? c.name().toUpper() : text;
        }
        if (role == Qt::ToolTipRole || role == Qt::EditRole)
            return v;
        return {};
    case GridColumn::Lookup:
        if (role == Qt::DisplayRole)
            return col.lookup ? col.lookup->display(v) : text;
        if (role == Qt::EditRole)
            return v;
        return {};
    default:
        if (role == Qt::DisplayRole)
            return text;
        if (role == Qt::EditRole)
            return v.isNull() ? QVariant() : (v.typeId() == QMetaType::QString ? QVariant(text) : v);
        return {};
    }
}

bool AdminGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const GridColumn &col = m_columns[index.column()];
    QVariant stored = value;
    switch (col.kind) {
    case GridColumn::ReadOnly:
        return false;
    case GridColumn::Flag:
        if (role != Qt::CheckStateRole && role != Qt::EditRole)
            return false;
        // A string input is stored as "Y" when it equals "y" case-insensitively and as "N"
        // otherwise. Other inputs are compared as int to Qt::Checked, so a check state of 2 gives
        // "Y" and 0 gives "N". Only "Y" or "N" is ever stored.
        if (value.typeId() == QMetaType::QString)
            stored = value.toString().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Y") : QStringLiteral("N");
        else
            stored = value.toInt() == Qt::Checked ? QStringLiteral("Y") : QStringLiteral("N");
        break;
    case GridColumn::Password:
        if (role != Qt::EditRole)
            return false;
        // An empty entry keeps the stored value; a Null clears it.
        if (value.isNull() && value.typeId() != QMetaType::QString)
            stored = QVariant();
        else if (value.toString().isEmpty())
            return true;
        else
            stored = PasswordHash::make(value.toString());
        break;
    case GridColumn::Color:
        if (role != Qt::EditRole)
            return false;
        // A QColor is converted to the stored colour number. Any other value, such as a number, is
        // stored as given.
        if (value.typeId() == QMetaType::QColor)
            stored = WindowsColor::fromQColor(value.value<QColor>());
        break;
    default:
        if (role != Qt::EditRole)
            return false;
        break;
    }
    // The table's edit row is read before the write. If it was a different row, that row is
    // repainted too, because after setValue the table's edit row can differ from it.
    const int editBefore = m_table->editRow();
    // On refusal only refused is emitted; no dataChanged or edited signal follows.
    if (!m_table->setValue(index.row(), col.field, stored)) {
        emit refused(m_table->lastError());
        return false;
    }
    if (editBefore >= 0 && editBefore != index.row())
        emit dataChanged(this->index(editBefore, 0), this->index(editBefore, columnCount() - 1));
    // The whole row is repainted, not just the one cell, because the write can change the row's
    // other cells and state as well.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit edited();
    return true;
}

Qt::ItemFlags AdminGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is selectable and enabled; the column's kind decides what is added on top.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    switch (m_columns[index.column()].kind) {
    case GridColumn::ReadOnly:
    case GridColumn::Color: // edited with the colour picker, not in the cell
        return f;
    case GridColumn::Flag:
        // A flag is toggled through its check box, which arrives in setData as CheckStateRole; the
        // cell gets no text editor.
        return f | Qt::ItemIsUserCheckable;
    default:
        // Password, lookup and plain columns are edited in the cell.
        return f | Qt::ItemIsEditable;
    }
}

QVariant AdminGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // A horizontal section past the last column gets an invalid QVariant, not a caption.
    if (orientation == Qt::Horizontal)
        return section < m_columns.size() ? m_columns[section].caption : QVariant();
    // The row in edit is marked as a database grid marks it.
    return section == m_table->editRow() ? QStringLiteral("✎") : QString();
}

// Reopening replaces every row, so the whole model is reset around it.
void AdminGridModel::reload()
{
    beginResetModel();
    m_table->open();
    endResetModel();
}

// Whatever change() does to the record set happens between the reset calls. If it throws,
// endResetModel still runs before the exception goes on, so the begin and end calls stay paired
// and the views never stay mid-reset.
void AdminGridModel::refresh(const std::function<void()> &change)
{
    beginResetModel();
    try {
        change();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

int AdminGridModel::insertRow()
{
    // The reset ends before the result is checked, so the views are consistent whether the insert
    // succeeded or not.
    beginResetModel();
    const int row = m_table->insertRow();
    endResetModel();
    if (row < 0) {
        emit refused(m_table->lastError());
        return -1;
    }
    emit edited();
    return row;
}

bool AdminGridModel::deleteRow(int row)
{
    // Reset around the delete, because the rows after the deleted one shift up.
    beginResetModel();
    const bool ok = m_table->deleteRow(row);
    endResetModel();
    if (!ok) {
        emit refused(m_table->lastError());
        return false;
    }
    emit edited();
    return true;
}

bool AdminGridModel::post()
{
    const int row = m_table->editRow();
    // When there is no edit row and no pending change, there is nothing to write and the call
    // counts as success.
    if (row < 0 && !m_table->hasChanges())
        return true;
    // An inserted row the table reports as blank is dropped by cancel() instead of being written.
    // This happens only while the record set has no deleted rows; with deletions pending, the call
    // falls through to the post.
    if (m_table->blankInsert(row) && m_table->dataSet().deletedRows().empty()) {
        cancel(); // nothing was typed into the new row
        return true;
    }
    if (!m_table->post()) {
        emit refused(m_table->lastError());
        return false;
    }
    // After a successful post the row is repainted and its vertical header updated, which clears
    // the edit mark headerData draws. A post without an edit row (row -1) sends neither signal.
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
    }
    return true;
}

void AdminGridModel::cancel()
{
    // Cancelling can remove an inserted row, so the model is reset instead of only repainting one
    // row.
    beginResetModel();
    m_table->cancel();
    endResetModel();
}
