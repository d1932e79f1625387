#pragma once

#include <QHash>
#include <QSortFilterProxyModel>
#include <vector>

class DataSetModel;

// The rows a data grid shows: those the set itself lets through (its type-to-filter
// edits) that also hold, in every filtered column, the typed text in any letter case.
// Texts are matched against the cell as shown, so a date matches "05.03.2024".
// Filters are kept by column name and so survive a reload of the set.
class DataGridFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DataGridFilterModel(QObject *parent = nullptr);

    void setDataModel(DataSetModel *model);
    DataSetModel *dataModel() const { return m_model; }

    // Applied at once; an empty text removes the column's filter.
    void setColumnFilter(const QString &column, const QString &text);
    QString columnFilter(const QString &column) const;
    bool hasFilters() const { return !m_filters.isEmpty(); }
    void clearFilters();

    // Filters again, for when the set's own row filter changed.
    void refilter();

    // Set row of a proxy row and back (-1 when there is none).
    int sourceRow(int proxyRow) const;
    int proxyRow(int sourceRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    struct ActiveFilter
    {
        int column;
        QString needle;
    };
    void resolve() const;
    const std::vector<QString> &foldedTexts(int column) const;
    void dropTexts() { m_texts.clear(); }

    DataSetModel *m_model = nullptr;
    QHash<QString, QString> m_filters; // upper-cased column name -> text
    mutable std::vector<ActiveFilter> m_active;
    mutable bool m_stale = true;
    // The shown texts of filtered columns, case-folded once: typing key after key into a
    // filter input then costs a substring search per row, not a formatting of every cell.
    mutable QHash<int, std::vector<QString>> m_texts;
};
