/*
 * Reads bug workflow data and writes status changes. BugWorkflow's static helpers load the
 * actions, decide which status commands are enabled and visible, and load a bug's history or
 * render it into a text document. BugStatusChange prepares one new bug_events row when
 * constructed; Save adds the comment and writes the row in a transaction, only while the bug's
 * current status still matches the status it was chosen from.
 */
#include "bugs/bug_workflow.h"

#include "bugs/stored_text.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "richtext/rich_text.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

// Actions come in sort_ord order with names and statuses trimmed; a null image index becomes -1.
QList<BugAction> BugWorkflow::LoadActions(TDM &dm)
{
    ClientDataSet rows;
    dm.LoadDataSet(rows, QStringLiteral("select * from bug_actions order by sort_ord"));
    QList<BugAction> actions;
    const int cName = rows.indexOf(QStringLiteral("action_name"));
    const int cImage = rows.indexOf(QStringLiteral("image_index"));
    const int cSort = rows.indexOf(QStringLiteral("sort_ord"));
    const int cStatus = rows.indexOf(QStringLiteral("new_status"));
    for (int r = 0; r < rows.rowCount(); ++r) {
        BugAction a;
        a.name = rows.value(r, cName).toString().trimmed();
        a.imageIndex = rows.value(r, cImage).isNull() ? -1 : rows.value(r, cImage).toInt();
        a.sortOrd = rows.value(r, cSort).toInt();
        a.newStatus = rows.value(r, cStatus).toString().trimmed();
        actions << a;
    }
    return actions;
}

// One state per caption, in caption order; a command is enabled when dm allows moving from
// currentStatus to that status, and with hideDisabled only enabled commands are visible.
QList<BugWorkflow::CommandState> BugWorkflow::CommandStates(TDM &dm, const QString &currentStatus,
                                                            const QStringList &captions, bool hideDisabled)
{
    QList<CommandState> states;
    states.reserve(captions.size());
    bool anyVisible = false;
    for (const QString &caption : captions) {
        CommandState s;
        s.enabled = dm.CanSetBugStatus(currentStatus, caption);
        s.visible = hideDisabled ? s.enabled : true;
        anyVisible = anyVisible || s.visible;
        states << s;
    }
    // An empty toolbar would hide that the commands exist at all.
    if (!anyVisible)
        for (CommandState &s : states)
            s.visible = true;
    return states;
}

// Joins users three times (tester, developer and the event's user) and the folder to every event
// of the bug; newestFirst appends desc to the ORDER BY.
QString BugWorkflow::OpenBugHistorySQL(int bugId, bool newestFirst)
{
    return Fmt(QStringLiteral("SELECT q.*, f.caption AS category_cap, u1.name AS tester_n, u2.name AS developer_n, u3.name "
                              "AS user_n, f.caption AS folder_cap FROM ((((q_bugs_list_all AS q  LEFT JOIN users AS u1 ON "
                              "u1.user_id = q.tester_id) LEFT JOIN users AS u2 ON u2.user_id = q.developer_id) LEFT JOIN "
                              "users AS u3 ON u3.user_id = q.user_id) LEFT JOIN bug_folders AS f ON q.folder_id = "
                              "f.folder_id) WHERE q.bug_id = %d  ORDER BY q.date_event "),
               bugId)
        + (newestFirst ? QStringLiteral("desc") : QString());
}

void BugWorkflow::OpenBugHistory(TDM &dm, ClientDataSet &rows, int bugId, bool newestFirst)
{
    dm.LoadDataSet(rows, OpenBugHistorySQL(bugId, newestFirst));
}

namespace {

// Null gives an empty text, and a value that does not convert to a valid datetime is shown as
// stored.
QString eventTimeText(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
        return value.toString();
    return dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

// The bug and folder captions are empty when their queries find nothing. For each event the
// document gets a header line in the highlight colour (time, user and status separated by tabs,
// the first also the folder and bug caption), then its description lines in the text colour, then
// an empty line.
void BugWorkflow::BuildBugHistoryText(TDM &dm, int bugId, QTextDocument *document, bool english, bool newestFirst)
{
    QVariant value;
    const QString bugCaption =
        dm.TryGetOneValueFmt(value, QStringLiteral("select caption from bugs where bug_id = %d "), bugId) ? value.toString()
                                                                                                          : QString();
    const QString folderCaption =
        dm.TryGetOneValueFmt(value,
                             QStringLiteral("select f.caption from q_bugs_list b, bug_folders f where bug_id = %d and "
                                            "f.folder_id = b.folder_id"),
                             bugId)
            ? value.toString()
            : QString();

    ClientDataSet rows;
    OpenBugHistory(dm, rows, bugId, newestFirst);

    document->clear();
    const QPalette palette = QGuiApplication::palette();
    QTextCharFormat header;
    header.setForeground(palette.color(QPalette::Highlight));
    header.setFontPointSize(10);
    QTextCharFormat body;
    body.setForeground(palette.color(QPalette::Text));
    body.setFontPointSize(8);

    QTextCursor cursor(document);
    bool firstBlock = true;
    // The first call formats the empty block a cleared document already has, so the text starts
    // without a blank paragraph; later calls open a new block.
    auto line = [&](const QString &text, const QTextCharFormat &format) {
        if (firstBlock) {
            cursor.setBlockCharFormat(format);
            firstBlock = false;
        } else {
            cursor.insertBlock(QTextBlockFormat(), format);
        }
        if (!text.isEmpty())
            cursor.insertText(text, format);
    };

    const int cDate = rows.indexOf(QStringLiteral("date_event"));
    const int cUser = rows.indexOf(QStringLiteral("user_n"));
    const int cStatus = rows.indexOf(QStringLiteral("status"));
    // A missing column gives -1, and then no description is shown.
    const int cText = rows.indexOf(english ? QStringLiteral("description_eng") : QStringLiteral("description"));
    // CRLF is tried first so a Windows line end splits once, not twice.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (int r = 0; r < rows.rowCount(); ++r) {
        QString head = eventTimeText(rows.value(r, cDate)) + QLatin1Char('\t') + rows.value(r, cUser).toString()
            + QLatin1Char('\t') + rows.value(r, cStatus).toString();
        if (r == 0)
            head += QLatin1Char('\t') + folderCaption + QStringLiteral("\t\t") + bugCaption;
        line(head, header);
        const QVariant stored = cText >= 0 ? rows.value(r, cText) : QVariant();
        if (!stored.isNull()) {
            const QString text = RichText::plainText(stored);
            for (const QString &l : text.split(lineBreak))
                line(l, body);
        }
        line(QString(), body);
    }
}

// An empty setting means newest first; otherwise only "yes" or "YES" do.
bool BugWorkflow::HistoryNewestFirst(const QString &histDescSetting)
{
    return histDescSetting.isEmpty() || histDescSetting == QLatin1String("yes") || histDescSetting == QLatin1String("YES");
}

// ---- BugStatusChange

BugStatusChange::BugStatusChange(TDM &dm, int bugId, const QString &shownStatus, const QString &newStatus)
    : m_dm(dm), m_bugId(bugId), m_shownStatus(shownStatus), m_currentStatus(shownStatus), m_newStatus(newStatus)
{
    // m_bug keeps the bug row for duplicateText.
    dm.LoadDataSet(m_bug, Fmt(QStringLiteral("select * from bugs where bug_id = %d"), bugId));
    // The structure of bug_events without its rows; the new event is the one row.
    dm.LoadDataSet(m_event, QStringLiteral("select * from bug_events where 1 = 0"));
    // The one event row gets bug, user, new status, the present time and is_current Y; Save adds
    // the description.
    m_event.appendRow();
    m_event.SetFieldValue(QStringLiteral("bug_id"), bugId);
    m_event.SetFieldValue(QStringLiteral("user_id"), dm.CurrentUserId());
    m_event.SetFieldValue(QStringLiteral("status"), newStatus);
    m_event.SetFieldValue(QStringLiteral("date_event"), Clock::now());
    m_event.SetFieldValue(QStringLiteral("is_current"), QStringLiteral("Y"));
}

// Empty when the bug row is missing or rel_bug_id is null.
QString BugStatusChange::duplicateText() const
{
    if (m_bug.isEmpty())
        return {};
    const QVariant v = m_bug.value(0, QStringLiteral("rel_bug_id"));
    return v.isNull() ? QString() : QString::number(v.toLongLong());
}

// Empty text is valid and means no duplicate (ok true, nullopt); otherwise ok reports whether the
// trimmed text is an integer, so " 42 " gives 42 and "4a" sets ok to false.
std::optional<int> BugStatusChange::ParseDuplicate(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *ok = true;
        return std::nullopt;
    }
    const int number = t.toInt(ok);
    if (!*ok)
        return std::nullopt;
    return number;
}

// %1 is the status found in the database, %2 the one that was shown.
QString BugStatusChange::StatusChangedText(const QString &shownStatus, const QString &currentStatus)
{
    return QStringLiteral("Состояние ошибки уже изменено другим пользователем: «%1» вместо «%2».\r"
                          "Изменение не сохранено, список ошибок обновлён.")
        .arg(currentStatus.trimmed(), shownStatus.trimmed());
}

bool BugStatusChange::Save(const QString &comment, const QString &duplicateText)
{
    // The reference is parsed before the transaction, so a bad number throws without touching the
    // database.
    bool ok = false;
    const std::optional<int> duplicate = ParseDuplicate(duplicateText, &ok);
    if (!ok)
        throw mErrorException(DuplicateRefusedText());
    m_event.SetFieldValue(QStringLiteral("description"), StoredText::toStored(comment));

    m_dm.BeginTransaction();
    try {
        // The list or editor the change was chosen in may be stale: the transition
        // was allowed from the status shown there, so it holds only while the bug is
        // still in that status.
        ClientDataSet current;
        m_dm.LoadDataSet(current,
                         Fmt(QStringLiteral("select status from bug_events where bug_id = %d and is_current = 'Y'"),
                             m_bugId));
        // A bug without a current event reads as an empty status, which matches only an empty
        // shown status.
        m_currentStatus = current.isEmpty() ? QString() : current.value(0, 0).toString().trimmed();
        if (m_currentStatus.compare(m_shownStatus.trimmed(), Qt::CaseInsensitive) != 0) {
            // The transaction is rolled back and false returned; m_currentStatus keeps the status
            // found.
            m_dm.RollbackTransaction();
            return false;
        }
        // Every event of the bug is marked not current before the new one with is_current Y is
        // applied, so one current event remains.
        m_dm.RunSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), m_bugId);
        m_dm.ApplyDataSet(m_event, QStringLiteral("select * from bug_events"));
        // Without a duplicate number rel_bug_id is left as it was, not cleared.
        if (duplicate)
            m_dm.RunSQLFmt(QStringLiteral("update bugs set rel_bug_id = %s where bug_id = %d"), QString::number(*duplicate),
                           m_bugId);
        m_dm.CommitTransaction();
    } catch (...) {
        m_dm.RollbackTransaction();
        throw;
    }
    return true;
}
