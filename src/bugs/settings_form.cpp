/*
 * A dialog for the user's colour and history settings that works on a shared StatusColors object
 * and the TDM connection. The constructor fills the three check boxes from the database and from
 * the loaded table, and the colour button is enabled only while colours are switched on. OK writes
 * all three choices through SaveSettings before accepting; Cancel writes nothing.
 */
#include "bugs/settings_form.h"

#include "ui_settings_form.h"

#include "bugs/change_colors_form.h"
#include "bugs/status_colors.h"

TfrmSettings::TfrmSettings(TDM &dm, StatusColors &colors, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_colors(colors), ui(new Ui::TfrmSettings)
{
    ui->setupUi(this);
    ui->cbColors->setChecked(StatusColors::ColorSettingExists(m_dm));
    ui->cbHistDesc->setChecked(m_colors.historyDescending());
    ui->cbFirstComment->setChecked(m_colors.firstCommentWhenLastEmpty());
    ui->btnColors->setEnabled(ui->cbColors->isChecked());
    connect(ui->cbColors, &QCheckBox::toggled, this, &TfrmSettings::cbColorsClick);
    connect(ui->btnColors, &QPushButton::clicked, this, &TfrmSettings::btnColorsClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSettings::~TfrmSettings() = default;

bool TfrmSettings::ShowSettings(TDM &dm, StatusColors &colors, QWidget *parent)
{
    bool confirmed = false;
    try {
        TfrmSettings form(dm, colors, parent);
        confirmed = form.exec() == QDialog::Accepted;
    } catch (...) {
        colors.Load(dm);
        throw;
    }
    colors.Load(dm);
    return confirmed;
}

void TfrmSettings::cbColorsClick()
{
    ui->btnColors->setEnabled(ui->cbColors->isChecked());
}

void TfrmSettings::btnColorsClick()
{
    TfrmChangeColors::ShowStatusColors(m_dm, m_colors, this);
}

void TfrmSettings::btnOKClick()
{
    m_colors.SaveSettings(m_dm, ui->cbColors->isChecked(), ui->cbHistDesc->isChecked(),
                          ui->cbFirstComment->isChecked());
    accept();
}
