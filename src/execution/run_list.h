#pragma once

#include "data/client_data_set.h"

class TDM;

// The list of runs: every run with its package, newest first.
class RunList
{
public:
    explicit RunList(TDM &dm) : m_dm(dm) {}

    void Load(bool withoutDeleted);
    const ClientDataSet &runs() const { return m_runs; }
    ClientDataSet &runs() { return m_runs; }
    int RunOf(int row) const;
    // Marks the run deleted; its cases and results stay.
    void DeleteRun(int runId);

private:
    TDM &m_dm;
    ClientDataSet m_runs;
};
