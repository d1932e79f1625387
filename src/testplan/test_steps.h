#pragma once

#include "data/client_data_set.h"

#include <QString>
#include <vector>

class TDM;

// The steps of one test without their window: the live steps in list order for
// planning, or the steps with their recorded results of one run case, cut down to
// the newest result of each step and to manual steps when asked.
class TestSteps
{
public:
    explicit TestSteps(TDM &dm);

    enum class Mode { Plan, Run };

    void LoadPlan(int testId);
    // lastOnly keeps the newest result of each step; manualOnly hides automatic steps.
    void LoadRun(int testId, int runCaseId, bool lastOnly, bool manualOnly);
    // Loads again with the same arguments.
    void Reload();

    Mode mode() const { return m_mode; }
    int testId() const { return m_testId; }
    int runCaseId() const { return m_runCaseId; }
    bool lastOnly() const { return m_lastOnly; }
    bool manualOnly() const { return m_manualOnly; }

    // The loaded set; only the rows in shownRows() are on screen.
    const ClientDataSet &rows() const { return m_rows; }
    const std::vector<int> &shownRows() const { return m_shown; }
    int count() const { return int(m_shown.size()); }
    // Of the i-th shown row.
    int stepId(int i) const;
    QVariant value(int i, const QString &column) const;
    // The tester's login of a run row; empty in planning.
    QString tester(int i) const;
    // The index among the shown rows of the step's first row, or -1.
    int indexOf(int stepId) const;
    // The next (forward) or previous step in list order, 0 past either end or when
    // the step is not in the list.
    int neighbour(int stepId, bool forward) const;

    // Marks the step deleted; it stays in the table and writes no change-log row.
    static void Delete(TDM &dm, int stepId);

    static QString PlanSql(int testId);
    static QString RunSql(int testId, int runCaseId);
    static bool IsManual(const QVariant &autoTest);

private:
    void applyRunRules();

    TDM &m_dm;
    ClientDataSet m_rows;
    std::vector<int> m_shown;
    Mode m_mode = Mode::Plan;
    int m_testId = 0;
    int m_runCaseId = 0;
    bool m_lastOnly = true;
    bool m_manualOnly = true;
};
