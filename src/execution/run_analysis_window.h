#pragma once

#include "execution/run_analysis.h"

#include <QDialog>
#include <functional>
#include <memory>

class QChartView;
class TDM;
class TDataGrid;
namespace Ui {
class TtestRun_AnalizeF;
}

// The analysis of one run ("Анализ результатов исполнения тестов"): the results
// grouped by state, the bugs of each step, and a chart of the state shares.
class TtestRun_AnalizeF : public QDialog
{
    Q_OBJECT

public:
    TtestRun_AnalizeF(TDM &dm, int runId, QWidget *parent = nullptr);
    ~TtestRun_AnalizeF() override;

    // Loads the rows with the kept options; without any, the error "Нет информации
    // для анализа" and no window. Otherwise the window is shown modally.
    static void ShowRunAnalysis(TDM &dm, int runId, QWidget *parent = nullptr);
    // Reads with the options on the check boxes; false when there are no rows.
    bool LoadData();

    TDataGrid *grid() const;
    const ClientDataSet &shown() const { return m_shown; }
    const RunAnalysis &analysis() const { return m_analysis; }
    QChartView *chartView() const { return m_chartView; }

    // The single-test runner registers itself here; until then "Открыть" is off.
    using RunCaseOpener = std::function<void(int runId, int runCaseId, QWidget *parent)>;
    static void SetRunCaseOpener(RunCaseOpener opener);

public slots:
    void btnOpenClick();
    void btnOpenBugClick();

private:
    RunAnalysisOptions checkedOptions() const;
    void optionChanged();
    void showGrid();
    void showChart();

    std::unique_ptr<Ui::TtestRun_AnalizeF> ui;
    TDM &m_dm;
    RunAnalysis m_analysis;
    ClientDataSet m_shown;
    QChartView *m_chartView = nullptr;
};
