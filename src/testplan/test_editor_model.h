#pragma once

#include "data/client_data_set.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

class TDM;

// The test editor without its window: opening a test with its edit lock (and the
// two questions that break another user's lock), the read-only and review-only
// cases, the checks and the save of the test with its state event in one
// transaction, and the release of the lock.
class TestEditorModel
{
public:
    explicit TestEditorModel(TDM &dm);
    // Releases a lock still held (a window destroyed without being closed).
    ~TestEditorModel();
    TestEditorModel(const TestEditorModel &) = delete;
    TestEditorModel &operator=(const TestEditorModel &) = delete;

    // testId 0 with isNew starts a new test in the group. A new test without the
    // plan-editing right raises an error.
    void Open(bool isNew, int testId, int groupId);

    int testId() const { return m_testId; }
    int groupId() const { return m_groupId; }
    bool isNew() const { return m_testId == 0; }
    // The plan-editing right: without it number and name stay read-only.
    bool canEditPlan() const { return m_canEdit; }
    // Only the state and the review comment may change (no right, or no lock).
    bool isReviewOnly() const { return m_reviewOnly; }
    // Another user's lock was kept: nothing is saved.
    bool isReadOnly() const { return m_readOnly; }
    bool holdsLock() const { return m_holdsLock; }
    QString lockedUser() const { return m_lockedUser; }
    QString Caption() const;

    const ClientDataSet &record() const { return m_record; }
    QVariant value(const QString &column) const { return m_record.FieldValue(column); }
    // Ignored for a read-only record; a value equal to the current one changes nothing.
    void setValue(const QString &column, const QVariant &value);
    int stateAtOpening() const { return m_stateAtOpening; }
    int state() const { return m_record.FieldInt(QStringLiteral("test_case_state_id")); }

    // The comment for review typed for this save; empty at opening.
    QString reviewComment;

    bool isTemplate() const { return m_record.FieldText(QStringLiteral("is_template")) == QLatin1String("Y"); }
    void SetTemplate(bool on) { setValue(QStringLiteral("is_template"), on ? QStringLiteral("Y") : QStringLiteral("N")); }

    // Whether a column or the review comment changed since the test was opened (or last saved).
    bool RecordModified() const;

    enum class Field { State, Name };
    struct Failure
    {
        Field field;
        QString message;
    };
    // The checks of a save: a state the user may not set, an empty name.
    std::optional<Failure> Validate() const;

    // Saves the test (nothing for a read-only record): for an existing test the state
    // event and the logged update, for a new one the insert, its state event and its
    // insert log entry, all in one transaction. A failure rolls everything back, leaves
    // the editor as it was and is passed on. A new test becomes an existing one, edited
    // in place and locked from then on.
    void Save();

    // Clears the lock this editor holds (closing the editor).
    void Close();

    int AttachmentCount() const;

    // The logged changes of the test and of its steps.
    static QString HistorySql(int testId);

private:
    void load();
    void remember();

    TDM &m_dm;
    ClientDataSet m_record;
    QVariantList m_saved; // the record's values when opened or last saved
    int m_testId = 0;
    int m_groupId = 0;
    int m_stateAtOpening = 0;
    bool m_canEdit = false;
    bool m_reviewOnly = false;
    bool m_readOnly = false;
    bool m_holdsLock = false;
    QString m_lockedUser;
};
