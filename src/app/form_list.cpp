/*
 * Lists the given windows by caption with the active one preselected, and brings the chosen one to
 * the front when a row is activated or OK is pressed.
 */
#include "app/form_list.h"

#include "ui_form_list.h"

#include "widgets/form_helpers.h"

TsysFormListf::TsysFormListf(const QList<QWidget *> &windows, QWidget *active, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TsysFormListf>())
{
    ui->setupUi(this);
    for (QWidget *w : windows) {
        // m_windows is filled in step with the list rows, so a row index finds its window; being
        // QPointer, an entry becomes null if its window is destroyed while the list is open.
        m_windows << w;
        ui->lbxForms->addItem(w->windowTitle());
        if (w == active)
            ui->lbxForms->setCurrentRow(ui->lbxForms->count() - 1);
    }
    connect(ui->lbxForms, &QListWidget::itemActivated, this, [this] { activateRow(selectedRow()); });
    connect(ui->btnBox, &QDialogButtonBox::accepted, this, [this] { activateRow(selectedRow()); });
    connect(ui->btnBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TsysFormListf::~TsysFormListf() = default;

QStringList TsysFormListf::captions() const
{
    QStringList out;
    for (int i = 0; i < ui->lbxForms->count(); ++i)
        out << ui->lbxForms->item(i)->text();
    return out;
}

int TsysFormListf::selectedRow() const
{
    return ui->lbxForms->currentRow();
}

void TsysFormListf::activateRow(int row)
{
    // An out-of-range row (such as -1 with nothing selected) or a destroyed window does nothing
    // and leaves the list open.
    if (row < 0 || row >= m_windows.size() || !m_windows[row])
        return;
    ShowFormRestored(m_windows[row]);
    accept();
}
