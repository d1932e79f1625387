#pragma once

#include "bugs/bug_notes.h"
#include "data/client_data_set.h"

#include <QList>
#include <QString>
#include <QVariant>

class TDM;

// The bug editor without any widget: one bug (or a new one with its defaults),
// which fields the current user may change, the checks of OK and the save of
// everything in one transaction.
class BugEditorModel
{
public:
    explicit BugEditorModel(TDM &dm);

    // bugId -1 starts a new bug in the folder; testStepId 0 means none.
    void Load(int folderId, int bugId, int testStepId);

    int bugId() const { return m_bugId; }
    int folderId() const { return m_folderId; }
    int testStepId() const { return m_testStepId; }
    bool isNew() const { return m_bugId == -1; }

    // The bug with its newest event (the columns of q_bugs_list_all and the names).
    const ClientDataSet &record() const { return m_record; }
    QVariant value(const QString &column) const { return m_record.FieldValue(column); }
    void setValue(const QString &column, const QVariant &value) { m_record.SetFieldValue(column, value); }
    bool recordChanged() const { return m_record.hasChanges() || m_duplicateChanged; }

    // The duplicated bug's number as typed.
    QString duplicateText() const { return m_duplicateText; }
    void setDuplicateText(const QString &text);

    // The first descriptions, typed only for a new bug.
    QString description;
    QString descriptionEng;

    struct Editable
    {
        bool priorityTest = true;
        bool testerId = true;
        bool priorityDev = true;
        bool developerId = true;
        bool category = true;
        bool descriptions = true;
    };
    // Status and external number are never editable; the version always is.
    Editable editable() const;

    enum class Field { Caption, PriorityTest, Severity };
    struct Failure
    {
        Field field;
        QString message;
    };
    // An empty short description takes the first 128 characters of the stored
    // description or, when that is empty, of the typed one.
    void FillDefaultCaption();
    // Every failing check, in the order the user is told about them.
    QList<Failure> Validate() const;
    bool NeedsSave() const { return recordChanged() || m_notes.changed(); }

    // Writes the bug, its first event (new bug), the links of its attachments, the
    // pending screenshots and the new notes in one transaction. On any failure
    // nothing is kept, the editor is as before and the error is thrown on; a
    // duplicate number that is not a whole number is refused before anything is sent.
    void SaveBug();
    // Gives every pending screenshot row the bug id and writes the rows.
    void StorePendingScreenshots();

    // The key the attachments of this editor's bug are stored under (external_type
    // 'B'): while the bug is new a negative key of this editor alone, so the
    // attachments of two unsaved bugs never mix; the bug id once it is saved.
    int attachmentKey() const { return isNew() ? m_provisionalKey : m_bugId; }

    ClientDataSet &screenshots() { return m_screenshots; }
    BugNotes &notes() { return m_notes; }
    const BugNotes &notes() const { return m_notes; }

    // The newest event's description offered for change.
    struct LastDescription
    {
        enum Outcome { Editable, NoEvents, Exported } outcome = NoEvents;
        int eventId = 0;
        QString text;
        QString message; // what the user is told when it cannot be changed
    };
    LastDescription LastDescriptionFor(bool english) const;
    // Stores the changed text with the current user as the event's author.
    void StoreLastDescription(int eventId, bool english, const QString &text);

    // The duplicate field when it is left: an empty text is fine; a text that is
    // not a whole number or names no bug gives the message shown.
    QString CheckDuplicate(const QString &text) const;

    static QString CaptionRequiredText() { return QStringLiteral("Поле \"Краткое описание ошибки\" должно быть заполнено"); }
    static QString PriorityRequiredText()
    {
        return QStringLiteral("Поле \"Приоритет\" (Тестировщики) должно быть заполнено");
    }
    static QString SeverityRequiredText() { return QStringLiteral("Поле \"Влияние на систему\" должно быть заполнено"); }
    static QString NoEventsText() { return QStringLiteral("Нет описаний ошибки, заведенных в Вашей сети"); }
    static QString ExportedText() { return QStringLiteral("Ошибка уже экспортирована, изменение не возможно"); }
    static QString NoSuchBugText() { return QStringLiteral("ID ошибки введено не верно."); }

private:
    static int newProvisionalKey();
    void insertNewBug(const QString &caption, const QString &version, const QString &category,
                      const QString &severity, const QString &testStep);

    TDM &m_dm;
    int m_bugId = -1;
    int m_folderId = 0;
    int m_testStepId = 0;
    QString m_userType;
    ClientDataSet m_record;
    ClientDataSet m_screenshots;
    BugNotes m_notes;
    QString m_duplicateText;
    QString m_loadedDuplicate;
    bool m_duplicateChanged = false;
    int m_provisionalKey;
};
