#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

class ClientDataSet;
class TDM;

// Rebuilds the test plan as it stood at a past moment from the change log: every logged column
// change after the moment is undone in the loaded rows (newest first), and rows that came into
// being after it are dropped. Only the in-memory row sets change; nothing goes to the database.
class PlanRollback
{
public:
    // The change details after a moment: "table_name", "table_key", "log_event_id",
    // "field_name", "old_value", read newest change first.
    struct Details
    {
        const ClientDataSet *set = nullptr;
        std::vector<int> newestFirst;
        explicit Details(const ClientDataSet &details);
    };

    std::function<void(const QString &)> showInfo;

    // Loads the details written after the moment and rolls back groups, tests and steps.
    void RollBackToMoment(TDM &dm, ClientDataSet &groups, ClientDataSet &tests, ClientDataSet &steps,
                          const QDateTime &moment);
    void RollBackTable(ClientDataSet &rows, const QString &tableName, const QString &keyColumn,
                       const Details &details, const QDateTime &moment);

    // Details naming a column the row set lacks (a log from another program version): skipped.
    int skippedDetails() const { return m_skipped; }

    static QString detailsSql(const QDateTime &moment);
    // A stored date-time (a QDateTime or its "YYYY-MM-DD HH:NN:SS[.ZZZ]" text).
    static QDateTime toDateTime(const QVariant &value);

private:
    int m_skipped = 0;
};
