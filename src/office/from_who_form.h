#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TFromWho_Transl_Ind_F;
}

// "От кого загружаемый файл": the translators (preselected) or QNT.
class TFromWho_Transl_Ind_F : public QDialog
{
    Q_OBJECT

public:
    explicit TFromWho_Transl_Ind_F(QWidget *parent = nullptr);
    ~TFromWho_Transl_Ind_F() override;

    // 0 the translators, 1 QNT.
    int itemIndex() const;
    void setItemIndex(int index);

private:
    std::unique_ptr<Ui::TFromWho_Transl_Ind_F> ui;
};

// Asks who sent the file; true for QNT. However the dialog is closed, its current
// choice is the answer.
bool AskFileSender(QWidget *parent = nullptr);
