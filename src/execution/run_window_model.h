#pragma once

#include "data/client_data_set.h"

#include <functional>

class TDM;

// The data of the run window: the run record (comment and end), its header with
// the package, and the package's run cases with the state each test had when it
// was last run before.
class RunWindowModel
{
public:
    RunWindowModel(TDM &dm, int runId);

    int runId() const { return m_runId; }
    void Load();
    void LoadCases();

    ClientDataSet &record() { return m_record; }
    const ClientDataSet &header() const { return m_header; }
    ClientDataSet &cases() { return m_cases; }

    // Sets end_run in the record (not yet saved) the first time every listed case
    // is finished; a run without cases is finished at once. True when it set it.
    bool CheckCompletion();
    // The error for a case whose test was archived after the run started.
    void CheckRunnable(int row) const;
    int RunCaseOf(int row) const;

    // Opens a runner for every "NEW" case in list order; stops at the first case
    // that already has one open, and with an error at an archived test (the
    // runners opened before it stay open).
    void RunAllNew(const std::function<bool(int runCaseId)> &isOpen, const std::function<void(int runCaseId)> &open);

    // Writes the comment and end_run through the change log.
    void Save();

    static bool IsFinishedState(const QVariant &state);

private:
    TDM &m_dm;
    int m_runId;
    ClientDataSet m_record;
    ClientDataSet m_header;
    ClientDataSet m_cases;
};
