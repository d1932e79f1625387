/*
 * Lists the grid's columns in layout order with a check box each and writes check and drag changes
 * straight back to the grid. The m_filling flag stops re-entry in both directions. When the grid
 * applies a change it emits columnLayoutChanged, and the flag keeps that signal from rebuilding
 * the list while a change is being handled. It also keeps fill's own setCheckState calls from
 * being treated as user edits.
 */
#include "widgets/data_grid_column_chooser.h"

#include "ui_data_grid_column_chooser.h"
#include "widgets/data_grid.h"

namespace {
// Each item keeps its column name, because the item's text is the caption and may differ from the
// name.
constexpr int NameRole = Qt::UserRole + 1;
}

TfrmColumnChooser::TfrmColumnChooser(TDataGrid *grid, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmColumnChooser>()), m_grid(grid)
{
    ui->setupUi(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->lbxColumns, &QListWidget::itemChanged, this, &TfrmColumnChooser::itemChanged);
    connect(ui->lbxColumns->model(), &QAbstractItemModel::rowsMoved, this, &TfrmColumnChooser::orderChanged);
    connect(grid, &TDataGrid::columnLayoutChanged, this, [this] {
        if (!m_filling)
            fill();
    });
    fill();
}

TfrmColumnChooser::~TfrmColumnChooser() = default;

void TfrmColumnChooser::fill()
{
    m_filling = true;
    ui->lbxColumns->clear();
    // columnLayout can name columns that are not loaded; hasColumn skips them, so only real
    // columns are listed.
    for (const GridColumnState &c : m_grid->columnLayout()) {
        if (!m_grid->hasColumn(c.name))
            continue;
        auto *item = new QListWidgetItem(m_grid->columnCaption(c.name), ui->lbxColumns);
        item->setData(NameRole, c.name);
        // No ItemIsEditable, so captions are not renamed here; drag lets the user reorder items,
        // which rowsMoved reports.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(c.visible ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

void TfrmColumnChooser::itemChanged()
{
    if (m_filling)
        return;
    m_filling = true;
    // The slot gets no item, so every item is compared with the grid and only differing ones are
    // applied.
    for (int i = 0; i < ui->lbxColumns->count(); ++i) {
        QListWidgetItem *item = ui->lbxColumns->item(i);
        const QString name = item->data(NameRole).toString();
        const bool wanted = item->checkState() == Qt::Checked;
        // setColumnVisible refuses to hide the last shown column; re-checking the item shows that
        // refusal, and m_filling keeps this from re-entering.
        if (wanted != m_grid->isColumnVisible(name) && !m_grid->setColumnVisible(name, wanted))
            item->setCheckState(Qt::Checked); // the last shown column stays
    }
    m_filling = false;
}

void TfrmColumnChooser::orderChanged()
{
    if (m_filling)
        return;
    QStringList names;
    for (int i = 0; i < ui->lbxColumns->count(); ++i)
        names << ui->lbxColumns->item(i)->data(NameRole).toString();
    m_filling = true;
    m_grid->setColumnOrder(names);
    m_filling = false;
}
