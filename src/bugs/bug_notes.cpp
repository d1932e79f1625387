/*
 * Holds one bug's discussion as a tree of BugNote objects, owned through vectors of unique_ptr,
 * and counts the stored notes the current user has not read yet. Load reads bug_notes one tree
 * level at a time; new notes and answers exist only in memory and set the changed flag, while read
 * marks go to bug_read_notes at once. Saving takes three calls that the caller places around its
 * transaction. Store inserts every unstored note, parents first, and remembers which notes it
 * inserted; after that, RevertStore undoes those in-memory flags on a rollback, or StoreCommitted
 * adopts the saved bug id on a commit.
 */
#include "bugs/bug_notes.h"

#include "bugs/stored_text.h"
#include "data/dm.h"

#include <algorithm>

BugNotes::BugNotes(TDM &dm) : m_dm(dm) {}

void BugNotes::Clear()
{
    m_top.clear();
    m_bugId = -1;
    m_unread = 0;
    m_changed = false;
    m_justStored.clear();
}

void BugNotes::Load(int bugId)
{
    Clear();
    m_bugId = bugId;
    loadLevel(bugId, nullptr, m_top);
}

void BugNotes::loadLevel(int bugId, BugNote *parent, std::vector<std::unique_ptr<BugNote>> &into)
{
    // The parent's id goes in as " = 42" or as " is null ", so one statement serves both the top
    // level and every answer level.
    const QString parentCondition =
        parent ? QStringLiteral(" = ") + QString::number(parent->noteId) : QStringLiteral(" is null ");
    // Notes saved together get the same server time; the id keeps them in the
    // order they were written.
    ClientDataSet rows;
    m_dm.LoadDataSet(rows, Fmt(QStringLiteral("select n.*, u.name, rn.user_id already_read from bug_notes n "
                                              "left join users u on u.user_id = n.user_id  "
                                              "left join bug_read_notes rn on rn.bug_note_id = n.bug_note_id and "
                                              "rn.user_id = %d where parent_note_id %s and status <> 'D'  and "
                                              "n.bug_id = %d order by create_date, n.bug_note_id"),
                               m_dm.CurrentUserId(), parentCondition, bugId));
    for (int i = 0; i < rows.rowCount(); ++i) {
        auto note = std::make_unique<BugNote>();
        const QVariant created = rows.value(i, QStringLiteral("create_date"));
        note->heading = rows.value(i, QStringLiteral("name")).toString() + QLatin1Char(' ')
            + created.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        note->text = rows.value(i, QStringLiteral("note")).toString();
        note->bugId = bugId;
        note->noteId = rows.value(i, QStringLiteral("bug_note_id")).toInt();
        note->stored = true;
        // already_read comes from the left join on the current user's mark, so it is null exactly
        // when that user has no bug_read_notes row for the note.
        note->read = !rows.value(i, QStringLiteral("already_read")).isNull();
        note->parent = parent;
        if (!note->read)
            ++m_unread;
        into.push_back(std::move(note));
    }
    // Answers are fetched only after the whole level is in, with one query per note. A tree of 5
    // notes costs 6 queries: one for the top level and one for each note's answers.
    for (auto &note : into)
        loadLevel(bugId, note.get(), note->answers);
}

void BugNotes::collect(const std::vector<std::unique_ptr<BugNote>> &level, QList<BugNote *> &out)
{
    for (const auto &note : level) {
        out << note.get();
        collect(note->answers, out);
    }
}

QList<BugNote *> BugNotes::DepthFirst() const
{
    QList<BugNote *> out;
    collect(m_top, out);
    return out;
}

BugNote *BugNotes::AddNote(BugNote *parent, const QString &text)
{
    auto note = std::make_unique<BugNote>();
    note->heading = m_dm.CurrentUserName() + NewNoteSuffix();
    note->text = text;
    note->bugId = m_bugId;
    note->parent = parent;
    BugNote *added = note.get();
    (parent ? parent->answers : m_top).push_back(std::move(note));
    m_changed = true;
    return added;
}

bool BugNotes::EditText(BugNote *note, const QString &text)
{
    if (!note || note->stored)
        return false;
    note->text = text;
    m_changed = true;
    return true;
}

bool BugNotes::Remove(BugNote *note)
{
    if (!note || note->stored)
        return false;
    // Erasing the unique_ptr destroys the note together with its whole answer branch, so any
    // pointer into that branch held elsewhere must be dropped.
    auto &level = note->parent ? note->parent->answers : m_top;
    const auto it = std::find_if(level.begin(), level.end(), [note](const auto &n) { return n.get() == note; });
    if (it == level.end())
        return false;
    level.erase(it);
    return true;
}

void BugNotes::markOne(BugNote *note)
{
    if (!note->stored)
        return;
    const int user = m_dm.CurrentUserId();
    // The count check keeps a second run from inserting another row for the same note and user.
    const int count = m_dm.GetOneValueFmt(QStringLiteral("select count(*) from bug_read_notes where bug_note_id = %d and "
                                                         "user_id = %d"),
                                          note->noteId, user)
                          .toInt();
    if (count == 0)
        m_dm.RunSQLFmt(QStringLiteral("insert into bug_read_notes (bug_note_id, user_id) values(%d, %d)"), note->noteId, user);
    // A mark written meanwhile by another editor of the same bug counts as read here too.
    if (!note->read) {
        note->read = true;
        --m_unread;
    }
}

void BugNotes::MarkRead(BugNote *note, ReadScope scope)
{
    QList<BugNote *> targets;
    // ReadScope::All ignores note, so note may be null here. The other scopes do nothing when it
    // is null.
    if (scope == ReadScope::All) {
        targets = DepthFirst();
    } else if (note) {
        targets << note;
        if (scope == ReadScope::Branch)
            collect(note->answers, targets);
    }
    for (BugNote *n : targets)
        markOne(n);
}

void BugNotes::Store(int bugId)
{
    m_justStored.clear();
    const int user = m_dm.CurrentUserId();
    // DepthFirst yields a parent before its answers, so the parent's noteId is already set when
    // the answer is inserted. For a new note A with a new answer B: A is inserted and gets id 57,
    // then B is inserted with parent_note_id 57.
    for (BugNote *note : DepthFirst()) {
        if (note->stored)
            continue;
        const QString parentId =
            note->parent ? QString::number(note->parent->noteId) : QStringLiteral("null");
        m_dm.RunSQLFmt(QStringLiteral("insert into bug_notes (bug_id, parent_note_id, note, user_id, status, "
                                      "ReplicationState, create_date) values(%d,  %s, '%s', %d, 'A', 'N', GetDate() )"),
                       bugId, parentId, SqlText(StoredText::toStored(note->text)), user);
        // The id read back becomes the parent id of any answer inserted later in this loop.
        note->noteId = m_dm.LastIdentity();
        note->stored = true;
        m_justStored << note;
    }
    // This point is reached only when every insert succeeded. If an insert throws, m_justStored
    // still lists the notes inserted before it, so RevertStore can reset them.
    m_storedFor = bugId;
}

void BugNotes::RevertStore()
{
    m_storedFor = -1;
    // Only the notes this Store inserted are reset. Loaded notes and read marks stay as they are.
    for (BugNote *note : std::as_const(m_justStored)) {
        note->noteId = 0;
        note->stored = false;
    }
    m_justStored.clear();
}

void BugNotes::StoreCommitted()
{
    // Without a finished Store, this call only clears the changed flag and the list of just-stored
    // notes.
    if (m_storedFor != -1) {
        m_bugId = m_storedFor;
        for (BugNote *note : DepthFirst())
            note->bugId = m_bugId;
    }
    m_storedFor = -1;
    m_justStored.clear();
    m_changed = false;
}
