#pragma once

#include "data/client_data_set.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

class TDM;

// The group editor without its window: a test_case_tree row (or a new one under a
// parent), its checks and its save together with the state event in one transaction.
// Groups carry no edit lock.
class GroupEditorModel
{
public:
    explicit GroupEditorModel(TDM &dm);

    // For a new group id is the parent group (0 = top level). A new group without the
    // plan-editing right raises an error; an existing one opens read-only.
    void Open(bool isNew, int id);

    int groupId() const { return m_groupId; }
    int parentId() const { return m_parentId; }
    bool isNew() const { return m_groupId == 0; }
    bool isReadOnly() const { return m_readOnly; }
    // The name is edited as rich text (name_rtf) instead of the plain name.
    bool useRtfNames() const { return m_useRtfNames; }

    const ClientDataSet &record() const { return m_record; }
    QVariant value(const QString &column) const { return m_record.FieldValue(column); }
    void setValue(const QString &column, const QVariant &value);
    int stateAtOpening() const { return m_stateAtOpening; }
    int state() const { return m_record.FieldInt(QStringLiteral("test_case_state_id")); }

    QString reviewComment;

    bool RecordModified() const;

    enum class Field { Name, State };
    struct Failure
    {
        Field field;
        QString message;
    };
    // The plain name as typed (the rich-text name's plain text with rich names).
    std::optional<Failure> Validate(const QString &nameText) const;

    // Stores the trimmed name and saves the group with its state event in one
    // transaction; returns the group id. A read-only group is not saved. A failure
    // rolls back, leaves the editor as it was and is passed on.
    int Save(const QString &nameText);

private:
    TDM &m_dm;
    ClientDataSet m_record;
    QVariantList m_saved;
    int m_groupId = 0;
    int m_parentId = 0;
    int m_stateAtOpening = 0;
    bool m_readOnly = false;
    bool m_useRtfNames = false;
};
