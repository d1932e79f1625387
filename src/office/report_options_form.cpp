/*
 * A modal dialog shows the grid's columns as a checkable, reorderable list with three switches and
 * hands back the choice. While it is open, the list widget is the only store of the choice. fill
 * writes entries into it, with each item's grid index under Qt::UserRole, and entries() reads them
 * back. Moving, saving and building the column list all go through that round trip.
 */
#include "office/report_options_form.h"

#include "data/app_settings.h"
#include "ui_report_options_form.h"

#include <QListWidgetItem>

TReportOptionsForm::TReportOptionsForm(const QList<ReportColumnChoice::GridColumn> &grid, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TReportOptionsForm>()), m_grid(grid)
{
    ui->setupUi(this);
    ui->btnFieldUp->setToolTip(QStringLiteral("Переместить поле вверх.\r\nПри экспорте в Excel, это поле сместится влево"));
    ui->btnFieldDown->setToolTip(
        QStringLiteral("Переместить поле вниз.\r\nПри экспорте в Excel, это поле сместится вправо"));
    // The filter's conditions are always printed when a filter is applied.
    ui->cbPrintFilters->setChecked(true);
    ui->cbPrintFilters->setVisible(false);
    connect(ui->btnFieldUp, &QToolButton::clicked, this, &TReportOptionsForm::btnFieldUpClick);
    connect(ui->btnFieldDown, &QToolButton::clicked, this, &TReportOptionsForm::btnFieldDownClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TReportOptionsForm::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // AppSettings is handed to Load as its QSettings, so the dialog opens with the order and ticks
    // last saved with OK.
    AppSettings settings;
    fill(ReportColumnChoice::Load(settings, m_grid));
}

TReportOptionsForm::~TReportOptionsForm() = default;

void TReportOptionsForm::fill(const QList<ReportColumnChoice::Entry> &entries)
{
    // Clearing first lets move rebuild the whole list from a reordered copy.
    ui->cbxFields->clear();
    for (const ReportColumnChoice::Entry &e : entries) {
        auto *item = new QListWidgetItem(e.caption, ui->cbxFields);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(e.ticked ? Qt::Checked : Qt::Unchecked);
        // The grid index travels with the item so entries() can recover it after a move, since one
        // caption may match more than one column.
        item->setData(Qt::UserRole, e.gridColumn);
    }
}

QList<ReportColumnChoice::Entry> TReportOptionsForm::entries() const
{
    QList<ReportColumnChoice::Entry> list;
    for (int i = 0; i < ui->cbxFields->count(); ++i) {
        const QListWidgetItem *item = ui->cbxFields->item(i);
        list.append({item->text(), item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked});
    }
    return list;
}

void TReportOptionsForm::move(bool up)
{
    const int row = ui->cbxFields->currentRow();
    // Nothing moves unless a row is both current and selected.
    if (row < 0 || !ui->cbxFields->currentItem() || !ui->cbxFields->currentItem()->isSelected())
        return;
    QList<ReportColumnChoice::Entry> list = entries();
    // Moving works on a copy. For row 2 going up, MoveUp swaps entries 1 and 2 and returns 1, then
    // the list is refilled and row 1 made current, so repeated clicks keep moving the same field.
    const int to = up ? ReportColumnChoice::MoveUp(list, row) : ReportColumnChoice::MoveDown(list, row);
    // At the top or bottom the index comes back unchanged and the list is left as it is.
    if (to == row)
        return;
    fill(list);
    ui->cbxFields->setCurrentRow(to);
}

void TReportOptionsForm::btnFieldUpClick()
{
    move(true);
}

void TReportOptionsForm::btnFieldDownClick()
{
    move(false);
}

void TReportOptionsForm::btnOKClick()
{
    AppSettings settings;
    // Saved before accept so the next opening sees this order; Cancel goes straight to reject and
    // saves nothing.
    ReportColumnChoice::Save(settings, entries());
    accept();
}

QStringList TReportOptionsForm::columnList() const
{
    return ReportColumnChoice::ColumnList(entries(), m_grid);
}

bool TReportOptionsForm::printFilter() const
{
    return ui->cbPrintFilters->isChecked();
}

bool TReportOptionsForm::printHistory() const
{
    return ui->cbPrintDetails->isChecked();
}

bool TReportOptionsForm::newestFirst() const
{
    return ui->cbShowHistoryBackward->isChecked();
}

ReportOptions ShowReportOptions(const QList<ReportColumnChoice::GridColumn> &grid, QWidget *parent)
{
    TReportOptionsForm form(grid, parent);
    ReportOptions options;
    // The form is still alive after exec returns, so its widgets can be read. When the dialog is
    // cancelled, the options keep their defaults with confirmed false.
    options.confirmed = form.exec() == QDialog::Accepted;
    if (options.confirmed) {
        options.columns = form.columnList();
        options.printFilter = form.printFilter();
        options.printHistory = form.printHistory();
        options.newestFirst = form.newestFirst();
    }
    return options;
}
