#pragma once

#include "execution/run_window_model.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class TDataGrid;
class TDM;
class TtestRun_ListF;
namespace Ui {
class TtestRuns_RunF;
}

// The run window ("Исполнение пакета тестов"): the cases of one run with their
// current and previous states; starts the single-test runner for them. At most
// one is open: one person executes one run.
class TtestRuns_RunF : public QWidget
{
    Q_OBJECT

public:
    ~TtestRuns_RunF() override;

    // Opens the window for the run, or, when one is already open (whatever run it
    // shows), warns and brings that one forward. Returns the open window.
    static TtestRuns_RunF *OpenRunWindow(TDM &dm, int runId, TtestRun_ListF *list = nullptr);
    static TtestRuns_RunF *openWindow();

    // The single-test runner opens through this hook: modeless, with the cancel
    // button when started by "Выполнение тестов"; it calls done when it closes.
    using RunCaseOpener = std::function<void(TDM &dm, int runCaseId, QWidget *parent, bool withCancel,
                                             std::function<void()> done)>;
    static RunCaseOpener &runCaseOpener();
    // Lets a freshly started run of a package open here.
    static void RegisterRunOpener(TDM &dm);

    RunWindowModel &model() { return m_model; }
    TDataGrid *grid() const;
    bool isRunnerOpen(int runCaseId) const { return m_openRunners.contains(runCaseId); }

public slots:
    void btnRunOneClick();
    void btnRunAllClick();
    void btnAnalizeClick();
    // Re-reads the cases and applies the completion check.
    void RefreshCases();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    TtestRuns_RunF(TDM &dm, int runId, TtestRun_ListF *list);
    void openRunner(int runCaseId, bool withCancel);
    void showCases();
    void showCurrentDescription();

    std::unique_ptr<Ui::TtestRuns_RunF> ui;
    TDM &m_dm;
    RunWindowModel m_model;
    QPointer<TtestRun_ListF> m_list;
    QSet<int> m_openRunners;
    bool m_refreshing = false;
    bool m_widthsSet = false;
};
