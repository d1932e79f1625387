#pragma once

#include "widgets/data_set_model.h"
#include "widgets/grid_layout_file.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class ClientDataSet;
class DataGridFilterModel;
class DataGridHeader;
class QAction;
class QMenu;
class QTableView;
class TFltEdit;
class TfrmColumnChooser;

// A data grid over a ClientDataSet: a table with a filter row under the captions (one
// input per column, any letter case, applied as typed), a column chooser, column
// hiding and moving, a column layout file and the export to a spreadsheet.
//
// Rows are reported as rows of the set (not of the view). The grid moves the set's
// cursor to its current row, so the owner reads the current record from the set.
// Columns are known by name: captions, visibility, widths and filters set before the
// data arrives, or kept over a reload that changes the columns, apply by name.
class TDataGrid : public QWidget
{
    Q_OBJECT

public:
    explicit TDataGrid(QWidget *parent = nullptr);
    ~TDataGrid() override;

    // ---- data
    void setDataSet(ClientDataSet *ds);
    ClientDataSet *dataSet() const;
    // Around refilling the set: the current row is found again by the key column (or
    // kept by number without one), and currentRowChanged is emitted once at the end.
    void beginReload();
    void endReload();
    void reload() { beginReload(); endReload(); }
    void setKeyColumn(const QString &column) { m_keyColumn = column; }
    QString keyColumn() const { return m_keyColumn; }

    // ---- columns (by name, any letter case)
    bool hasColumn(const QString &column) const;
    void setColumnCaption(const QString &column, const QString &caption);
    QString columnCaption(const QString &column) const;
    // False (and nothing changes) when hiding would leave no column shown.
    bool setColumnVisible(const QString &column, bool visible);
    bool isColumnVisible(const QString &column) const;
    void setColumnWidth(const QString &column, int width);
    int columnWidth(const QString &column) const;
    // The named columns first, in this order; the others keep their order after them.
    void setColumnOrder(const QStringList &columns);
    // Shown columns, left to right.
    QStringList visibleColumns() const;
    // Every known column in shown order (hidden ones included) with width and visibility.
    GridLayout columnLayout() const;
    void setColumnLayout(const GridLayout &layout);

    // ---- layout file
    void setLayoutFileName(const QString &path) { m_layoutFile = path; }
    QString layoutFileName() const { return m_layoutFile; }
    bool saveLayout(const QString &path, QString *error = nullptr) const;
    // A missing or damaged file changes nothing and gives false.
    bool loadLayout(const QString &path);

    // ---- filtering
    void setFilterRowVisible(bool visible);
    bool isFilterRowVisible() const;
    void setFilterText(const QString &column, const QString &text);
    QString filterText(const QString &column) const;
    void clearFilters();
    // Type-to-filter edits on the same set hide rows too; the grid follows them.
    void attachFilterEdit(TFltEdit *edit);
    // Filters again (after the set's own row filter changed behind the grid's back).
    void refilter();
    int shownRowCount() const;
    // Set rows in the order shown.
    QList<int> shownRows() const;

    // ---- current row and selection
    int currentRow() const; // -1 when none
    // False when the row is not shown.
    bool setCurrentRow(int row);
    // Makes the first shown row with the value in the column current (texts in any case).
    bool locate(const QString &column, const QVariant &value);
    // Selected set rows in the order shown (the current row when nothing is selected).
    QList<int> selectedRows() const;

    // ---- look and editing
    void setCellStyleHook(DataSetModel::CellStyleHook hook);
    // Draw the current row in bold.
    void setCurrentRowBold(bool on);
    bool currentRowBold() const { return m_currentRowBold; }
    void setEditable(bool on);
    void setColumnReadOnly(const QString &column, bool readOnly);

    // ---- commands
    // The grid's popup menu ("Выбрать поля", "Сохранить настройки", "Выгрузить в Excel");
    // owners append their own actions.
    QMenu *popupMenu() const { return m_popup; }
    QAction *chooseColumnsAction() const { return m_acChooseColumns; }
    QAction *saveLayoutAction() const { return m_acSaveLayout; }
    QAction *exportAction() const { return m_acExport; }
    void showColumnChooser();
    // The header's menu: hide the column, a check item per column, unsorted order, chooser.
    QMenu *createColumnMenu(const QString &column = {});
    TfrmColumnChooser *columnChooser() const; // the open chooser, if any
    // Writes the shown columns and rows into a new .xlsx in the temporary folder and
    // opens it with its associated program; the file's path, or empty after a warning.
    QString exportToExcel();
    bool exportToFile(const QString &path, QString *error = nullptr) const;
    // How exported files are opened (the desktop's associated program by default).
    using FileOpener = std::function<bool(const QString &path)>;
    static void setFileOpener(FileOpener opener);

    // ---- parts, for owners that need more
    QTableView *view() const { return m_view; }
    DataSetModel *dataModel() const { return m_model; }
    DataGridFilterModel *filterModel() const { return m_filter; }
    DataGridHeader *header() const { return m_header; }

signals:
    void currentRowChanged(int row);
    void rowDoubleClicked(int row);
    // Columns were moved, resized, hidden or shown.
    void columnLayoutChanged();

private:
    void captureLayout();
    void applyLayout();
    void syncFilterEditors();
    void onCurrentChanged();
    void afterFilter();
    void rememberCurrent(int row);
    int findRow(const QVariant &key) const;
    void layoutEdited();
    void showHeaderMenu(const QPoint &pos);
    void saveLayoutCommand();
    int defaultWidth(int logical) const;

    ClientDataSet *m_ds = nullptr;
    DataSetModel *m_model;
    DataGridFilterModel *m_filter;
    QTableView *m_view;
    DataGridHeader *m_header;
    QMenu *m_popup;
    QAction *m_acChooseColumns;
    QAction *m_acSaveLayout;
    QAction *m_acExport;
    QPointer<TfrmColumnChooser> m_chooser;

    // The layout by name: the source of truth while the view has no columns.
    GridLayout m_layout;
    // Width and visibility asked for columns not loaded yet, without a place of their own.
    struct Pending
    {
        int width = -1;
        bool visible = true;
    };
    QHash<QString, Pending> m_pending; // upper-cased name
    QString m_layoutFile;
    QString m_keyColumn;
    QVariant m_currentKey;
    int m_currentRow = -1;
    int m_reloadDepth = 0;
    bool m_applying = false;
    bool m_currentRowBold = false;
};
