#pragma once

#include "data/client_data_set.h"

#include <QString>

class TDM;

// Where a test or a step was run: one row per run of it, with the run's state, time
// and comment, the step's result (steps only) and the package of the run.
class RunHistory
{
public:
    enum class Kind { Test, Step };

    static QString Sql(Kind kind, int id);
    void Load(TDM &dm, Kind kind, int id);

    Kind kind() const { return m_kind; }
    const ClientDataSet &rows() const { return m_rows; }
    // The package names in the order they first appear.
    QStringList Packages() const;

private:
    Kind m_kind = Kind::Test;
    ClientDataSet m_rows;
};
