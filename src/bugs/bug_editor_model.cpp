/*
 * Holds one bug's editable record together with its screenshots and notes, and writes them back in
 * one transaction. Load must run first: it reads the bug's newest event row, joined with user and
 * folder names, or appends a new row filled with defaults. SaveBug checks every value that goes
 * into statements unquoted before the first statement runs. It then updates or inserts the bug and
 * writes the screenshots and notes. Only after the commit does it take the written state as
 * loaded; on failure it rolls back and reverts the notes. Attachments of a new bug wait under a
 * provisional negative key.
 */
#include "bugs/bug_editor_model.h"

#include "bugs/bug_workflow.h"
#include "bugs/stored_text.h"
#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

namespace {

const QString kStatusCreated = QStringLiteral("Создан");

// A lookup's key as it stands in a statement: null for none (empty or 0), else a
// whole number; anything else never reaches the statement.
QString keyOrNull(const QVariant &value, const char *column)
{
    // Examples: null, "" and " 0 " give null, " 12 " gives 12, and "1a" throws naming the column.
    // The number is rebuilt from the parsed int, so only digits reach the statement.
    const QString t = value.isNull() ? QString() : value.toString().trimmed();
    if (t.isEmpty() || t == QLatin1String("0"))
        return QStringLiteral("null");
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        throw mErrorException(QStringLiteral("Неверное значение поля %1: %2").arg(QLatin1String(column), t));
    return QString::number(n);
}

} // namespace

// The provisional key is taken once per model, so later Load calls on the same model keep it.
BugEditorModel::BugEditorModel(TDM &dm) : m_dm(dm), m_notes(dm), m_provisionalKey(newProvisionalKey()) {}

int BugEditorModel::newProvisionalKey()
{
    // Attachments of a bug being created on any workstation wait under a negative
    // key; -1 is what older workstations use for all of theirs, so it is never ours.
    // A random key keeps different workstations apart; within the process no key is
    // handed out twice.
    static QMutex mutex;
    static QSet<int> used;
    const QMutexLocker lock(&mutex);
    int key;
    do {
        // bounded yields 0 to 2147483645, so keys run from -2 (for 0) to -2147483647 (for the
        // maximum). They are never -1 and always stay inside the int range.
        key = -2 - int(QRandomGenerator::system()->bounded(quint32(2147483646)));
    } while (used.contains(key));
    used.insert(key);
    return key;
}

void BugEditorModel::Load(int folderId, int bugId, int testStepId)
{
    m_bugId = bugId;
    m_folderId = folderId;
    m_testStepId = testStepId;
    description.clear();
    descriptionEng.clear();
    m_userType = m_dm.CurrentUserType().trimmed();

    m_dm.LoadDataSet(m_record,
                     Fmt(QStringLiteral("SELECT q.*, f.caption AS category_cap, u1.name AS tester_n,   u2.name AS developer_n, "
                                        "u3.name AS user_n, f.caption AS folder_cap FROM ((((q_bugs_list_all AS q      "
                                        "LEFT JOIN users AS u1 ON u1.user_id = q.tester_id)     LEFT JOIN users AS u2 ON "
                                        "u2.user_id = q.developer_id)     LEFT JOIN users AS u3 ON u3.user_id = q.user_id)  "
                                        "   LEFT JOIN bug_folders AS f ON q.folder_id = f.folder_id) WHERE q.bug_id = %d  "
                                        "ORDER BY q.bug_events_id DESC"),
                         bugId));
    m_record.setZeroIfNull(true);
    if (isNew()) {
        m_record.appendRow();
        m_record.SetFieldValue(QStringLiteral("status"), kStatusCreated);
        m_record.SetFieldValue(QStringLiteral("folder_id"), folderId);
        if (testStepId != 0)
            m_record.SetFieldValue(QStringLiteral("test_step_id"), testStepId);
        m_record.SetFieldValue(QStringLiteral("priority_test"), QStringLiteral("Средний"));
        bool ok = false;
        // A value that is not a whole number leaves severity_id unset, and Validate then reports
        // it.
        const int severity = m_dm.ReadSysParamDef(QStringLiteral("BUG"), QStringLiteral("DEF_SEVERITY"), QStringLiteral("5"),
                                                  QStringLiteral("ID Влияния на систему по умолчанию"))
                                 .trimmed()
                                 .toInt(&ok);
        if (ok)
            m_record.SetFieldValue(QStringLiteral("severity_id"), severity);
        const QString category = m_dm.ReadSysParamDef(QStringLiteral("BUG"), QStringLiteral("DEF_CATEGORY"),
                                                      QStringLiteral("0"), QStringLiteral("ID Категории ошибок по умолчанию"))
                                     .trimmed();
        const int categoryId = category.toInt(&ok);
        // A category of 0, the parameter's default, means no default category.
        if (ok && categoryId != 0)
            m_record.SetFieldValue(QStringLiteral("category_id"), categoryId);
        // The creator fills their own side: a developer becomes the developer, a tester the
        // tester. Any other user type leaves both empty.
        if (m_userType == QLatin1String("D"))
            m_record.SetFieldValue(QStringLiteral("developer_id"), m_dm.CurrentUserId());
        else if (m_userType == QLatin1String("T"))
            m_record.SetFieldValue(QStringLiteral("tester_id"), m_dm.CurrentUserId());
    } else if (m_record.isEmpty()) {
        throw mErrorException(QStringLiteral("Ошибка № %1 не найдена").arg(bugId));
    }
    // The duplicate link is read from the record's current row; 0 or null means none.
    const QVariant rel = m_record.value(m_record.recNo(), QStringLiteral("rel_bug_id"));
    m_duplicateText = rel.isNull() || rel.toInt() == 0 ? QString() : QString::number(rel.toInt());
    // This is the baseline setDuplicateText compares against, and every Load resets it.
    m_loadedDuplicate = m_duplicateText;
    m_duplicateChanged = false;

    m_dm.LoadDataSet(m_screenshots, Fmt(QStringLiteral("select * from screenshots where bug_id = %d "), bugId));
    // A new bug has no notes yet, so they are cleared instead of loaded.
    if (isNew())
        m_notes.Clear();
    else
        m_notes.Load(bugId);
}

void BugEditorModel::setDuplicateText(const QString &text)
{
    if (text == m_duplicateText)
        return;
    m_duplicateText = text;
    // Typed back to what is stored, it is no change.
    m_duplicateChanged = text.trimmed() != m_loadedDuplicate;
}

BugEditorModel::Editable BugEditorModel::editable() const
{
    Editable e;
    e.descriptions = isNew();
    // A tester cannot change the developer's priority or assignee. A developer on an existing bug
    // cannot change the tester's.
    if (m_userType == QLatin1String("T")) {
        e.priorityDev = false;
        e.developerId = false;
    }
    if (!isNew() && m_userType == QLatin1String("D")) {
        e.priorityTest = false;
        e.testerId = false;
    }
    // The remote tracker owns these once the bug was exchanged with it.
    if (!m_record.FieldText(QStringLiteral("external_id")).trimmed().isEmpty()) {
        e.priorityTest = false;
        e.category = false;
    }
    return e;
}

void BugEditorModel::FillDefaultCaption()
{
    if (!m_record.FieldText(QStringLiteral("caption")).trimmed().isEmpty())
        return;
    // The record's description is tried first, then the text typed for the new event; its first
    // 128 characters become the caption.
    QString source = m_record.FieldText(QStringLiteral("description"));
    if (source.trimmed().isEmpty())
        source = description;
    if (!source.trimmed().isEmpty())
        m_record.SetFieldValue(QStringLiteral("caption"), source.left(128));
}

QList<BugEditorModel::Failure> BugEditorModel::Validate() const
{
    QList<Failure> failures;
    // Every failure is collected, not only the first, each with the field it belongs to.
    if (m_record.FieldText(QStringLiteral("caption")).trimmed().isEmpty())
        failures << Failure{Field::Caption, CaptionRequiredText()};
    if (m_record.FieldText(QStringLiteral("priority_test")).trimmed().isEmpty())
        failures << Failure{Field::PriorityTest, PriorityRequiredText()};
    if (m_record.FieldValue(QStringLiteral("severity_id")).toInt() == 0)
        failures << Failure{Field::Severity, SeverityRequiredText()};
    return failures;
}

void BugEditorModel::insertNewBug(const QString &caption, const QString &version, const QString &category,
                                  const QString &severity, const QString &testStep)
{
    // Text columns are quoted with QuoteSQL. Category, severity and test step arrive from
    // keyOrNull already as a bare number or null.
    m_dm.RunSQLFmt(QStringLiteral("insert into bugs (version, caption, bug_type,  developer_id, tester_id, priority_dev,  "
                                  "priority_test, folder_id, category_id, severity_id, change_date, test_step_id) values "
                                  "('%s', '%s', '%s',   %d, %d , '%s',  '%s', %d, %s, %s, GetDate(), %s) "),
                   version, caption, QuoteSQL(m_userType), m_record.FieldInt(QStringLiteral("developer_id")),
                   m_record.FieldInt(QStringLiteral("tester_id")),
                   QuoteSQL(m_record.FieldText(QStringLiteral("priority_dev"))),
                   QuoteSQL(m_record.FieldText(QStringLiteral("priority_test"))),
                   m_record.FieldInt(QStringLiteral("folder_id")), category, severity, testStep);
    // The identity is read right after the insert, before any other statement. It becomes the
    // bug's id for the event and the attachments.
    m_bugId = m_dm.LastIdentity();

    ClientDataSet event;
    // 1=2 matches nothing, so the dataset brings only the columns for the first event row.
    const QString eventSql = QStringLiteral("select * from bug_events where 1=2 ");
    m_dm.LoadDataSet(event, eventSql);
    event.appendRow();
    event.SetFieldValue(QStringLiteral("bug_id"), m_bugId);
    event.SetFieldValue(QStringLiteral("user_id"), m_dm.CurrentUserId());
    event.SetFieldValue(QStringLiteral("status"), m_record.FieldText(QStringLiteral("status")));
    event.SetFieldValue(QStringLiteral("date_event"), Clock::now());
    event.SetFieldValue(QStringLiteral("description"), StoredText::toStored(description));
    event.SetFieldValue(QStringLiteral("description_eng"), StoredText::toStored(descriptionEng));
    event.SetFieldValue(QStringLiteral("is_current"), QStringLiteral("Y"));
    m_dm.ApplyDataSet(event, eventSql);

    // Attachments added while the bug was unsaved move from the provisional key to the new id,
    // inside the caller's transaction.
    m_dm.RunSQLFmt(QStringLiteral("update attachments set external_id = %d where external_id = %d and external_type = 'B'  "),
                   m_bugId, m_provisionalKey);
}

void BugEditorModel::SaveBug()
{
    // Everything that goes into a statement unquoted is checked before the first one.
    bool ok = false;
    // Text that ParseDuplicate refuses ends the save here, before any statement. When it yields no
    // number, rel_bug_id is written as null.
    const std::optional<int> duplicate = BugStatusChange::ParseDuplicate(m_duplicateText, &ok);
    if (!ok)
        throw mErrorException(BugStatusChange::DuplicateRefusedText());
    const QString rel = duplicate ? QString::number(*duplicate) : QStringLiteral("null");
    const QString category = keyOrNull(m_record.FieldValue(QStringLiteral("category_id")), "category_id");
    const QString severity = keyOrNull(m_record.FieldValue(QStringLiteral("severity_id")), "severity_id");
    const QString testStep = keyOrNull(m_record.FieldValue(QStringLiteral("test_step_id")), "test_step_id");
    const QString caption = QuoteSQL(m_record.FieldText(QStringLiteral("caption")));
    const QString version = QuoteSQL(m_record.FieldText(QStringLiteral("version")));

    const bool wasNew = isNew();
    // Screenshots are adjusted in a copy, so a failed transaction leaves m_screenshots as it was
    // and the save can be tried again.
    ClientDataSet screenshots = m_screenshots;
    m_dm.BeginTransaction();
    try {
        if (!wasNew) {
            // Two updates: the first writes assignment, priorities, folder, category, severity and
            // the change date; the second writes caption, version, duplicate link and test step.
            m_dm.RunSQLFmt(QStringLiteral("update bugs set developer_id = %d, tester_id = %d, priority_dev = '%s', "
                                          "priority_test = '%s', folder_id = %d, category_id = %s, severity_id = %s, "
                                          "change_date = GetDate() where (bug_id = %d)"),
                           m_record.FieldInt(QStringLiteral("developer_id")), m_record.FieldInt(QStringLiteral("tester_id")),
                           QuoteSQL(m_record.FieldText(QStringLiteral("priority_dev"))),
                           QuoteSQL(m_record.FieldText(QStringLiteral("priority_test"))),
                           m_record.FieldInt(QStringLiteral("folder_id")), category, severity, m_bugId);
            m_dm.RunSQLFmt(QStringLiteral("update bugs set caption = '%s', version = '%s', rel_bug_id = %s, "
                                          "test_step_id = %s where (bug_id = %d) "),
                           caption, version, rel, testStep, m_bugId);
        } else {
            insertNewBug(caption, version, category, severity, testStep);
            // The insert has no place for it; a number typed for a new bug is kept too.
            if (duplicate)
                m_dm.RunSQLFmt(QStringLiteral("update bugs set rel_bug_id = %s where (bug_id = %d) "), rel, m_bugId);
        }
        // Rows carrying any other bug id, as rows added before the insert do, get the final id
        // before they are applied.
        for (int row = 0; row < screenshots.rowCount(); ++row)
            if (screenshots.value(row, QStringLiteral("bug_id")).toInt() != m_bugId)
                screenshots.setValue(row, QStringLiteral("bug_id"), m_bugId);
        m_dm.ApplyDataSet(screenshots, QStringLiteral("select * from screenshots"));
        m_notes.Store(m_bugId);
        m_dm.CommitTransaction();
    } catch (...) {
        // A new bug's id goes back to -1, since the row inserted under the id was rolled back too.
        m_dm.RollbackTransaction();
        if (wasNew)
            m_bugId = -1;
        m_notes.RevertStore();
        throw;
    }
    // The loaded state changes only after the commit: the adjusted screenshots, the notes, the new
    // id in the record and the duplicate baseline.
    m_screenshots = screenshots;
    m_notes.StoreCommitted();
    if (wasNew)
        m_record.SetFieldValue(QStringLiteral("bug_id"), m_bugId);
    m_record.mergeChangeLog();
    m_loadedDuplicate = m_duplicateText.trimmed();
    m_duplicateChanged = false;
}

void BugEditorModel::StorePendingScreenshots()
{
    if (isNew())
        return; // they are written with the bug
    for (int row = 0; row < m_screenshots.rowCount(); ++row)
        if (m_screenshots.value(row, QStringLiteral("bug_id")).toInt() != m_bugId)
            m_screenshots.setValue(row, QStringLiteral("bug_id"), m_bugId);
    m_dm.ApplyDataSet(m_screenshots, QStringLiteral("select * from screenshots"));
}

BugEditorModel::LastDescription BugEditorModel::LastDescriptionFor(bool english) const
{
    LastDescription d;
    ClientDataSet events;
    m_dm.LoadDataSet(events, Fmt(QStringLiteral("select bug_events_id, description, description_eng, ReplicationState "
                                                "from bug_events where bug_id = %d order by bug_events_id desc"),
                                 m_bugId));
    // No event rows means nothing to edit; the outcome keeps its default and the message tells
    // why.
    if (events.isEmpty()) {
        d.message = NoEventsText();
        return d;
    }
    // An event taken over from the remote tracker is its text, not ours to change.
    if (events.value(0, QStringLiteral("ReplicationState")).toString().trimmed() == QLatin1String("I")) {
        d.outcome = LastDescription::Exported;
        d.message = ExportedText();
        return d;
    }
    // Only the newest event, row 0 of the descending order, is offered, with its id for
    // StoreLastDescription.
    d.outcome = LastDescription::Editable;
    d.eventId = events.value(0, QStringLiteral("bug_events_id")).toInt();
    d.text = events.value(0, english ? QStringLiteral("description_eng") : QStringLiteral("description")).toString();
    return d;
}

void BugEditorModel::StoreLastDescription(int eventId, bool english, const QString &text)
{
    // The column is one of two fixed names, and the text passes through StoredText and then
    // SqlText. The event is also marked with the current user.
    m_dm.RunSQLFmt(QStringLiteral("update bug_events set %s = '%s', user_id = %d where bug_events_id = %d "),
                   english ? QStringLiteral("description_eng") : QStringLiteral("description"),
                   SqlText(StoredText::toStored(text)), m_dm.CurrentUserId(), eventId);
}

QString BugEditorModel::CheckDuplicate(const QString &text) const
{
    bool ok = false;
    const std::optional<int> number = BugStatusChange::ParseDuplicate(text, &ok);
    if (!ok)
        return BugStatusChange::DuplicateRefusedText();
    // Text that yields no number is accepted with no message. A number is accepted only when a bug
    // with that id exists.
    if (!number)
        return {};
    if (m_dm.GetOneValueFmt(QStringLiteral("select count(*) from bugs where bug_id = %d"), *number).toInt() == 0)
        return NoSuchBugText();
    return {};
}
