#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class TDM;

// One note of a bug's discussion: stored ones come from bug_notes, new ones live
// only in the open editor until the bug is saved.
struct BugNote
{
    QString heading;
    QString text;
    int bugId = 0;
    int noteId = 0; // 0 until stored
    bool stored = false;
    bool read = false; // the current user has read it
    BugNote *parent = nullptr;
    std::vector<std::unique_ptr<BugNote>> answers;
};

// The notes of one bug as a tree, without any widget: loading, new notes and
// answers, read marks (written at once) and storing the new notes inside the
// bug's save.
class BugNotes
{
public:
    explicit BugNotes(TDM &dm);

    // Every note of the bug not marked deleted, each followed by its answers.
    void Load(int bugId);
    // No notes, for a bug not saved yet.
    void Clear();

    const std::vector<std::unique_ptr<BugNote>> &topLevel() const { return m_top; }
    // Every note, each before its answers, siblings in order.
    QList<BugNote *> DepthFirst() const;
    int bugId() const { return m_bugId; }
    int unreadCount() const { return m_unread; }
    bool changed() const { return m_changed; }

    // A new note at the top level (parent null) or as the last answer of parent.
    BugNote *AddNote(BugNote *parent, const QString &text);
    // Only a note not stored yet can be edited or removed (with all its answers).
    bool EditText(BugNote *note, const QString &text);
    bool Remove(BugNote *note);

    enum class ReadScope { Current, Branch, All };
    // Marks the note (and, by scope, the notes below it or every note) read for the
    // current user, one bug_read_notes row per note and user. The rows are written
    // at once. A failing statement is thrown on; notes marked before it stay marked.
    void MarkRead(BugNote *note, ReadScope scope);

    // Inserts the new notes for bugId, parents before answers, so that an answer
    // refers to the id its parent just received. Runs inside the caller's
    // transaction; after a rollback call RevertStore, after a commit StoreCommitted.
    void Store(int bugId);
    void RevertStore();
    void StoreCommitted();

    static QString NewNoteSuffix() { return QStringLiteral(" <нет данных>"); }

private:
    void loadLevel(int bugId, BugNote *parent, std::vector<std::unique_ptr<BugNote>> &into);
    void markOne(BugNote *note);
    static void collect(const std::vector<std::unique_ptr<BugNote>> &level, QList<BugNote *> &out);

    TDM &m_dm;
    int m_bugId = -1;
    int m_storedFor = -1; // the bug of the save in progress
    std::vector<std::unique_ptr<BugNote>> m_top;
    int m_unread = 0;
    bool m_changed = false;
    QList<BugNote *> m_justStored;
};
