/*
 * A modal choice between the translators and QNT as the sender of an imported file, kept in two
 * radio buttons; AskFileSender shows it and turns the checked button into a bool.
 */
#include "office/from_who_form.h"

#include "ui_from_who_form.h"

TFromWho_Transl_Ind_F::TFromWho_Transl_Ind_F(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFromWho_Transl_Ind_F>())
{
    ui->setupUi(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TFromWho_Transl_Ind_F::~TFromWho_Transl_Ind_F() = default;

int TFromWho_Transl_Ind_F::itemIndex() const
{
    return ui->rbQnt->isChecked() ? 1 : 0;
}

void TFromWho_Transl_Ind_F::setItemIndex(int index)
{
    (index == 0 ? ui->rbTranslators : ui->rbQnt)->setChecked(true);
}

bool AskFileSender(QWidget *parent)
{
    TFromWho_Transl_Ind_F form(parent);
    form.exec();
    return form.itemIndex() != 0;
}
