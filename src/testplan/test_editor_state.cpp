/*
 * Changes the state of one test or group and looks up state ids by name. ChangeTestState reads the
 * row, asks the data module whether any of the user's roles may move it from its current state to
 * the new one, then writes the state event and posts the logged row change together.
 */
#include "testplan/test_editor_state.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"

namespace TestState {

bool ChangeTestState(TDM &dm, int objectId, int newStateId, bool isGroup, bool silent)
{
    const QString table = isGroup ? QStringLiteral("test_case_tree") : QStringLiteral("test_cases");
    const QString key = isGroup ? QStringLiteral("test_case_tree_id") : QStringLiteral("test_case_id");
    // Example: isGroup false and objectId 42 give "select * from test_cases where test_case_id =
    // 42"; the same text is handed to PostWithLog with the key and table.
    const QString sql = QStringLiteral("select * from %1 where %2 = %3").arg(table, key).arg(objectId);
    ClientDataSet record;
    dm.LoadDataSet(record, sql);
    // A missing row returns false without an error, even when silent is false.
    if (record.isEmpty())
        return false;
    const int oldStateId = record.FieldInt(QStringLiteral("test_case_state_id"));
    // The right is checked against the state read from the row, so the caller cannot pass a stale
    // old state.
    if (!dm.CanChangeTestState(dm.DefaultTestPermObject(), oldStateId, newStateId)) {
        if (!silent)
            TDU::RaiseProgramError(QStringLiteral("У Вас нет полномочий на изменение состояния теста на выбранное."));
        return false;
    }
    record.SetFieldValue(QStringLiteral("test_case_state_id"), newStateId);
    // The event and the row change stand or fall together.
    const bool own = !dm.InTransaction();
    if (own)
        dm.BeginTransaction();
    try {
        dm.WriteStateEvent(isGroup, objectId, oldStateId, newStateId, QString());
        dm.PostWithLog(record, sql, false, key, table);
        if (own)
            dm.CommitTransaction();
    } catch (...) {
        if (own)
            dm.RollbackTransaction();
        // After rolling back its own transaction the error is rethrown; inside a caller's
        // transaction, rolling back is left to that caller.
        throw;
    }
    return true;
}

int StateIdByName(TDM &dm, const QString &name)
{
    // The name is quoted with QuoteSQL inside single quotes; the single value found is converted
    // with toInt.
    return dm.GetOneValueFmt(QStringLiteral("select test_case_state_id from test_case_states where name = '%s' "),
                             QuoteSQL(name))
        .toInt();
}

} // namespace TestState
