#pragma once

#include "testplan/run_history.h"

#include <QDialog>
#include <memory>

class TDM;
class QTreeWidget;
namespace Ui {
class TtestRun_History;
}

// Where a test or a step was run, grouped by package; read only.
class TtestRun_History : public QDialog
{
    Q_OBJECT

public:
    explicit TtestRun_History(QWidget *parent = nullptr);
    ~TtestRun_History() override;

    void Load(TDM &dm, RunHistory::Kind kind, int id);
    QTreeWidget *Grid() const;

    // Modal windows over the runs of a test and of a step.
    static void ShowTestHistory(int testCaseId, QWidget *parent = nullptr);
    static void ShowStepHistory(int testStepId, QWidget *parent = nullptr);

private:
    std::unique_ptr<Ui::TtestRun_History> ui;
    RunHistory m_history;
};
