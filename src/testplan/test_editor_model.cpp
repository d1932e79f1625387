/*
 * Holds one test record while an editor shows it. Open reads or creates the row, takes the edit
 * lock when it is free, and chooses between editing, review and read-only. setValue changes
 * fields, RecordModified compares them with the snapshot that remember takes, Validate checks the
 * state permission and the required name, and Save posts the row with its state event in one
 * transaction. m_holdsLock ties Open, Save and Close together: only a model that set the lock
 * clears it, and Close does nothing after its first clearing call.
 */
#include "testplan/test_editor_model.h"

#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "testplan/test_lock.h"

namespace {

const QString kTable = QStringLiteral("test_cases");
const QString kKey = QStringLiteral("test_case_id");

QString recordSql(int testId)
{
    return QStringLiteral("select * from test_cases where test_case_id = ") + QString::number(testId);
}

} // namespace

TestEditorModel::TestEditorModel(TDM &dm) : m_dm(dm) {}

TestEditorModel::~TestEditorModel()
{
    // Close may query the database, and any exception is swallowed because a destructor must not
    // throw.
    try {
        Close();
    } catch (const std::exception &) {
        // A destructor cannot report; the lock is released at quit at the latest.
    }
}

void TestEditorModel::Open(bool isNew, int testId, int groupId)
{
    m_canEdit = m_dm.CanEditPlan();
    // Without plan rights a new test cannot be created, while an existing one opens for review
    // only.
    if (isNew && !m_canEdit)
        TDU::RaiseProgramError(QStringLiteral("У Вас нет полномочий на добавление записи"));
    m_testId = isNew ? 0 : testId;
    m_groupId = groupId;

    if (!isNew) {
        const TestLock::State other = TestLock::Read(m_dm, m_testId);
        // Another user's lock is removed only after two confirmations; otherwise it stays and the
        // test opens read-only below.
        if (other.locked
            && TDU::AskYesNo(QStringLiteral("Выбранная Вами запись заблокирована ") + other.user
                             + QStringLiteral(" для редактирования. Снять блокировку?"))
            && TDU::AskYesNo(QStringLiteral("При снятии блокировки другой пользователь не сможет сохранить изменения. Продолжать?")))
            TestLock::SetTestLock(m_dm, m_testId, QStringLiteral("N"));
    }

    m_reviewOnly = !m_canEdit;
    if (!isNew) {
        // The lock is read again, after any removal above, and taken only when it is free.
        const TestLock::State now = TestLock::Read(m_dm, m_testId);
        if (!now.locked) {
            TestLock::SetTestLock(m_dm, m_testId, QStringLiteral("Y"));
            m_holdsLock = true;
        } else {
            // Someone else holds the lock, so setValue and Save do nothing and Caption names that
            // user.
            m_readOnly = true;
            m_reviewOnly = true;
            m_lockedUser = now.user;
        }
    }

    try {
        if (isNew) {
            // A query with a false condition returns an empty set with the table's columns, to
            // which the new row is appended.
            m_dm.LoadDataSet(m_record, QStringLiteral("select * from test_cases where 1 = 2"));
            m_record.appendRow();
            m_record.SetFieldValue(QStringLiteral("test_case_tree_id"), groupId);
            m_record.SetFieldValue(QStringLiteral("test_case_state_id"),
                                   m_dm.GetOneValue(QStringLiteral("select test_case_state_id from test_case_states where is_default = 'Y' ")));
        } else {
            load();
        }
        if (!m_readOnly && m_record.FieldIsNull(QStringLiteral("is_template")))
            m_record.SetFieldValue(QStringLiteral("is_template"), QStringLiteral("N"));
    } catch (...) {
        // Releases a lock taken above before the error continues, so a failed open leaves no lock
        // of its own behind.
        Close();
        throw;
    }
    // The state at opening is the base for Validate's permission check and for the state event
    // that Save writes.
    m_stateAtOpening = state();
    remember();
}

void TestEditorModel::load()
{
    m_dm.LoadDataSet(m_record, recordSql(m_testId));
    if (m_record.isEmpty())
        throw TVelmoraException(QStringLiteral("Не нашел строго одну запись"));
}

void TestEditorModel::remember()
{
    m_saved = RecordToVarArray(m_record);
}

QString TestEditorModel::Caption() const
{
    if (isNew())
        return QStringLiteral("Добавление нового теста");
    const QString idName = QString::number(m_testId) + QLatin1Char(' ') + m_record.FieldText(QStringLiteral("name"));
    if (m_readOnly)
        return QStringLiteral("Тест ") + idName + QStringLiteral(". [Только просмотр]") + QStringLiteral(" Заблокировал(а) ")
            + m_lockedUser;
    return (m_canEdit ? QStringLiteral("Редактирование теста ") : QStringLiteral("Согласование теста ")) + idName;
}

void TestEditorModel::setValue(const QString &column, const QVariant &value)
{
    if (m_readOnly)
        return;
    SetFieldIfChanged(m_record, column, value);
}

bool TestEditorModel::RecordModified() const
{
    if (!reviewComment.trimmed().isEmpty())
        return true;
    // A non-blank review comment alone counts as a modification, so it can be saved without other
    // changes.
    return RecordToVarArray(m_record) != m_saved;
}

std::optional<TestEditorModel::Failure> TestEditorModel::Validate() const
{
    // Only a changed state needs the permission check, and it is tested before the name, so a
    // state failure is reported first.
    if (state() != m_stateAtOpening && !m_dm.CanChangeTestState(m_dm.DefaultTestPermObject(), m_stateAtOpening, state()))
        return Failure{Field::State, QStringLiteral("У Вас нет полномочий для установки нового состояния")};
    if (m_record.FieldText(QStringLiteral("name")).trimmed().isEmpty())
        return Failure{Field::Name, QStringLiteral("Необходимо заполнить обязательное поле!")};
    return std::nullopt;
}

void TestEditorModel::Save()
{
    if (m_readOnly)
        return;
    // Kept so that a failed save leaves the editor exactly as it was.
    const ClientDataSet before = m_record;
    const bool wasNew = isNew();
    if (wasNew) {
        m_record.SetFieldValue(QStringLiteral("coverage_sort"), QStringLiteral("M"));
        // The new row's version is raised by one from its current value.
        m_record.SetFieldValue(QStringLiteral("version"), m_record.FieldInt(QStringLiteral("version")) + 1);
        m_record.SetFieldValue(QStringLiteral("is_archive"), QStringLiteral("N"));
    }
    const bool own = !m_dm.InTransaction();
    if (own)
        m_dm.BeginTransaction();
    int newId = m_testId;
    try {
        if (wasNew) {
            m_dm.PostWithLog(m_record, QStringLiteral("select * from test_cases where 1 = 2"), false, kKey, kTable);
            // The id from LastIdentity is used for the state and log events and becomes m_testId
            // after the commit.
            newId = m_dm.LastIdentity();
            m_dm.WriteStateEvent(false, newId, m_stateAtOpening, state(), reviewComment);
            m_dm.WriteLogEvent(kTable, newId, QStringLiteral("I"));
        } else {
            m_dm.WriteStateEvent(false, m_testId, m_stateAtOpening, state(), reviewComment);
            m_dm.PostWithLog(m_record, recordSql(m_testId), false, kKey, kTable);
        }
        if (own)
            m_dm.CommitTransaction();
    } catch (...) {
        if (own)
            m_dm.RollbackTransaction();
        m_record = before;
        throw;
    }
    // What was saved is the new starting point: a second save must not repeat the
    // state event or the comment.
    m_stateAtOpening = state();
    reviewComment.clear();
    if (wasNew) {
        m_testId = newId;
        // A new test is locked once it exists and is reloaded, so m_record holds the stored row
        // with its id.
        TestLock::SetTestLock(m_dm, m_testId, QStringLiteral("Y"));
        m_holdsLock = true;
        load();
    }
    // Taking the snapshot last makes the saved row the new baseline for RecordModified.
    remember();
}

void TestEditorModel::Close()
{
    if (!m_holdsLock)
        return;
    // The flag is cleared before the call, so a failing unlock is not retried by a later Close or
    // by the destructor.
    m_holdsLock = false;
    TestLock::SetTestLock(m_dm, m_testId, QStringLiteral("N"));
}

int TestEditorModel::AttachmentCount() const
{
    if (isNew())
        return 0;
    // Attachments of a test are those whose external_id is the test id and whose external_type is
    // C.
    return m_dm.GetOneValueFmt(QStringLiteral("select count(*) from attachments where external_id = %d and external_type = '%s' "),
                               m_testId, QStringLiteral("C"))
        .toInt();
}

QString TestEditorModel::HistorySql(int testId)
{
    // Joins the change log of the test row with that of every step belonging to the test, each
    // matched by table name and key.
    return Fmt(QStringLiteral("select e.*, d.* from log_events e, log_event_dtl d  where e.log_event_id = d.log_event_id    and e.table_name = '%s' and e.table_key = %d "),
               QStringLiteral("test_cases"), testId)
        + QStringLiteral(" UNION ALL ")
        + Fmt(QStringLiteral("select e.*, d.* from log_events e, log_event_dtl d, test_steps st  where e.log_event_id = d.log_event_id    and e.table_name = '%s' and e.table_key = st.test_step_id    and st.test_case_id = %d "),
              QStringLiteral("test_steps"), testId);
}
