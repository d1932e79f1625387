#pragma once

#include "security/grid_table.h"

#include <QAbstractTableModel>
#include <functional>

// A table model over one GridTable: one model column per GridColumn. Changes
// go into the record set at once; writing them is the GridTable's business.
class AdminGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    AdminGridModel(GridTable *table, QList<GridColumn> columns, QObject *parent = nullptr);

    GridTable &table() const { return *m_table; }
    const GridColumn &column(int c) const { return m_columns[c]; }
    int columnOf(const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The same operations as the GridTable's, telling the views what changed.
    // Each returns false (after emitting refused) when the table refuses.
    void reload();
    // Runs a change of the record set made elsewhere (a reload by its owner).
    void refresh(const std::function<void()> &change);
    int insertRow();
    bool deleteRow(int row);
    bool post();
    void cancel();
    QVariant rawValue(int row, const QString &field) const;

    static QString passwordSetText() { return QStringLiteral("задан"); }

signals:
    // The database or a value check refused a change; the message to show.
    void refused(const QString &message);
    // Something in the record set changed (a value, a row added or removed).
    void edited();

private:
    GridTable *m_table;
    QList<GridColumn> m_columns;
};
