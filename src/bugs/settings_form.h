#pragma once

#include <QDialog>
#include <memory>

class StatusColors;
class TDM;
namespace Ui {
class TfrmSettings;
}

// The personal settings of bug tracking ("Параметры"): colouring of the statuses
// (with the colour dialog) and the order of the bug history.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    // Edits the given table's colour list in place; the caller reloads afterwards.
    TfrmSettings(TDM &dm, StatusColors &colors, QWidget *parent = nullptr);
    ~TfrmSettings() override;

    // Shows the dialog, then reloads the table whether it was confirmed or not, so
    // colour edits that were not confirmed here are dropped. True when confirmed.
    static bool ShowSettings(TDM &dm, StatusColors &colors, QWidget *parent = nullptr);

public slots:
    void btnColorsClick();
    void btnOKClick();
    void cbColorsClick();

private:
    TDM &m_dm;
    StatusColors &m_colors;
    std::unique_ptr<Ui::TfrmSettings> ui;
};
