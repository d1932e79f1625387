#pragma once

#include "data/client_data_set.h"

#include <QList>
#include <QLocale>
#include <QString>

class QSettings;
class TDM;

// The three check boxes of the run analysis; they are kept between program runs.
struct RunAnalysisOptions
{
    bool detail = false;     // "Детализация до шагов"
    bool notStarted = false; // "Включать шаги не начатых тестов"
    bool templates = false;  // "Включать шаблоны"

    void Load(QSettings &settings);
    void Save(QSettings &settings) const;
};

// The results of one run, one row per run case or (in detail) per step with its
// newest result in that run, grouped by state, with the bugs of each step.
class RunAnalysis
{
public:
    RunAnalysis(TDM &dm, int runId) : m_dm(dm), m_runId(runId) {}

    static QString Statement(const RunAnalysisOptions &options, int runId);
    static QString BugStatement();
    // The statement without the newest-record condition or the archived-step filter:
    // the yardstick the detail statement is measured against.
    static QString BareDetailStatement(int runId);

    void Load(const RunAnalysisOptions &options);
    const RunAnalysisOptions &options() const { return m_options; }
    int runId() const { return m_runId; }
    const ClientDataSet &results() const { return m_results; }
    const ClientDataSet &bugs() const { return m_bugs; }

    struct Group
    {
        QString state;
        QList<int> rows; // result rows, in loaded order
    };
    // Groups in order of their state text.
    QList<Group> Groups() const;
    // "    Число строк = n или p%" with p to one decimal in the locale's form.
    static QString GroupLine(int count, int total, const QLocale &locale = QLocale());
    // Bug rows linked to the step.
    QList<int> BugRowsOfStep(int testStepId) const;

    // The grid as shown: a group line per state, its result rows, under each step
    // row that step's bugs. Column "row_kind" is G, R or B.
    void BuildShown(ClientDataSet &shown, const QLocale &locale = QLocale()) const;
    // The run case and the bug a shown row stands for (0 when none).
    static int RunCaseOf(const ClientDataSet &shown, int row);
    static int BugOf(const ClientDataSet &shown, int row);

    // Share of each state in all loaded rows, in the order of Groups().
    QList<QPair<QString, int>> StateCounts() const;

private:
    TDM &m_dm;
    int m_runId;
    RunAnalysisOptions m_options;
    ClientDataSet m_results;
    ClientDataSet m_bugs;
};
