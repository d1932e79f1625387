#pragma once

#include "bugs/bug_statistics.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <memory>

class QChartView;
class TDM;
class TDataGrid;
namespace Ui {
class TStatisticsF;
}

// The statistics window of a folder: the options, the grid of counts per period
// with its bands and, below it, a chart of the rows the grid shows.
class TStatisticsF : public QDialog
{
    Q_OBJECT

public:
    TStatisticsF(TDM &dm, int folderId, QWidget *parent = nullptr);
    ~TStatisticsF() override;

    // Shows the window modally for the folder and destroys it afterwards.
    static void ShowBugStatistics(TDM &dm, int folderId, QWidget *parent = nullptr);

    // Rebuilds the grid from the options (messages go to the user).
    void ComputeStatistics();

    BugStatistics &statistics() { return m_stat; }
    TDataGrid *grid() const;
    QChartView *chartView() const { return m_chartView; }
    // The periods the chart shows (the grid's rows after its filter).
    QStringList chartCategories() const { return m_chartCategories; }

    // Remembers where the window stood.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void readOptions();
    void updateRangeControls();
    void createColumns();
    void rebuildChart();

    std::unique_ptr<Ui::TStatisticsF> ui;
    TDM &m_dm;
    BugStatistics m_stat;
    QWidget *m_bands = nullptr;
    QChartView *m_chartView = nullptr;
    QStringList m_chartCategories;
    QTimer m_chartTimer;
    bool m_columnsCreated = false;
    bool m_shownOnce = false;
};
