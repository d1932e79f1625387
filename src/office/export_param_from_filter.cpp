/*
 * Dialog of checkboxes that choose what the export of filtered rows includes; each getter reads
 * one checkbox.
 */
#include "office/export_param_from_filter.h"

#include "ui_export_param_from_filter.h"

#include <QPushButton>

TexportParamFromFilterF::TexportParamFromFilterF(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TexportParamFromFilterF>())
{
    ui->setupUi(this);
    // The Cancel button's caption is replaced after setupUi, which creates the button box.
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
}

TexportParamFromFilterF::~TexportParamFromFilterF() = default;

bool TexportParamFromFilterF::includeTests() const { return ui->cbIncludeTests->isChecked(); }
bool TexportParamFromFilterF::includeTemplates() const { return ui->cbIncludeTemplate->isChecked(); }
bool TexportParamFromFilterF::includeSteps() const { return ui->cbIncludeSteps->isChecked(); }
bool TexportParamFromFilterF::includeApproval() const { return ui->cbIncludeAprov->isChecked(); }
