#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class ClientDataSet;
class TDM;

// A choice list of a grid column: stored key -> the text the user reads.
class LookupList
{
public:
    LookupList(QString sql, QString keyField, QString displayField)
        : sql(std::move(sql)), keyField(std::move(keyField)), displayField(std::move(displayField)) {}

    void reload(TDM &dm);
    // The text of a key; the key itself when it is not in the list.
    QString display(const QVariant &key) const;

    const QString sql;
    const QString keyField;
    const QString displayField;
    QList<QPair<QVariant, QString>> items;
};

// How one column of a grid is shown and edited.
struct GridColumn
{
    enum Kind {
        Plain,    // the value as it is
        ReadOnly, // keys filled by the database, names shown for reference
        Flag,     // "Y" / "N" as a check box
        Color,    // a Windows colour number, chosen with a colour picker
        Password, // shows only whether a value is set; what is typed is stored as a salted hash
        Lookup,   // a key chosen from a LookupList, shown by its text
        Choice    // one of a few fixed texts
    };
    QString field;
    QString caption;
    Kind kind = Plain;
    std::shared_ptr<LookupList> lookup;
    QStringList choices;
    bool nullable = true; // choice editors offer an empty entry
};

// The editing rules of one grid over a record set.
// PostEachRow: a table shown in a grid; at most one row is in edit, and it is written
// to its table when the grid leaves it. A row the database rejects stays in edit
// with its changes and the driver's message.
// Batch: a client-side set whose changes are kept until the owner writes them.
class GridTable
{
public:
    enum class Mode { PostEachRow, Batch };

    GridTable(TDM *dm, ClientDataSet *ds, QString sql, Mode mode);

    ClientDataSet &dataSet() const { return *m_ds; }
    const QString &sql() const { return m_sql; }
    void setSql(const QString &sql) { m_sql = sql; }
    Mode mode() const { return m_mode; }

    // (Re)reads the rows; pending changes are dropped.
    void open();
    // The row with changes not yet written (-1 when none); a deleted row counts as -1.
    int editRow() const;
    bool hasChanges() const;

    // Changes a value. Numbers typed as text must convert ("Неверное число."); in
    // PostEachRow mode a different row in edit is posted first. False with
    // lastError() when refused.
    bool setValue(int row, const QString &field, const QVariant &value);
    // Appends an empty row (the row in edit is posted first); -1 when refused.
    int insertRow();
    // Writes the row in edit (PostEachRow). An inserted row nothing was typed into is
    // dropped instead. False with lastError() when the database rejects it.
    bool post();
    // Drops the pending changes.
    void cancel();
    // Removes a row; in PostEachRow mode it is deleted in the database at once, and a
    // refusal keeps the row. False with lastError() when refused.
    bool deleteRow(int row);
    // Batch mode: writes every pending change (all or nothing); throws on failure.
    void apply();

    const QString &lastError() const { return m_error; }
    // An inserted row nothing was typed into yet.
    bool blankInsert(int row) const;

private:

    TDM *m_dm;
    ClientDataSet *m_ds;
    QString m_sql;
    Mode m_mode;
    QString m_error;
};
