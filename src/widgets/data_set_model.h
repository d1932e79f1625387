#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ClientDataSet;
class TDM;

// A choice list of a column: stored key -> the text the user reads.
class DataChoiceList
{
public:
    DataChoiceList(QString sql, QString keyField, QString displayField)
        : sql(std::move(sql)), keyField(std::move(keyField)), displayField(std::move(displayField)) {}

    void reload(TDM &dm);
    // The text of a key; the key itself when it is not in the list.
    QString display(const QVariant &key) const;

    const QString sql;
    const QString keyField;
    const QString displayField;
    QList<QPair<QVariant, QString>> items;
};

// How one shown column looks and is edited, for a model given its columns (setColumns).
struct DataSetColumn
{
    enum Kind {
        Plain,    // the value as it is (texts trimmed)
        ReadOnly, // keys filled by the database, names shown for reference
        Flag,     // "Y" / "N" as a check box
        Lookup,   // a key chosen from a DataChoiceList, shown by its text
        Choice,   // one of a few fixed texts
        Custom    // shown and stored through show / store
    };
    enum class Store { Refuse, Keep, Set };

    QString field;
    QString caption;
    Kind kind = Plain;
    std::shared_ptr<DataChoiceList> lookup;
    QStringList choices;
    bool nullable = true; // choice editors offer an empty entry
    // Custom: what a role gives for the stored value, and what a value set by a view
    // stores (Keep: accepted, nothing changes); editable says whether the cell opens
    // an editor. tag is the owner's own mark (for its editors).
    std::function<QVariant(const QVariant &stored, int role)> show;
    std::function<Store(const QVariant &value, int role, QVariant &stored)> store;
    bool editable = true;
    int tag = 0;
};

// How one cell should look beyond the defaults; unset members keep the view's look.
struct DataCellStyle
{
    std::optional<QColor> background;
    std::optional<QColor> foreground;
    std::optional<QFont> font;
};

// A table model over a ClientDataSet: one model row per set row, one model column per
// set column. Edits go through ClientDataSet::setValue, so the set keeps its row states
// and pending changes. The model never owns the set.
//
// Given its columns (setColumns), it shows only those, in that order, each by its kind
// (check boxes, choice lists, fixed choices, read-only keys, or the owner's own rules).
// Given a writer (setWriter), it also keeps the edit state of its rows: with
// PostEachRow at most one row is in edit and is written to its table when another row
// is edited or posted (a row the database refuses stays in edit, with the driver's
// message in refused); with Batch the changes wait until the owner applies them.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The set row behind a model row (the same number, but views go through proxies).
    static constexpr int SourceRowRole = Qt::UserRole + 1;
    // The stored value as it is, Null included (EditRole reads the same value).
    static constexpr int RawValueRole = Qt::UserRole + 2;

    using CellStyleHook = std::function<DataCellStyle(const ClientDataSet &, int row, int column)>;

    enum class WriteRule { None, PostEachRow, Batch };

    explicit DataSetModel(QObject *parent = nullptr);

    ClientDataSet *dataSet() const { return m_ds; }
    // Replaces the set (nullptr shows nothing).
    void setDataSet(ClientDataSet *ds);
    // The set was refilled or restructured behind the model's back: bracket the change
    // with these, or call reload() after it when nothing reads the view in between.
    void beginReload();
    void endReload();
    void reload();

    // Captions by column name (any letter case); columns without one show their name.
    void setCaption(const QString &column, const QString &caption);
    QString caption(int column) const;

    // Editing is off until switched on; single columns can stay read-only.
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    void setColumnReadOnly(const QString &column, bool readOnly);

    // Row colours and fonts (for example by a status column); nullptr for none.
    void setCellStyleHook(CellStyleHook hook);

    // The text a cell shows: Null is blank, dates "dd.MM.yyyy HH:mm", numbers without
    // group separators. Filtering and export read this, so they see what the user sees.
    QString displayText(int row, int column) const;
    static QString formatValue(const QVariant &value, int kind, const QLocale &locale);
    // Parses typed text into a value of the column's kind; nullopt when it does not read.
    static std::optional<QVariant> parseValue(const QString &text, int kind, const QLocale &locale);

    // Column of the set by name (any letter case), -1 when absent.
    int columnByName(const QString &name) const;
    QString columnName(int column) const;

    // ---- chosen columns (none: every column of the set)
    void setColumns(QList<DataSetColumn> columns);
    bool hasShownColumns() const { return !m_shownColumns.isEmpty(); }
    const DataSetColumn &column(int c) const { return m_shownColumns[c]; }
    // The stored value of a row's field, whether shown or not.
    QVariant rawValue(int row, const QString &field) const;

    // ---- edit state (after setWriter)
    void setWriter(TDM *dm, const QString &sql, WriteRule rule);
    WriteRule writeRule() const { return m_rule; }
    const QString &sql() const { return m_sql; }
    void setSql(const QString &sql) { m_sql = sql; }
    // (Re)reads the rows; pending changes are dropped.
    void open();
    // Runs a change of the set made elsewhere (a reload by its owner), telling the views.
    void refresh(const std::function<void()> &change);
    // The row with changes not yet written (-1 when none); a deleted row counts as -1.
    int editRow() const;
    bool hasChanges() const;
    // An inserted row nothing was typed into yet.
    bool blankInsert(int row) const;
    // Appends an empty row (the row in edit is posted first); -1 after refused.
    int insertRow();
    // Writes the row in edit (PostEachRow); an inserted row nothing was typed into is
    // dropped instead. False after refused.
    bool post();
    // Drops the pending changes.
    void cancel();
    // Removes a row; with PostEachRow it is deleted in the database at once, and a
    // refusal keeps the row. False after refused.
    bool deleteRow(int row);
    // Batch: writes every pending change (all or nothing); throws on failure.
    void apply();
    const QString &lastError() const { return m_error; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The database or a value check refused a change; the message to show.
    void refused(const QString &message);
    // Something in the set changed through the model (a value, a row added or removed).
    void edited();

private:
    int setColumnOf(int column) const;
    QVariant specData(const QModelIndex &index, int role) const;
    bool specSetData(const QModelIndex &index, const QVariant &value, int role);
    bool setTypedValue(int row, const QString &field, const QVariant &value);
    bool postRow();
    // A reset of the views that may nest (a reload inside an owner's refresh).
    void beginChange();
    void endChange();

    ClientDataSet *m_ds = nullptr;
    QList<DataSetColumn> m_shownColumns;
    TDM *m_dm = nullptr;
    QString m_sql;
    WriteRule m_rule = WriteRule::None;
    QString m_error;
    int m_changeDepth = 0;
    QHash<QString, QString> m_captions; // upper-cased name -> caption
    QSet<QString> m_readOnly;           // upper-cased names
    bool m_editable = false;
    bool m_resetting = false;
    CellStyleHook m_styleHook;
    QLocale m_locale;
};
