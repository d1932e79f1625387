#pragma once

#include "bugs/bug_notes.h"

#include <QIcon>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The notes page of the bug editor: the notes toolbar and the always expanded tree
// of a bug's notes (each note's heading with its text under it). New notes, answers
// and edits stay in BugNotes until the bug is saved; read marks are written at once.
class TBugNotesFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TBugNotesFrame(QWidget *parent = nullptr);

    // Shows these notes (not owned); the tree is built again from them.
    void setNotes(BugNotes *notes);
    BugNotes *notes() const { return m_notes; }
    // Builds the tree again from the notes, keeping the focused note.
    void Rebuild();

    QTreeWidget *tree() const { return m_tree; }
    QToolBar *toolBar() const { return m_toolBar; }
    BugNote *focusedNote() const;
    void setFocusedNote(const BugNote *note);
    static BugNote *noteOf(const QTreeWidgetItem *item);

    // "Заметка", "Ответ" and "Читать" act only while the page is shown.
    void setPageShown(bool shown);

    // The picture of the page: with a mark while notes are unread.
    static QIcon PageIcon(bool unread);

    QAction *acAddNote;
    QAction *acAnswerNote;
    QAction *acReadNote;
    QAction *acReadMenu; // "Прочтено" with its three entries
    QAction *acMarkRead;
    QAction *acMarkBranch;
    QAction *acMarkAll;
    QAction *acDeleteNote;

    // The note dialog (replaced by tests): the new text, or nullopt when cancelled
    // or shown read-only.
    std::function<std::optional<QString>(const QString &text, bool readOnly)> editNoteText;

    static QString DeleteQuestionText() { return QStringLiteral("Удалить заметку?"); }

public slots:
    void AddNote();
    void AddAnswer();
    void ReadNote();
    void MarkRead(BugNotes::ReadScope scope);
    void RemoveNote();

signals:
    // A note was added, edited or removed: the bug has something to save.
    void notesChanged();
    void unreadCountChanged(int count);

private:
    void addNote(BugNote *parent);
    void addItems(const std::vector<std::unique_ptr<BugNote>> &level, QTreeWidgetItem *parent);
    QTreeWidgetItem *itemOf(const BugNote *note) const;

    BugNotes *m_notes = nullptr;
    QToolBar *m_toolBar;
    QTreeWidget *m_tree;
};
