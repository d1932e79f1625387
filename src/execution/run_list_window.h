#pragma once

#include "execution/run_list.h"

#include <QWidget>
#include <memory>

class TDataGrid;
class TDM;
namespace Ui {
class TtestRun_ListF;
}

// The list of runs ("Перечень исполнений пакетов тестов"), one per program.
class TtestRun_ListF : public QWidget
{
    Q_OBJECT

public:
    TtestRun_ListF(TDM &dm, QWidget *parent = nullptr);
    ~TtestRun_ListF() override;

    // Opens the list, or re-reads and shows the one already open.
    static TtestRun_ListF *ShowRunList(TDM &dm);

    RunList &list() { return m_list; }
    TDataGrid *grid() const;

public slots:
    void Reload();
    void btnAddClick();
    void btnRunClick();
    void btnAnalizeClick();
    void btnDeleteClick();

protected:
    bool event(QEvent *e) override;

private:
    int currentRun() const;

    std::unique_ptr<Ui::TtestRun_ListF> ui;
    TDM &m_dm;
    RunList m_list;
};
