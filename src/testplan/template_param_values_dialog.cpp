/*
 * Lets the user type the values a calling step gives its template, in a two-column grid filled
 * from TemplateParams::BuildValueRows. Names are read-only; only the value column can be edited.
 * However the dialog closes, done commits any open cell editor and writes every row with
 * WriteValues. The dialog closes only when that write succeeds.
 */
#include "testplan/template_param_values_dialog.h"

#include "testplan/test_editor_errors.h"
#include "ui_template_param_values_dialog.h"

#include <QHeaderView>
#include <QPushButton>

TemplateParamValuesDialog::TemplateParamValuesDialog(TDM &dm, int templateId, int stepId, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TemplateParamValuesDialog>()), m_dm(dm), m_stepId(stepId)
{
    ui->setupUi(this);
    // Close accepts, but Escape rejects, and both end in done, so the values are written either
    // way.
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    const QList<ParamValueRow> rows = TemplateParams::BuildValueRows(dm, templateId, stepId);
    ui->grdValues->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto *name = new QTableWidgetItem(rows[r].name);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        ui->grdValues->setItem(r, 0, name);
        ui->grdValues->setItem(r, 1, new QTableWidgetItem(rows[r].value));
    }
    ui->grdValues->horizontalHeader()->resizeSection(0, 200);
    if (!rows.isEmpty())
        ui->grdValues->setCurrentCell(0, 1);
}

TemplateParamValuesDialog::~TemplateParamValuesDialog() = default;

QList<ParamValueRow> TemplateParamValuesDialog::Rows() const
{
    QList<ParamValueRow> rows;
    for (int r = 0; r < ui->grdValues->rowCount(); ++r) {
        const QTableWidgetItem *value = ui->grdValues->item(r, 1);
        // An empty value becomes an empty string, which WriteValues skips, so clearing a cell
        // removes that stored value.
        rows.append({ui->grdValues->item(r, 0)->text(), value ? value->text() : QString()});
    }
    return rows;
}

void TemplateParamValuesDialog::SetValue(int row, const QString &value)
{
    ui->grdValues->item(row, 1)->setText(value);
}

void TemplateParamValuesDialog::done(int result)
{
    // A value still being typed counts as typed.
    // (moving the current cell away commits an open editor).
    ui->grdValues->setCurrentIndex(QModelIndex());
    try {
        TemplateParams::WriteValues(m_dm, m_stepId, Rows());
    } catch (const std::exception &e) {
        ReportPlanError(e);
        // Returning without QDialog::done keeps the dialog open, so the typed values are not lost
        // after a failed write.
        return;
    }
    QDialog::done(result);
}

void TemplateParamValuesDialog::Edit(TDM &dm, int templateId, int stepId, QWidget *parent)
{
    try {
        TemplateParamValuesDialog d(dm, templateId, stepId, parent);
        d.exec();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}
