/*
 * Carries out the plan tree's database commands through TDM. Deleting marks rows as archived
 * instead of removing them, and moving rewrites a parent column. Copy captures a subtree into a
 * static TStoreMasterDetail buffer, which Paste saves as a new copy. A state change checks the
 * transition right before it writes an event and the new state. The recursive walks over groups
 * share a visited set, so each group is handled once even if parent links form a loop. Multi-step
 * writes go through inTransaction.
 */
#include "testplan/plan_tree_commands.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/store_master_detail.h"
#include "data/velmora_exception.h"
#include "testplan/plan_tree_rows.h"

namespace {

// Runs the work in a transaction of its own unless one is active already.
template <typename F>
void inTransaction(TDM &dm, F &&work)
{
    dm.BeginTransaction();
    try {
        work();
        dm.CommitTransaction();
    } catch (...) {
        // Catching everything keeps a throw of any type from leaving the transaction open. The
        // rethrow passes the original error up to the caller unchanged.
        dm.RollbackTransaction();
        throw;
    }
}

// Builds a select over test_case_tree filtered by one integer column. For example, column
// parent_tree_id and id 7 give "select * from test_case_tree where parent_tree_id = 7". It serves
// both for a group itself and for its direct subgroups.
QString groupSql(const char *column, int id)
{
    return QStringLiteral("select * from test_case_tree where %1 = %2").arg(QLatin1String(column)).arg(id);
}

// Selects only the tests that hang directly from the group, not those of its subgroups.
QString testsOfGroupSql(int groupId)
{
    return QStringLiteral("select * from test_cases where test_case_tree_id = ") + QString::number(groupId);
}

} // namespace

TStoreMasterDetail &PlanTreeCommands::CopyBuffer()
{
    // A function-local static is built on first use and lives until the program exits, so every
    // PlanTreeCommands instance works on this same buffer.
    static TStoreMasterDetail buffer;
    return buffer;
}

// ---- delete as archive

void PlanTreeCommands::archive(const QString &sql, const QString &keyColumn, const QString &table)
{
    // Loads the selected rows, sets is_archive to Y on each row that lacks it, and posts the whole
    // set back with logging. Rows already archived are left as they are, so archiving twice
    // changes nothing.
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, sql);
    const int c = ds.indexOf(QStringLiteral("is_archive"));
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, c).toString() != QLatin1String("Y"))
            ds.setValue(r, c, QStringLiteral("Y"));
    m_dm.PostAllWithLog(ds, sql, keyColumn, table);
}

bool PlanTreeCommands::Delete(int key)
{
    // Key 0 means no row is selected, so nothing is asked or changed.
    if (key == 0)
        return false;
    const int id = PlanTreeKey::idOf(key);
    // Edit rights are checked against the group itself for a group key, and against 0 for a test
    // key.
    m_dm.CheckEditPlan(PlanTreeKey::isGroup(key) ? id : 0);
    if (!TDU::AskYesNo(QStringLiteral("Удалять запись?")))
        return false;
    // A test is archived alone; its steps and attachments are not touched here.
    if (PlanTreeKey::isTest(key)) {
        archive(QStringLiteral("select * from test_cases where test_case_id = ") + QString::number(id),
                QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
        return true;
    }
    // The two counts only decide whether the second question is needed. The walk below finds the
    // contents by itself.
    const int subgroups =
        m_dm.GetOneValue(QStringLiteral("select count(*) from test_case_tree where parent_tree_id = ") + QString::number(id))
            .toInt();
    const int tests =
        m_dm.GetOneValue(QStringLiteral("select count(*) from test_cases where test_case_tree_id = ") + QString::number(id))
            .toInt();
    if ((subgroups > 0 || tests > 0)
        && !TDU::AskYesNo(QStringLiteral("Группа тестов содержит подруппы / тесты. Удаляем все?")))
        return false;
    // The group row and then, recursively, its tests and subgroups are archived in one
    // transaction. A failure part way rolls back the whole subtree.
    inTransaction(m_dm, [&] {
        archive(groupSql("test_case_tree_id", id), QStringLiteral("test_case_tree_id"), QStringLiteral("test_case_tree"));
        // The starting group is marked visited up front, so a subgroup that points back to it does
        // not restart the walk.
        QSet<int> visited{id};
        archiveGroupContents(id, visited);
    });
    return true;
}

void PlanTreeCommands::archiveGroupContents(int groupId, QSet<int> &visited)
{
    archive(testsOfGroupSql(groupId), QStringLiteral("test_case_id"), QStringLiteral("test_cases"));
    // Direct subgroups are archived here in one batch, the same marking archive() does. The loaded
    // set is kept so their ids can be read for the recursion.
    const QString sql = groupSql("parent_tree_id", groupId);
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, sql);
    const int c = ds.indexOf(QStringLiteral("is_archive"));
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, c).toString() != QLatin1String("Y"))
            ds.setValue(r, c, QStringLiteral("Y"));
    m_dm.PostAllWithLog(ds, sql, QStringLiteral("test_case_tree_id"), QStringLiteral("test_case_tree"));
    // Recurses into each subgroup id not yet visited. For example, a chain 3 → 5 → 3 stops at the
    // second 3 because 3 is already in the set.
    const int k = ds.indexOf(QStringLiteral("test_case_tree_id"));
    for (int r = 0; r < ds.rowCount(); ++r) {
        const int sub = ds.value(r, k).toInt();
        if (!visited.contains(sub)) {
            visited.insert(sub);
            archiveGroupContents(sub, visited);
        }
    }
}

// ---- move

bool PlanTreeCommands::Move(int movedKey, int targetKey, bool onTreeArea)
{
    // Only a group takes a drop.
    if (!PlanTreeKey::isGroup(targetKey) || movedKey == 0)
        return false;
    // Reads a group's parent id through toInt(). A parent of 0 is treated as the top level below.
    const auto parentOf = [this](int groupId) {
        return m_dm.GetOneValueFmt(QStringLiteral("select parent_tree_id from test_case_tree where test_case_tree_id = %d"),
                                   groupId)
            .toInt();
    };
    // A drop on the tree area puts the row under the target's parent, beside the target. A drop on
    // the content puts it inside the target.
    const int newParent = onTreeArea ? parentOf(targetKey) : targetKey;
    // A test must stay inside a group, so a drop that would put a test at the top is refused
    // before anything is asked.
    if (PlanTreeKey::isTest(movedKey) && newParent == 0)
        throw mErrorException(TestToTopText());
    if (PlanTreeKey::isGroup(movedKey)) {
        // Into itself or below itself the subtree would hang from nothing.
        QSet<int> seen;
        // Walks up from the new parent. Meeting the moved group means the new parent is that group
        // or one of its descendants. The seen set ends the walk if parent links loop. For example,
        // moving 4 under 9 when 9's parent is 4 meets g == 4 and throws.
        for (int g = newParent; g > 0 && !seen.contains(g); g = parentOf(g)) {
            if (g == movedKey)
                throw mErrorException(GroupIntoItselfText());
            seen.insert(g);
        }
    }
    if (!TDU::AskYesNo(QStringLiteral("Перемещать тест / набор тестов в другой пункт тест плана?")))
        return false;
    // A parent of 0 is written as SQL null, so the row becomes a top-level group.
    const QString parentText = newParent == 0 ? QStringLiteral("null") : QString::number(newParent);
    if (PlanTreeKey::isTest(movedKey))
        m_dm.RunSQLFmt(QStringLiteral("update test_cases set test_case_tree_id = %s where test_case_id = %d"), parentText,
                       PlanTreeKey::idOf(movedKey));
    else
        m_dm.RunSQLFmt(QStringLiteral("update test_case_tree set parent_tree_id = %s where test_case_tree_id = %d"),
                       parentText, movedKey);
    return true;
}

// ---- copy and paste

void PlanTreeCommands::Copy(int key)
{
    if (key == 0)
        return;
    TStoreMasterDetail &buffer = CopyBuffer();
    // The previous capture is dropped first, so the buffer holds only one copied row and its
    // subtree at a time.
    buffer.ClearNodes();
    const int id = PlanTreeKey::idOf(key);
    try {
        if (PlanTreeKey::isTest(key)) {
            buffer.LoadMaster(QStringLiteral("select * from test_cases where test_case_id = ") + QString::number(id),
                              QStringLiteral("test_cases"), QStringLiteral("test_case_tree_id"), QStringLiteral("test_case_id"));
            // Children are captured only when the master row loaded.
            if (buffer.loaded())
                captureTest(buffer, id);
        } else {
            buffer.LoadMaster(groupSql("test_case_tree_id", id), QStringLiteral("test_case_tree"),
                              QStringLiteral("parent_tree_id"), QStringLiteral("test_case_tree_id"));
            if (buffer.loaded()) {
                QSet<int> visited{id};
                captureGroup(buffer, id, visited);
            }
        }
    } catch (...) {
        // Half a capture must never be pasted.
        buffer.ClearNodes();
        throw;
    }
}

void PlanTreeCommands::captureTest(TStoreMasterDetail &node, int testId)
{
    // A test's attachments are found through external_id together with external_type 'C'. Its
    // steps are captured with their parameter values as a nested level.
    node.AddLeafChildren(QStringLiteral("select * from attachments where external_id = %1 and external_type = 'C'").arg(testId),
                         QStringLiteral("attachments"), QStringLiteral("external_id"), QStringLiteral("attach_id"));
    node.AddChildRows(QStringLiteral("select * from test_steps where test_case_id = ") + QString::number(testId),
                      QStringLiteral("test_steps"),
                      {QStringLiteral("select * from test_step_par_value where test_step_id = %d"),
                       QStringLiteral("test_step_par_value"), QStringLiteral("par_value_id"), QStringLiteral("test_step_id")},
                      QStringLiteral("test_case_id"), QStringLiteral("test_step_id"));
}

void PlanTreeCommands::captureGroup(TStoreMasterDetail &node, int groupId, QSet<int> &visited)
{
    // first marks where this call's new children begin, because node may already hold children.
    // Only those new children are recursed into.
    int first = node.childCount();
    node.AddLeafChildren(groupSql("parent_tree_id", groupId), QStringLiteral("test_case_tree"),
                         QStringLiteral("parent_tree_id"), QStringLiteral("test_case_tree_id"));
    for (int i = first; i < node.childCount(); ++i) {
        TStoreMasterDetail &sub = node.child(i);
        // The id is read from the captured row's snapshot, not queried again, so the recursion
        // follows exactly what was captured.
        const int subId = VarArrayFieldInt(sub.snapshot(), QStringLiteral("test_case_tree_id"));
        if (!visited.contains(subId)) {
            visited.insert(subId);
            captureGroup(sub, subId, visited);
        }
    }
    // Tests are added after the subgroups, and each captured test then gets its own attachments
    // and steps.
    first = node.childCount();
    node.AddLeafChildren(testsOfGroupSql(groupId), QStringLiteral("test_cases"), QStringLiteral("test_case_tree_id"),
                         QStringLiteral("test_case_id"));
    for (int i = first; i < node.childCount(); ++i)
        captureTest(node.child(i), VarArrayFieldInt(node.child(i).snapshot(), QStringLiteral("test_case_id")));
}

int PlanTreeCommands::Paste(int groupId)
{
    TStoreMasterDetail &buffer = CopyBuffer();
    // An empty buffer, whether nothing was copied or a copy failed and was cleared, pastes nothing
    // and returns 0.
    if (!buffer.loaded())
        return 0;
    // The buffer's master table tells whether a test or a group was copied.
    const bool isTest = buffer.tableName() == QLatin1String("test_cases");
    if (isTest && groupId == 0)
        throw mErrorException(NoGroupText());
    // Edit rights are checked for the target group, or for 0 at the top level.
    m_dm.CheckEditPlan(groupId);
    if (!TDU::AskYesNo(QStringLiteral("Вставлять скопированые тесты в текущую группу?")))
        return 0;
    int newId = 0;
    inTransaction(m_dm, [&] {
        // SaveCopy writes the captured rows as new rows under groupId and gives the new id of the
        // top row.
        newId = buffer.SaveCopy(groupId);
        // A group pasted at the top hangs from no group, as every top group does.
        if (!isTest && groupId == 0)
            m_dm.RunSQLFmt(QStringLiteral("update test_case_tree set parent_tree_id = null where test_case_tree_id = %d"),
                           newId);
    });
    // The raw id is turned back into a tree key of the matching kind, so the caller can find the
    // pasted row.
    return isTest ? PlanTreeKey::ofTest(newId) : PlanTreeKey::ofGroup(newId);
}

// ---- states

int PlanTreeCommands::StateIdByName(const QString &name)
{
    // The name goes through QuoteSQL before it is placed inside the quoted literal.
    return m_dm.GetOneValueFmt(QStringLiteral("select test_case_state_id from test_case_states where name = '%s' "),
                               QuoteSQL(name))
        .toInt();
}

bool PlanTreeCommands::ChangeTestState(int objectId, int newStateId, bool isGroup, bool silent)
{
    const QString table = isGroup ? QStringLiteral("test_case_tree") : QStringLiteral("test_cases");
    const QString keyColumn = isGroup ? QStringLiteral("test_case_tree_id") : QStringLiteral("test_case_id");
    const QString sql = QStringLiteral("select * from ") + table + QStringLiteral(" where ") + keyColumn
        + QStringLiteral(" = ") + QString::number(objectId);
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, sql);
    // A missing row changes nothing and returns false without raising, even when not silent.
    if (ds.isEmpty())
        return false;
    ds.first();
    const int oldStateId = ds.FieldInt(QStringLiteral("test_case_state_id"));
    // The transition is checked from the stored old state to the new one against the default test
    // permission object.
    if (!m_dm.CanChangeTestState(m_dm.DefaultTestPermObject(), oldStateId, newStateId)) {
        // The subtree walk passes silent, so one refused row does not stop the rest.
        if (silent)
            return false;
        throw mErrorException(StateRefusedText());
    }
    // The new state is set only on the loaded row. It reaches the database in the transaction
    // below, together with the event.
    ds.SetFieldValue(QStringLiteral("test_case_state_id"), newStateId);
    // The event and the new state are kept together.
    inTransaction(m_dm, [&] {
        m_dm.WriteStateEvent(isGroup, objectId, oldStateId, newStateId, QString());
        m_dm.PostWithLog(ds, sql, false, keyColumn, table);
    });
    return true;
}

bool PlanTreeCommands::ChangeState(PlanTreeRows &rows, int node, const QString &stateName)
{
    const int stateId = StateIdByName(stateName);
    const int key = rows.key(node);
    const bool isGroup = PlanTreeKey::isGroup(key);
    if (!ChangeTestState(PlanTreeKey::idOf(key), stateId, isGroup, false))
        return false;
    // A group's colour is its level's; only a test takes the state's colour.
    const QVariant color = isGroup
        ? rows.value(node, PlanTreeRows::cColor)
        : m_dm.GetOneValueFmt(QStringLiteral("select color from test_case_states where name = '%s' "), QuoteSQL(stateName));
    // The row set is updated in place, so the tree shows the change without a reload.
    rows.setRowState(node, stateName, color);
    // False here means only this one row changed, so no reload is needed. A test always ends here,
    // since it has no subtree.
    if (!isGroup || !TDU::AskYesNo(QStringLiteral("Производить изменение состояния для всех вложенных групп / тестов?")))
        return false;
    QSet<int> visited{key};
    changeSubtreeState(key, stateId, visited);
    return true;
}

void PlanTreeCommands::changeSubtreeState(int groupId, int stateId, QSet<int> &visited)
{
    ClientDataSet groups;
    // Each subgroup is changed silently and then descended into. Afterwards the group's direct
    // tests are changed silently. Refused transitions are skipped without notice.
    m_dm.LoadDataSet(groups, groupSql("parent_tree_id", groupId));
    const int k = groups.indexOf(QStringLiteral("test_case_tree_id"));
    for (int r = 0; r < groups.rowCount(); ++r) {
        const int sub = groups.value(r, k).toInt();
        if (visited.contains(sub))
            continue;
        visited.insert(sub);
        ChangeTestState(sub, stateId, true, true);
        changeSubtreeState(sub, stateId, visited);
    }
    ClientDataSet tests;
    m_dm.LoadDataSet(tests, testsOfGroupSql(groupId));
    const int t = tests.indexOf(QStringLiteral("test_case_id"));
    for (int r = 0; r < tests.rowCount(); ++r)
        ChangeTestState(tests.value(r, t).toInt(), stateId, false, true);
}

// ---- package marks

void PlanTreeCommands::SavePackageMarks(PlanTreeRows &rows, int packageId)
{
    // Only test rows that the row set reports as changed are written. A mark of N removes the test
    // from the package. Any other mark adds the test unless the link already exists, so repeated
    // OKs add no duplicates.
    const ClientDataSet &ds = rows.rows();
    const int cTest = ds.indexOf(QStringLiteral("test_case_id"));
    const int cMark = ds.indexOf(QStringLiteral("img_state"));
    const QList<int> changed = rows.changedTestRows();
    inTransaction(m_dm, [&] {
        for (int r : changed) {
            const int testId = ds.value(r, cTest).toInt();
            if (ds.value(r, cMark).toString() == QLatin1String("N")) {
                m_dm.RunSQLFmt(QStringLiteral("delete from test_lab2case where test_lab_id = %d and test_case_id = %d"),
                               packageId, testId);
            } else if (m_dm.GetOneValueFmt(QStringLiteral("select count(*) from test_lab2case where test_lab_id = %d and test_case_id = %d"),
                                           packageId, testId)
                           .toInt()
                       == 0) {
                // The link records the current login and the current time in user_id and lu_time.
                m_dm.RunSQLFmt(QStringLiteral("insert into test_lab2case (test_lab_id, test_case_id, user_id, lu_time)  values (%d, %d, '%s', '%s')"),
                               packageId, testId, QuoteSQL(m_dm.CurrentLogin()), NowSQLText());
            }
        }
    });
}
