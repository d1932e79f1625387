#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <functional>
#include <optional>

class ClientDataSet;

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
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The set row behind a model row (the same number, but views go through proxies).
    static constexpr int SourceRowRole = Qt::UserRole + 1;
    // The stored value as it is, Null included (EditRole reads the same value).
    static constexpr int RawValueRole = Qt::UserRole + 2;

    using CellStyleHook = std::function<DataCellStyle(const ClientDataSet &, int row, int column)>;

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

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ClientDataSet *m_ds = nullptr;
    QHash<QString, QString> m_captions; // upper-cased name -> caption
    QSet<QString> m_readOnly;           // upper-cased names
    bool m_editable = false;
    bool m_resetting = false;
    CellStyleHook m_styleHook;
    QLocale m_locale;
};
