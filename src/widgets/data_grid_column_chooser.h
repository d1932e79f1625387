#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmColumnChooser;
}
class TDataGrid;

// The column chooser of a data grid: every column with a check box for showing it,
// in the grid's order, which dragging in the list changes. Changes apply at once.
class TfrmColumnChooser : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmColumnChooser(TDataGrid *grid, QWidget *parent = nullptr);
    ~TfrmColumnChooser() override;

    // Lists the grid's columns again.
    void fill();

private:
    void itemChanged();
    void orderChanged();

    std::unique_ptr<Ui::TfrmColumnChooser> ui;
    TDataGrid *m_grid;
    bool m_filling = false;
};
