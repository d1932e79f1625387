#pragma once

#include "data/client_data_set.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TDM;
class QTextDocument;

// One status command: its caption (also the status it sets), picture, place.
struct BugAction
{
    QString name;
    int imageIndex = -1;
    int sortOrd = 0;
    QString newStatus;
};

// The bug status workflow without any widget: the commands and when they are
// allowed, and the history text of a bug.
class BugWorkflow
{
public:
    // "select * from bug_actions order by sort_ord".
    static QList<BugAction> LoadActions(TDM &dm);

    struct CommandState
    {
        bool enabled = false;
        bool visible = true;
    };
    // The state of each command (by caption) for a bug in currentStatus. With
    // hideDisabled the forbidden ones are hidden, but never all of them: a toolbar
    // with nothing allowed shows every command disabled.
    static QList<CommandState> CommandStates(TDM &dm, const QString &currentStatus, const QStringList &captions,
                                             bool hideDisabled);

    static QString NoBugText() { return QStringLiteral("Не выбрана ошибка"); }
    static QString RefusedText()
    {
        return QStringLiteral("Либо у вас нет прав на установку данного статуса, \rлибо переход из текущего статуса в "
                              "устанавливаемый невозможен");
    }

    // Every event of the bug with the names of the people and the folder.
    static QString OpenBugHistorySQL(int bugId, bool newestFirst);
    static void OpenBugHistory(TDM &dm, ClientDataSet &rows, int bugId, bool newestFirst);

    // Fills the document with the bug's history: a header line per event (time, who,
    // status; the first one also names the folder and the bug), then its comment
    // (English or Russian), then an empty line.
    static void BuildBugHistoryText(TDM &dm, int bugId, QTextDocument *document, bool english, bool newestFirst);

    // The user's "HIST_DESC": newest first unless it says otherwise.
    static bool HistoryNewestFirst(const QString &histDescSetting);
};

// One status change being entered in the status dialog: a new current event of the
// bug, and optionally the number of the bug it duplicates.
class BugStatusChange
{
public:
    // Reads the bug ("select * from bugs where bug_id = ") and starts the new event.
    // shownStatus is the status the user decided on (the list's or the editor's).
    BugStatusChange(TDM &dm, int bugId, const QString &shownStatus, const QString &newStatus);

    int bugId() const { return m_bugId; }
    QString newStatus() const { return m_newStatus; }
    QString shownStatus() const { return m_shownStatus; }
    // The status read again by the last Save.
    QString currentStatus() const { return m_currentStatus; }
    // The stored duplicate number as text (empty when none).
    QString duplicateText() const;

    // The duplicate field's text as a number: nullopt for an empty field; false in ok
    // when the text is not a whole number.
    static std::optional<int> ParseDuplicate(const QString &text, bool *ok);
    static QString DuplicateRefusedText() { return QStringLiteral("Номер дублируемой ошибки должен быть целым числом"); }

    // In one transaction: the bug's current status is read again, the bug's events
    // stop being current, the new event is inserted (its comment with CR LF line
    // breaks), the duplicate number is stored when given. When another user moved
    // the bug on since shownStatus was read, nothing is stored and false returned:
    // the transition was checked from a status the bug no longer has. On any failure
    // nothing is stored and the error is thrown on. A duplicate text that is not a
    // whole number is refused (mErrorException) before anything is sent.
    bool Save(const QString &comment, const QString &duplicateText);

    // What the user is told when Save found the status changed.
    static QString StatusChangedText(const QString &shownStatus, const QString &currentStatus);

private:
    TDM &m_dm;
    int m_bugId;
    QString m_shownStatus;
    QString m_currentStatus;
    QString m_newStatus;
    ClientDataSet m_bug;
    ClientDataSet m_event;
};
