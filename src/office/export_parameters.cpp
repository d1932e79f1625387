/*
 * Export settings dialog with an export page and a compare page. Each page holds TExportFrameParam
 * frames, and comparePage reports which page is shown.
 */
#include "office/export_parameters.h"

#include "office/export_frame_parameter.h"
#include "ui_export_parameters.h"

TexportParametersF::TexportParametersF(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TexportParametersF>())
{
    ui->setupUi(this);
    ui->compVers1->setCurrentCaption(QStringLiteral("Сфромировать текущую версию"));
    ui->compVers2->setCurrentCaption(QStringLiteral("Сфромировать текущую версию"));
    // The export frame and the second compared version start on the current data; the first
    // compared version keeps its form default.
    ui->expParam->setCurrent(true);
    ui->compVers2->setCurrent(true);
}

TexportParametersF::~TexportParametersF() = default;

// Compare mode is decided by which page is current, not by a separate setting.
bool TexportParametersF::comparePage() const { return ui->pcPages->currentWidget() == ui->tsCompare; }
// The returned frames belong to the dialog's form and live as long as the dialog.
TExportFrameParam *TexportParametersF::expParam() const { return ui->expParam; }
TExportFrameParam *TexportParametersF::compVers1() const { return ui->compVers1; }
TExportFrameParam *TexportParametersF::compVers2() const { return ui->compVers2; }
bool TexportParametersF::includeTests() const { return ui->cbIncludeTests->isChecked(); }
bool TexportParametersF::includeTemplates() const { return ui->cbIncludeTemplate->isChecked(); }
bool TexportParametersF::includeSteps() const { return ui->cbIncludeSteps->isChecked(); }
