/*
 * Shows a ClientDataSet in a table. DataSetModel wraps the set, DataGridFilterModel adds
 * per-column text filters and sorting, and a QTableView with a DataGridHeader draws the result,
 * including a row of filter editors. The column order, widths and visibility are kept by name in
 * m_layout, with m_pending for columns not yet known, so they survive reloads and can be set
 * before the columns exist. captureLayout reads the layout from the header before a model reset
 * and applyLayout writes it back afterwards. The current row is mirrored into the set's RecNo and
 * remembered by key or by number, so endReload can restore it. m_reloadDepth stops reporting
 * during reloads, and m_applying keeps the grid's own header changes from counting as user edits.
 */
#include "widgets/data_grid.h"

#include "data/client_data_set.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "widgets/data_grid_column_chooser.h"
#include "widgets/data_grid_filter.h"
#include "widgets/data_grid_header.h"
#include "widgets/filter_edit.h"
#include "widgets/xlsx_export.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// One opener is shared by every grid in the process; while it is empty, exportToExcel falls back
// to the desktop's default handler.
TDataGrid::FileOpener &fileOpener()
{
    static TDataGrid::FileOpener opener;
    return opener;
}

// Draws the current row in bold when the grid asks for it, over whatever font the
// row's style gave it.
class DataGridDelegate : public QStyledItemDelegate
{
public:
    explicit DataGridDelegate(TDataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the row is compared, so every cell of the current row turns bold. onCurrentChanged
        // repaints the viewport to clear the previous row.
        if (m_grid->currentRowBold() && m_grid->view()->currentIndex().row() == index.row())
            option->font.setBold(true);
    }

private:
    TDataGrid *m_grid;
};

// Matching ignores case here, and m_pending is keyed by the upper-cased name, so "Name" and "NAME"
// are always treated as one column.
int indexIn(const GridLayout &layout, const QString &name)
{
    for (int i = 0; i < layout.size(); ++i)
        if (layout[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
} // namespace

TDataGrid::TDataGrid(QWidget *parent) : QWidget(parent)
{
    m_model = new DataSetModel(this);
    m_filter = new DataGridFilterModel(this);
    m_filter->setDataModel(m_model);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("grdView"));
    m_header = new DataGridHeader(m_view);
    m_header->setObjectName(QStringLiteral("grdHeader"));
    m_view->setHorizontalHeader(m_header);
    m_view->setModel(m_filter);
    m_view->setItemDelegate(new DataGridDelegate(this));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Equal row heights keep a grid of a hundred thousand rows as quick as a small one.
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Six pixels of padding over the font height; because the height is fixed, no row is ever
    // measured.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_header->setSortIndicator(-1, Qt::AscendingOrder); // the set's own order until a caption is clicked
    m_view->setSortingEnabled(true);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmGrid"));
    m_acChooseColumns = m_popup->addAction(QStringLiteral("Выбрать поля"), this, &TDataGrid::showColumnChooser);
    m_acChooseColumns->setObjectName(QStringLiteral("miChooseColumns"));
    m_acSaveLayout = m_popup->addAction(QStringLiteral("Сохранить настройки"), this, &TDataGrid::saveLayoutCommand);
    m_acSaveLayout->setObjectName(QStringLiteral("miSaveLayout"));
    m_acExport = m_popup->addAction(QStringLiteral("Выгрузить в Excel"), this, [this] { exportToExcel(); });
    m_acExport->setObjectName(QStringLiteral("miExportExcel"));
    // The save command is enabled only while a layout file name is set.
    connect(m_popup, &QMenu::aboutToShow, this, [this] { m_acSaveLayout->setEnabled(!m_layoutFile.isEmpty()); });

    // Before a reset the header still has the old columns, so the layout is captured then. It is
    // applied again once the new columns exist.
    connect(m_filter, &QAbstractItemModel::modelAboutToBeReset, this, &TDataGrid::captureLayout);
    connect(m_filter, &QAbstractItemModel::modelReset, this, [this] {
        applyLayout();
        syncFilterEditors();
    });
    connect(m_header, &DataGridHeader::filterTextChanged, this, [this](int logical, const QString &text) {
        // The filter is stored by column name rather than by index, so it keeps working when the
        // columns change.
        m_filter->setColumnFilter(m_model->columnName(logical), text);
        afterFilter();
    });
    connect(m_header, &DataGridHeader::filterEditorsRebuilt, this, &TDataGrid::syncFilterEditors);
    connect(m_header, &QHeaderView::sectionResized, this, &TDataGrid::layoutEdited);
    connect(m_header, &QHeaderView::sectionMoved, this, &TDataGrid::layoutEdited);
    connect(m_header, &QWidget::customContextMenuRequested, this, &TDataGrid::showHeaderMenu);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_header, &DataGridHeader::placeEditors);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDataGrid::onCurrentChanged);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // Proxy rows are mapped back to rows of the set, so listeners receive set row numbers no
        // matter how the grid is sorted or filtered.
        const int row = m_filter->sourceRow(index.row());
        if (row >= 0)
            emit rowDoubleClicked(row);
    });
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_popup->popup(m_view->viewport()->mapToGlobal(pos)); });
}

TDataGrid::~TDataGrid()
{
    // The chooser may be parented elsewhere; it must not outlive the grid it edits.
    delete m_chooser;
}

// ---------------------------------------------------------------- data

void TDataGrid::setDataSet(ClientDataSet *ds)
{
    m_ds = ds;
    m_currentKey = QVariant();
    m_currentRow = -1;
    // The depth is raised so the model reset neither reports nor remembers a row. The first shown
    // row is then made current and reported exactly once by onCurrentChanged.
    ++m_reloadDepth;
    m_model->setDataSet(ds);
    --m_reloadDepth;
    if (m_filter->rowCount() > 0)
        m_view->setCurrentIndex(m_filter->index(0, m_header->logicalIndex(0)));
    onCurrentChanged();
}

ClientDataSet *TDataGrid::dataSet() const
{
    return m_ds;
}

void TDataGrid::beginReload()
{
    // Nested begin/end pairs are allowed; only the outermost pair reaches the model.
    if (m_reloadDepth++ == 0)
        m_model->beginReload();
}

void TDataGrid::endReload()
{
    // An endReload without a matching beginReload is ignored, and inner calls only lower the
    // depth.
    if (m_reloadDepth <= 0 || --m_reloadDepth > 0)
        return;
    // setCurrentIndex below fires currentRowChanged; holding the depth above zero keeps
    // onCurrentChanged silent until the restore is finished.
    ++m_reloadDepth; // the row is put back quietly and reported once
    m_model->endReload();
    int target = -1;
    // With a key column the row is found again by its key value, so it survives reordering. For
    // example, key 42 at row 5 before the reload and at row 3 after it gives target 3. Without a
    // key column the same row number is reused if it is still in range.
    if (!m_keyColumn.isEmpty() && !m_currentKey.isNull())
        target = findRow(m_currentKey);
    else if (m_keyColumn.isEmpty() && m_currentRow >= 0 && m_currentRow < m_model->rowCount())
        target = m_currentRow;
    int proxyRow = target >= 0 ? m_filter->proxyRow(target) : -1;
    // A row that is gone or filtered out falls back to the first shown row.
    if (proxyRow < 0 && m_filter->rowCount() > 0)
        proxyRow = 0;
    if (proxyRow >= 0) {
        // logicalIndex(0) is -1 when the header has no sections, so qMax falls back to column 0.
        const QModelIndex index = m_filter->index(proxyRow, qMax(0, m_header->logicalIndex(0)));
        m_view->setCurrentIndex(index);
        m_view->scrollTo(index);
    }
    --m_reloadDepth;
    onCurrentChanged();
}

int TDataGrid::findRow(const QVariant &key) const
{
    if (!m_ds || !m_ds->isActive())
        return -1;
    const int c = m_ds->indexOf(m_keyColumn);
    if (c < 0)
        return -1;
    // Strings compare ignoring case, and other types use QVariant equality. Null cells never
    // match, and the first matching row wins.
    const bool text = key.typeId() == QMetaType::QString;
    for (int r = 0; r < m_ds->rowCount(); ++r) {
        const QVariant &v = m_ds->value(r, c);
        if (v.isNull())
            continue;
        if (text ? v.toString().compare(key.toString(), Qt::CaseInsensitive) == 0 : v == key)
            return r;
    }
    return -1;
}

// ---------------------------------------------------------------- columns

bool TDataGrid::hasColumn(const QString &column) const
{
    return m_model->columnByName(column) >= 0;
}

void TDataGrid::setColumnCaption(const QString &column, const QString &caption)
{
    m_model->setCaption(column, caption);
}

QString TDataGrid::columnCaption(const QString &column) const
{
    const int c = m_model->columnByName(column);
    return c >= 0 ? m_model->caption(c) : column;
}

bool TDataGrid::setColumnVisible(const QString &column, bool visible)
{
    const int logical = m_model->columnByName(column);
    if (logical < 0) {
        // Not loaded yet: remembered for when it arrives, without fixing its place.
        const int i = indexIn(m_layout, column);
        if (i >= 0)
            m_layout[i].visible = visible;
        else
            m_pending[column.toUpper()].visible = visible;
        return true;
    }
    if (visible == !m_header->isSectionHidden(logical))
        return true;
    // Hiding the last visible column is refused. With 3 sections and 1 hidden, 1+1 >= 3 is false,
    // so the hide goes ahead; with 2 hidden, 3 >= 3 refuses. The column menu uses the false result
    // to re-check its item.
    if (!visible && m_header->hiddenSectionCount() + 1 >= m_header->count())
        return false;
    if (!visible) {
        // A filter nobody can see would hide rows without a trace.
        m_filter->setColumnFilter(column, QString());
        syncFilterEditors();
    }
    // Read while the column is still hidden, so the width comes from the remembered layout or
    // m_pending rather than the header.
    const int remembered = columnWidth(column);
    m_header->setSectionHidden(logical, !visible);
    if (visible)
        m_header->resizeSection(logical, remembered > 0 ? remembered : defaultWidth(logical));
    afterFilter();
    layoutEdited();
    return true;
}

bool TDataGrid::isColumnVisible(const QString &column) const
{
    const int logical = m_model->columnByName(column);
    if (logical >= 0)
        return !m_header->isSectionHidden(logical);
    const int i = indexIn(m_layout, column);
    if (i >= 0)
        return m_layout[i].visible;
    return m_pending.value(column.toUpper()).visible;
}

void TDataGrid::setColumnWidth(const QString &column, int width)
{
    if (width <= 0)
        return;
    const int logical = m_model->columnByName(column);
    if (logical < 0) {
        const int i = indexIn(m_layout, column);
        if (i >= 0)
            m_layout[i].width = width;
        else
            m_pending[column.toUpper()].width = width;
        return;
    }
    // A hidden section is briefly shown so it can take the width, and m_applying keeps
    // layoutEdited from recording that flicker. The layout entry is updated as well, because
    // columnLayout reads a hidden column's width from there.
    if (m_header->isSectionHidden(logical)) {
        const int i = indexIn(m_layout, column);
        if (i >= 0)
            m_layout[i].width = width;
        m_applying = true;
        m_header->setSectionHidden(logical, false);
        m_header->resizeSection(logical, width);
        m_header->setSectionHidden(logical, true);
        m_applying = false;
        return;
    }
    m_header->resizeSection(logical, width);
}

int TDataGrid::columnWidth(const QString &column) const
{
    const int logical = m_model->columnByName(column);
    // A hidden or unloaded column reports its remembered width, which may be -1 or a pending value
    // that has not been applied yet.
    if (logical >= 0 && !m_header->isSectionHidden(logical))
        return m_header->sectionSize(logical);
    const int i = indexIn(m_layout, column);
    if (i >= 0)
        return m_layout[i].width;
    return m_pending.value(column.toUpper()).width;
}

void TDataGrid::setColumnOrder(const QStringList &columns)
{
    // Capturing first makes sure m_layout holds the current widths before they are reordered.
    captureLayout();
    GridLayout ordered;
    for (const QString &name : columns) {
        // Names listed twice are skipped. Unknown names take their pending settings, which are
        // removed from m_pending, or default Pending values.
        if (indexIn(ordered, name) >= 0)
            continue;
        const int i = indexIn(m_layout, name);
        if (i >= 0) {
            ordered << m_layout[i];
        } else {
            const Pending p = m_pending.take(name.toUpper());
            ordered << GridColumnState{name, p.width, p.visible};
        }
    }
    // Columns the list does not name follow the named ones, keeping their earlier relative order.
    for (const GridColumnState &c : std::as_const(m_layout))
        if (indexIn(ordered, c.name) < 0)
            ordered << c;
    m_layout = ordered;
    applyLayout();
}

QStringList TDataGrid::visibleColumns() const
{
    QStringList out;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            out << m_model->columnName(logical);
    }
    return out;
}

GridLayout TDataGrid::columnLayout() const
{
    // With no columns loaded, the remembered layout is returned as it is, so a save before the
    // first load keeps the file's entries.
    if (m_header->count() == 0)
        return m_layout;
    GridLayout out;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        const QString name = m_model->columnName(logical);
        const bool hidden = m_header->isSectionHidden(logical);
        int width = m_header->sectionSize(logical);
        if (hidden || width <= 0) {
            // A hidden section reports no width (also while it is being hidden); the one
            // it had is in the remembered layout.
            const int i = indexIn(m_layout, name);
            width = i >= 0 ? m_layout[i].width : -1;
        }
        out << GridColumnState{name, width, !hidden};
    }
    // Columns of an earlier load that this one lacks keep their place in the file.
    for (const GridColumnState &c : m_layout)
        if (indexIn(out, c.name) < 0)
            out << c;
    return out;
}

void TDataGrid::setColumnLayout(const GridLayout &layout)
{
    captureLayout();
    GridLayout merged;
    // Empty names and repeated names are dropped, with the first occurrence winning. Remembered
    // columns the new layout omits are kept after it.
    for (const GridColumnState &c : layout)
        if (!c.name.isEmpty() && indexIn(merged, c.name) < 0)
            merged << c;
    for (const GridColumnState &c : std::as_const(m_layout))
        if (indexIn(merged, c.name) < 0)
            merged << c;
    m_layout = merged;
    applyLayout();
    // Emitted here because applyLayout sets m_applying, so layoutEdited stays silent for these
    // changes.
    emit columnLayoutChanged();
}

void TDataGrid::captureLayout()
{
    if (m_header->count() > 0)
        m_layout = columnLayout();
}

void TDataGrid::applyLayout()
{
    const int n = m_model->columnCount();
    // Skipped while the header and the model disagree on the column count; the modelReset handler
    // calls it again once they match.
    if (n == 0 || m_header->count() != n)
        return;
    m_applying = true;
    QList<bool> placed(n, false);
    int visual = 0;
    // Each call moves the column into the next visual slot. The section is shown before resizing
    // so the width actually takes, then hidden again if needed, and a width of 0 or less is
    // replaced by defaultWidth.
    auto place = [&](int logical, int width, bool visible) {
        placed[logical] = true;
        const int from = m_header->visualIndex(logical);
        if (from != visual)
            m_header->moveSection(from, visual);
        ++visual;
        m_header->setSectionHidden(logical, false);
        m_header->resizeSection(logical, width > 0 ? width : defaultWidth(logical));
        m_header->setSectionHidden(logical, !visible);
    };
    for (const GridColumnState &c : std::as_const(m_layout)) {
        const int logical = m_model->columnByName(c.name);
        // The placed check stops a name that appears twice from moving its column twice.
        if (logical >= 0 && !placed[logical])
            place(logical, c.width, c.visible);
    }
    // Columns the layout does not know follow in the set's order.
    for (int logical = 0; logical < n; ++logical) {
        if (placed[logical])
            continue;
        const Pending p = m_pending.take(m_model->columnName(logical).toUpper());
        place(logical, p.width, p.visible);
    }
    // If every column would be hidden, the first visual column is shown so the grid always keeps
    // at least one.
    if (m_header->hiddenSectionCount() == n)
        m_header->setSectionHidden(m_header->logicalIndex(0), false);
    m_applying = false;
    // Capturing afterwards stores the real widths, including any default ones, as the remembered
    // layout.
    captureLayout();
    m_header->placeEditors();
}

int TDataGrid::defaultWidth(int logical) const
{
    // The wider of caption and content, with 10% plus 8 pixels added to the content, clamped to
    // 40–300. Caption 50 and content 200 give max(50, 228) = 228; content 400 gives 448, which is
    // clamped to 300.
    const int caption = m_header->sectionSizeHint(logical);
    const int content = static_cast<const QAbstractItemView *>(m_view)->sizeHintForColumn(logical);
    // Room for the current row's bold face, which is wider than the measured text.
    return qBound(40, qMax(caption, content + content / 10 + 8), 300);
}

void TDataGrid::layoutEdited()
{
    // Header changes made by applyLayout or during a reload are not user edits and are not saved
    // into m_layout.
    if (m_applying || m_reloadDepth > 0)
        return;
    captureLayout();
    m_header->placeEditors();
    emit columnLayoutChanged();
}

// ---------------------------------------------------------------- layout file

bool TDataGrid::saveLayout(const QString &path, QString *error) const
{
    return GridLayoutFile::save(path, columnLayout(), error);
}

bool TDataGrid::loadLayout(const QString &path)
{
    const std::optional<GridLayout> layout = GridLayoutFile::load(path);
    if (!layout)
        return false;
    setColumnLayout(*layout);
    return true;
}

void TDataGrid::saveLayoutCommand()
{
    if (m_layoutFile.isEmpty())
        return;
    QString error;
    if (!saveLayout(m_layoutFile, &error))
        TDU::Warn(QStringLiteral("Не удалось сохранить настройки таблицы в файл %1: %2").arg(m_layoutFile, error));
}

// ---------------------------------------------------------------- filtering

void TDataGrid::setFilterRowVisible(bool visible)
{
    // Hiding the filter row clears the filters first, so rows are never filtered by text the user
    // can no longer see.
    if (!visible)
        clearFilters();
    m_header->setFilterRowVisible(visible);
}

bool TDataGrid::isFilterRowVisible() const
{
    return m_header->isFilterRowVisible();
}

void TDataGrid::setFilterText(const QString &column, const QString &text)
{
    m_filter->setColumnFilter(column, text);
    syncFilterEditors();
    afterFilter();
}

QString TDataGrid::filterText(const QString &column) const
{
    return m_filter->columnFilter(column);
}

void TDataGrid::clearFilters()
{
    m_filter->clearFilters();
    syncFilterEditors();
    afterFilter();
}

void TDataGrid::syncFilterEditors()
{
    for (int logical = 0; logical < m_header->count(); ++logical) {
        QLineEdit *e = m_header->filterEditor(logical);
        if (!e)
            continue;
        const QString text = m_filter->columnFilter(m_model->columnName(logical));
        if (e->text() != text) {
            // Signals are blocked so that writing the text does not emit filterTextChanged and
            // filter the rows a second time.
            const QSignalBlocker block(e);
            e->setText(text);
        }
    }
}

void TDataGrid::attachFilterEdit(TFltEdit *edit)
{
    connect(edit, &TFltEdit::filterApplied, this, [this](ClientDataSet *ds) {
        // Filter edits bound to another data set are ignored.
        if (ds == m_ds)
            refilter();
    });
}

void TDataGrid::refilter()
{
    m_filter->refilter();
    afterFilter();
}

void TDataGrid::afterFilter()
{
    // A grid with rows always has a current row, as the set always has a current record.
    if (m_reloadDepth == 0 && !m_view->currentIndex().isValid() && m_filter->rowCount() > 0)
        m_view->setCurrentIndex(m_filter->index(0, qMax(0, m_header->logicalIndex(0))));
}

int TDataGrid::shownRowCount() const
{
    return m_filter->rowCount();
}

QList<int> TDataGrid::shownRows() const
{
    QList<int> out;
    const int n = m_filter->rowCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out << m_filter->sourceRow(r);
    return out;
}

// ---------------------------------------------------------------- current row

void TDataGrid::onCurrentChanged()
{
    if (m_reloadDepth > 0)
        return;
    const QModelIndex current = m_view->currentIndex();
    const int row = current.isValid() ? m_filter->mapToSource(current).row() : -1;
    rememberCurrent(row);
    // Keeps the set's current record in step with the grid's current row.
    if (m_ds && row >= 0)
        m_ds->setRecNo(row);
    if (m_currentRowBold)
        m_view->viewport()->update();
    emit currentRowChanged(row);
}

void TDataGrid::rememberCurrent(int row)
{
    m_currentRow = row;
    m_currentKey = QVariant();
    // A key is remembered only when a key column is set and exists in the set; otherwise endReload
    // falls back to the row number.
    if (row >= 0 && m_ds && !m_keyColumn.isEmpty()) {
        const int c = m_ds->indexOf(m_keyColumn);
        if (c >= 0)
            m_currentKey = m_ds->value(row, c);
    }
}

int TDataGrid::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_filter->mapToSource(current).row() : -1;
}

bool TDataGrid::setCurrentRow(int row)
{
    // row is a row of the set; it is negative in proxy terms when filtered out, and the call then
    // returns false without moving.
    const int p = m_filter->proxyRow(row);
    if (p < 0)
        return false;
    // Keeping the current column stops the horizontal scroll position from jumping.
    const int column = m_view->currentIndex().isValid() ? m_view->currentIndex().column()
                                                        : qMax(0, m_header->logicalIndex(0));
    const QModelIndex index = m_filter->index(p, column);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
    return true;
}

bool TDataGrid::locate(const QString &column, const QVariant &value)
{
    if (!m_ds || !m_ds->isActive())
        return false;
    const int c = m_ds->indexOf(column);
    if (c < 0)
        return false;
    const bool text = value.typeId() == QMetaType::QString;
    // Only shown rows are searched, in shown order. A null value matches only null cells, and
    // strings compare ignoring case.
    for (int p = 0; p < m_filter->rowCount(); ++p) {
        const int row = m_filter->sourceRow(p);
        const QVariant &v = m_ds->value(row, c);
        if (v.isNull() != value.isNull())
            continue;
        if (text ? v.toString().compare(value.toString(), Qt::CaseInsensitive) == 0 : v == value)
            return setCurrentRow(row);
    }
    return false;
}

QList<int> TDataGrid::selectedRows() const
{
    QList<int> proxyRows;
    // Overlapping ranges can list a row twice, so the rows are sorted and de-duplicated before
    // being mapped to set rows in shown order. With nothing selected, the current row alone is
    // returned.
    for (const QItemSelectionRange &range : m_view->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            proxyRows << r;
    std::sort(proxyRows.begin(), proxyRows.end());
    proxyRows.erase(std::unique(proxyRows.begin(), proxyRows.end()), proxyRows.end());
    QList<int> out;
    for (int p : proxyRows)
        out << m_filter->sourceRow(p);
    if (out.isEmpty() && currentRow() >= 0)
        out << currentRow();
    return out;
}

// ---------------------------------------------------------------- look and editing

void TDataGrid::setCellStyleHook(DataSetModel::CellStyleHook hook)
{
    m_model->setCellStyleHook(std::move(hook));
}

void TDataGrid::setCurrentRowBold(bool on)
{
    m_currentRowBold = on;
    m_view->viewport()->update();
}

void TDataGrid::setEditable(bool on)
{
    m_model->setEditable(on);
    m_view->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                     | QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers);
}

void TDataGrid::setColumnReadOnly(const QString &column, bool readOnly)
{
    m_model->setColumnReadOnly(column, readOnly);
}

// ---------------------------------------------------------------- commands

QMenu *TDataGrid::createColumnMenu(const QString &column)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmColumns"));
    if (hasColumn(column)) {
        QAction *hide = menu->addAction(QStringLiteral("Скрыть поле «%1»").arg(columnCaption(column)),
                                        this, [this, column] { setColumnVisible(column, false); });
        hide->setObjectName(QStringLiteral("miHideColumn"));
        // Disabled when only one column is visible, the same limit that setColumnVisible enforces.
        hide->setEnabled(visibleColumns().size() > 1);
        menu->addSeparator();
    }
    for (const GridColumnState &c : columnLayout()) {
        if (!hasColumn(c.name))
            continue;
        QAction *a = menu->addAction(columnCaption(c.name));
        a->setCheckable(true);
        a->setChecked(c.visible);
        a->setData(c.name);
        const QString name = c.name;
        // When the hide is refused, the item is checked again; that fires toggled with on=true,
        // and showing an already visible column returns at once.
        connect(a, &QAction::toggled, this, [this, a, name](bool on) {
            if (!setColumnVisible(name, on))
                a->setChecked(true);
        });
    }
    menu->addSeparator();
    // Sort section -1 restores the set's own order, so the entry is enabled only while some column
    // is sorted.
    QAction *unsort = menu->addAction(QStringLiteral("Без сортировки"), this,
                                      [this] { m_header->setSortIndicator(-1, Qt::AscendingOrder); });
    unsort->setEnabled(m_header->sortIndicatorSection() >= 0);
    menu->addAction(QStringLiteral("Выбрать поля..."), this, &TDataGrid::showColumnChooser);
    return menu;
}

void TDataGrid::showHeaderMenu(const QPoint &pos)
{
    const int logical = m_header->logicalIndexAt(pos);
    // A right-click outside every section gives an empty name, so the menu leaves out the hide
    // entry.
    QMenu *menu = createColumnMenu(logical >= 0 ? m_model->columnName(logical) : QString());
    // The menu deletes itself on close, so opening it repeatedly does not pile up menus under the
    // grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_header->mapToGlobal(pos));
}

void TDataGrid::showColumnChooser()
{
    // The chooser is created once and then reused; fill reloads its contents when it is shown
    // again.
    if (!m_chooser) {
        m_chooser = new TfrmColumnChooser(this, window());
        m_chooser->setWindowFlag(Qt::Tool);
        m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_chooser->fill();
    }
    m_chooser->show();
    m_chooser->raise();
    m_chooser->activateWindow();
}

TfrmColumnChooser *TDataGrid::columnChooser() const
{
    return m_chooser;
}

bool TDataGrid::exportToFile(const QString &path, QString *error) const
{
    // Only visible columns are exported, in visual order and at their on-screen widths, with rows
    // as the filter shows them.
    QList<XlsxExport::Column> columns;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            columns << XlsxExport::Column{logical, m_header->sectionSize(logical)};
    }
    return XlsxExport::write(path, *m_filter, columns, error);
}

QString TDataGrid::exportToExcel()
{
    const QString path = TmpFileName(QStringLiteral("grid.xlsx"));
    QString error;
    // The wait cursor is restored before any warning, so the message box shows the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = exportToFile(path, &error);
    QApplication::restoreOverrideCursor();
    if (!written) {
        TDU::Warn(QStringLiteral("Не удалось выгрузить таблицу в Excel: %1").arg(error));
        return {};
    }
    const FileOpener &opener = fileOpener();
    // An opener set through setFileOpener replaces the desktop handler for every grid.
    const bool opened = opener ? opener(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        TDU::Warn(QStringLiteral("Файл %1 записан, но открыть его не удалось").arg(path));
    // The path is returned even when opening failed; it is empty only when writing failed.
    return path;
}

void TDataGrid::setFileOpener(FileOpener opener)
{
    fileOpener() = std::move(opener);
}
