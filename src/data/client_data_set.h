#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

// One column of a result as the program sees it: named by the program's rules
// (duplicates numbered, unnamed ones COLUMNn) and classified for the reading rules.
struct DataColumn
{
    enum Kind { Text, Memo, Integer, Float, Decimal, DateTime, Blob, Other };

    QString name;       // unique within the set
    QString sourceName; // the name the database gave it
    Kind kind = Other;
    bool trimTrailing = false; // char/varchar values lose trailing blanks
    bool identity = false;     // set by the data layer when it knows the column is the table's identity

    bool isTextLike() const { return kind == Text || kind == Memo; }
    bool isNumeric() const { return kind == Integer || kind == Float || kind == Decimal; }
};

// A detached, fully loaded record set that keeps each row's original values and
// state, so the changes can be written back later (see TDM::ApplyDataSet).
// It also carries a cursor, because most callers read "the current record".
class ClientDataSet
{
public:
    enum RowState : quint8 { Unchanged, Inserted, Modified };

    ClientDataSet() = default;
    virtual ~ClientDataSet() = default;

    // ---- structure and life
    bool isActive() const { return m_active; }
    virtual void close();
    // Replaces structure and rows; the set becomes active with the cursor on the first row.
    void setColumns(QList<DataColumn> columns);
    const QList<DataColumn> &columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    // Case-insensitive, as the database's names are; -1 when absent.
    int indexOf(const QString &name) const;
    QStringList columnNames() const;

    // ---- rows (deleted rows are not counted)
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const QVariant &value(int row, int column) const { return m_rows[size_t(row)].values[column]; }
    QVariant value(int row, const QString &column) const;
    RowState rowState(int row) const { return m_rows[size_t(row)].state; }
    QVariant originalValue(int row, int column) const;
    bool isColumnModified(int row, int column) const;

    // Loading: rows appended this way are Unchanged. values.size() must equal columnCount().
    void appendLoadedRow(QList<QVariant> values);
    void reserveRows(int n) { m_rows.reserve(size_t(n)); }

    // Editing (recorded as pending changes)
    void setValue(int row, int column, const QVariant &value);
    void setValue(int row, const QString &column, const QVariant &value);
    int appendRow(); // Inserted row of Nulls; the cursor moves to it
    void deleteRow(int row);

    // ---- pending changes
    bool hasChanges() const;
    int changeCount() const;
    struct DeletedRow
    {
        QList<QVariant> original;
    };
    const std::vector<DeletedRow> &deletedRows() const { return m_deleted; }
    // The changes were written: every row becomes Unchanged with its current values.
    void mergeChangeLog();
    // Undo every pending change.
    void cancelUpdates();

    // ---- cursor
    int recNo() const { return m_cursor; } // -1 when empty
    void setRecNo(int row);
    void first() { setRecNo(m_rows.empty() ? -1 : 0); m_eof = m_rows.empty(); }
    void next();
    void prior();
    void last() { setRecNo(int(m_rows.size()) - 1); }
    bool eof() const { return m_eof || m_rows.empty(); }
    bool bof() const { return m_cursor <= 0; }
    // Moves to the first row whose column equals the value (texts case-insensitive).
    bool locate(const QString &column, const QVariant &value);

    // ---- reading the current row by the program's rules
    bool zeroIfNull() const { return m_zeroIfNull; }
    void setZeroIfNull(bool on) { m_zeroIfNull = on; }
    // Null gives "" for text columns and 0 for numeric ones (when zeroIfNull);
    // other Nulls stay Null. Throws when the column does not exist.
    QVariant FieldValue(const QString &name) const;
    int FieldInt(const QString &name) const;
    QString FieldText(const QString &name) const;
    bool FieldIsNull(const QString &name) const;
    void SetFieldValue(const QString &name, const QVariant &value);

    // The reading rule for one stored value of a column.
    static QVariant readValue(const DataColumn &column, const QVariant &stored, bool zeroIfNull);

    // Name rules of the program: the second of two equal names becomes name_1, the next
    // free name_2; an unnamed column becomes COLUMNn with the first free n from 1.
    static QStringList uniqueColumnNames(const QStringList &given);

    // Rows hidden from views by type-to-filter edits; the rows themselves stay.
    std::function<bool(const ClientDataSet &, int row)> rowFilter;
    bool isRowShown(int row) const { return !rowFilter || rowFilter(*this, row); }

    // The table that changes are written to (TDM::ApplyDataSet fills it from the SQL).
    QString updateTable;

protected:
    int requireColumn(const QString &name) const;

private:
    struct Row
    {
        QList<QVariant> values;
        QList<QVariant> original; // empty unless the row is Modified
        RowState state = Unchanged;
    };

    QList<DataColumn> m_columns;
    std::vector<Row> m_rows;
    std::vector<DeletedRow> m_deleted;
    int m_cursor = -1;
    bool m_eof = true;
    bool m_active = false;
    bool m_zeroIfNull = true;
};
