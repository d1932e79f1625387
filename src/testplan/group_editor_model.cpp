/*
 * Opens, checks and saves one test_case_tree group. Open loads either an empty row under a parent
 * or the existing row, then records the state at opening and a snapshot of all field values.
 * setValue edits the row unless it is read-only, and RecordModified compares the row with the
 * snapshot. Validate checks the name, the state and the transition right. Save writes the row and
 * a state event in a transaction, then renews the snapshot and the opening state.
 */
#include "testplan/group_editor_model.h"

#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

namespace {

const QString kTable = QStringLiteral("test_case_tree");
const QString kKey = QStringLiteral("test_case_tree_id");

QString recordSql(int id)
{
    return QStringLiteral("select * from test_case_tree where test_case_tree_id = ") + QString::number(id);
}

} // namespace

GroupEditorModel::GroupEditorModel(TDM &dm) : m_dm(dm) {}

void GroupEditorModel::Open(bool isNew, int id)
{
    const bool canEdit = m_dm.CanEditPlan();
    // A new group is refused without the plan-editing right; an existing group only becomes
    // read-only.
    if (isNew && !canEdit)
        TDU::RaiseProgramError(QStringLiteral("У Вас нет полномочий на добавление записи"));
    m_readOnly = !canEdit;
    if (isNew) {
        m_groupId = 0;
        m_parentId = id;
        // The "1 = 2" condition returns no rows but all of the table's columns, giving an empty
        // set to which the new row is appended.
        m_dm.LoadDataSet(m_record, QStringLiteral("select * from test_case_tree where 1 = 2"));
        m_record.appendRow();
        // Parent 0 is stored as Null, which makes a top-level group.
        m_record.SetFieldValue(QStringLiteral("parent_tree_id"), id != 0 ? QVariant(id) : QVariant());
        m_record.SetFieldValue(QStringLiteral("is_archive"), QStringLiteral("N"));
        // Several default states, or none: the user chooses.
        QVariant state;
        // The state is set only when TryGetOneValue succeeds. Otherwise it stays unset, and
        // Validate then asks the user to choose one.
        if (m_dm.TryGetOneValue(QStringLiteral("select test_case_state_id from test_case_states where is_folder_default = 'Y' "),
                                state))
            m_record.SetFieldValue(QStringLiteral("test_case_state_id"), state);
    } else {
        m_groupId = id;
        m_dm.LoadDataSet(m_record, recordSql(id));
        // An id that returns no row throws before any state is taken.
        if (m_record.isEmpty())
            throw TVelmoraException(QStringLiteral("Не нашел строго одну запись"));
        m_parentId = m_record.FieldInt(QStringLiteral("parent_tree_id"));
    }
    m_useRtfNames = m_dm.UseRtfNames();
    // The opening state and the snapshot are taken after the defaults are set. A new group with
    // untouched defaults therefore counts as unmodified unless a review comment is typed.
    m_stateAtOpening = state();
    m_saved = RecordToVarArray(m_record);
}

void GroupEditorModel::setValue(const QString &column, const QVariant &value)
{
    if (m_readOnly)
        return;
    SetFieldIfChanged(m_record, column, value);
}

bool GroupEditorModel::RecordModified() const
{
    // A non-empty review comment alone counts as a change, since Save writes it with the state
    // event.
    if (!reviewComment.trimmed().isEmpty())
        return true;
    return RecordToVarArray(m_record) != m_saved;
}

std::optional<GroupEditorModel::Failure> GroupEditorModel::Validate(const QString &nameText) const
{
    if (nameText.trimmed().isEmpty())
        return Failure{Field::Name, QStringLiteral("Необходимо заполнить наименование группы")};
    if (state() == 0)
        return Failure{Field::State, QStringLiteral("Необходимо указать состояние")};
    // The state of a group follows the same transition rights as that of a test (and
    // as a state change from the tree): the editor is no way around them.
    if (state() != m_stateAtOpening && m_stateAtOpening != 0
        && !m_dm.CanChangeTestState(m_dm.DefaultTestPermObject(), m_stateAtOpening, state()))
        return Failure{Field::State, QStringLiteral("У Вас нет полномочий для установки нового состояния")};
    return std::nullopt;
}

int GroupEditorModel::Save(const QString &nameText)
{
    if (m_readOnly)
        return m_groupId;
    // The copy lets a failed save restore the row, including the name set just below.
    const ClientDataSet before = m_record;
    setValue(QStringLiteral("name"), nameText.trimmed());
    // When a transaction is already open, the save joins it and leaves the commit or rollback to
    // the caller.
    const bool own = !m_dm.InTransaction();
    if (own)
        m_dm.BeginTransaction();
    int id = m_groupId;
    try {
        // A new row is posted first, so that LastIdentity supplies the id the state event needs.
        // For an existing group the event is written first and the row after.
        if (isNew()) {
            m_dm.PostWithLog(m_record, QStringLiteral("select * from test_case_tree where 1 = 2"), false, kKey, kTable);
            id = m_dm.LastIdentity();
            m_dm.WriteStateEvent(true, id, m_stateAtOpening, state(), reviewComment);
        } else {
            m_dm.WriteStateEvent(true, id, m_stateAtOpening, state(), reviewComment);
            m_dm.PostWithLog(m_record, recordSql(id), false, kKey, kTable);
        }
        if (own)
            m_dm.CommitTransaction();
    } catch (...) {
        if (own)
            m_dm.RollbackTransaction();
        // The row goes back to how it was and the error is passed on. m_groupId is still
        // unchanged, so a new group that failed is inserted again on the next Save.
        m_record = before;
        throw;
    }
    m_groupId = id;
    // From here on, transition checks start from the state just saved.
    m_stateAtOpening = state();
    reviewComment.clear();
    m_saved = RecordToVarArray(m_record);
    return id;
}
