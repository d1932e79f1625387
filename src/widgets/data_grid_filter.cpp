/*
 * Proxy that decides which rows of a DataSetModel are shown. The set's own row filter (isRowShown)
 * is applied first, then each column filter as a case-folded substring test. Filters are stored by
 * upper-cased column name and resolved lazily into m_active, which holds column indexes; m_stale
 * marks when that must be redone. Folded cell texts are cached per column in m_texts and dropped
 * on any change to the source. Dynamic filtering is off, so rows are filtered again only through
 * refilter or setColumnFilter.
 */
#include "widgets/data_grid_filter.h"

#include "data/client_data_set.h"
#include "widgets/data_set_model.h"

#include <algorithm>

DataGridFilterModel::DataGridFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Rows must not jump away while a cell is edited; filtering and sorting run on request.
    setDynamicSortFilter(false);
    // Sorting compares raw set values, so numbers and dates order by value and not by their shown
    // text.
    setSortRole(DataSetModel::RawValueRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
}

void DataGridFilterModel::setDataModel(DataSetModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    // A new model may have other columns, so names must be resolved to indexes again.
    m_stale = true;
    m_texts.clear();
    if (model) {
        // A reset can change which columns exist and where they are, so both the index resolution
        // and the cached texts are dropped; the other signals only invalidate the texts.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            m_stale = true;
            dropTexts();
        });
        connect(model, &QAbstractItemModel::dataChanged, this, &DataGridFilterModel::dropTexts);
        connect(model, &QAbstractItemModel::rowsInserted, this, &DataGridFilterModel::dropTexts);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &DataGridFilterModel::dropTexts);
        connect(model, &QAbstractItemModel::layoutChanged, this, &DataGridFilterModel::dropTexts);
    }
    setSourceModel(model);
}

void DataGridFilterModel::setColumnFilter(const QString &column, const QString &text)
{
    const QString key = column.toUpper();
    // A repeated text causes no refilter; an empty text for a column with no filter also matches
    // here and does nothing.
    if (m_filters.value(key) == text)
        return;
    if (text.isEmpty())
        m_filters.remove(key);
    else
        m_filters.insert(key, text);
    refilter();
}

QString DataGridFilterModel::columnFilter(const QString &column) const
{
    return m_filters.value(column.toUpper());
}

void DataGridFilterModel::clearFilters()
{
    if (m_filters.isEmpty())
        return;
    m_filters.clear();
    refilter();
}

void DataGridFilterModel::refilter()
{
    m_stale = true;
    invalidateFilter();
}

void DataGridFilterModel::resolve() const
{
    m_active.clear();
    m_stale = false;
    if (!m_model)
        return;
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        // A filter whose column is absent stays in m_filters unapplied and applies again once a
        // reload brings the column back.
        const int c = m_model->columnByName(it.key());
        if (c >= 0)
            m_active.push_back(ActiveFilter{c, it.value().toCaseFolded()});
    }
    // Texts of columns no longer filtered are not kept around.
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        const int column = it.key();
        const bool used = std::any_of(m_active.begin(), m_active.end(),
                                      [column](const ActiveFilter &f) { return f.column == column; });
        // For example, clearing the filter on column 3 drops its cached texts the next time
        // resolve runs.
        it = used ? std::next(it) : m_texts.erase(it);
    }
}

bool DataGridFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // The table has no child rows, so any valid parent is rejected.
    if (sourceParent.isValid() || !m_model || !m_model->dataSet())
        return false;
    const ClientDataSet &ds = *m_model->dataSet();
    if (!ds.isRowShown(sourceRow))
        return false;
    // resolve runs inside a const override, hence the mutable members; it runs once per refilter,
    // not once per row.
    if (m_stale)
        resolve();
    for (const ActiveFilter &f : m_active)
        if (!foldedTexts(f.column)[size_t(sourceRow)].contains(f.needle))
            return false;
    return true;
}

const std::vector<QString> &DataGridFilterModel::foldedTexts(int column) const
{
    auto it = m_texts.find(column);
    // Rows added to the set without a reset of the model make the cached column stale.
    if (it != m_texts.end() && it->size() != size_t(m_model->rowCount())) {
        m_texts.erase(it);
        it = m_texts.end();
    }
    if (it == m_texts.end()) {
        std::vector<QString> texts;
        const int rows = m_model->rowCount();
        texts.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            texts.push_back(m_model->displayText(r, column).toCaseFolded());
        it = m_texts.insert(column, std::move(texts));
    }
    return *it;
}

int DataGridFilterModel::sourceRow(int proxyRow) const
{
    if (proxyRow < 0 || proxyRow >= rowCount())
        return -1;
    return mapToSource(index(proxyRow, 0)).row();
}

int DataGridFilterModel::proxyRow(int sourceRow) const
{
    // Without a column there is no source index to map.
    if (!m_model || sourceRow < 0 || sourceRow >= m_model->rowCount() || m_model->columnCount() == 0)
        return -1;
    return mapFromSource(m_model->index(sourceRow, 0)).row();
}
