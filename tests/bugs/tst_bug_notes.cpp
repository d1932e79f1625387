// The notes of a bug: the tree as loaded (deleted branches hidden, unread count),
// read marks (one row per note and user, written at once) and the new notes
// stored with the bug, parents before answers.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_editor_model.h"
#include "bugs/bug_notes.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Runs the statement straight through the QSqlDatabase under the test connection, outside TDM, and
// fails the test with the driver's error text when it is refused. The trigger below uses
// SQLite-only syntax, so it goes through here.
void native(TestDatabase &db, const QString &sql)
{
    QSqlQuery q(db.connection().database());
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

// Inserts one note row and returns its new bug_note_id. A parent of 0 is written as SQL null, so a
// top-level note has no parent id rather than 0. The text goes through QuoteSQL so an apostrophe,
// as in "It's later", survives the '%s' quoting. Status "A" is the default, and the deleted note
// in Discussion passes "D".
int addNote(TDM &dm, int bug, int parent, int user, const QString &text, const QString &when,
            const QString &status = QStringLiteral("A"))
{
    dm.RunSQLFmt(QStringLiteral("insert into bug_notes (bug_id, parent_note_id, note, user_id, status, create_date) "
                                "values (%d, %s, '%s', %d, '%s', '%s')"),
                 bug, parent ? QString::number(parent) : QStringLiteral("null"), QuoteSQL(text), user, status, when);
    // Read straight after the insert, before another statement can change the last identity.
    return dm.LastIdentity();
}

void markRead(TDM &dm, int note, int user)
{
    // One bug_read_notes row for the pair of note and user, written with no check for an existing
    // row.
    dm.RunSQLFmt(QStringLiteral("insert into bug_read_notes (bug_note_id, user_id) values (%d, %d)"), note, user);
}

int readRows(TDM &dm, int user)
{
    // Counts the user's marks over every bug, not only the one under test.
    return dm.GetOneValueFmt(QStringLiteral("select count(*) from bug_read_notes where user_id = %d"), user).toInt();
}

// "text" for a note, indented by two blanks per level.
QStringList outline(const BugNotes &notes)
{
    QStringList out;
    // Depth is the number of parent links above the note. An answer to a top-level note has one
    // link and so two blanks. A note read by the current user ends in " +".
    for (BugNote *n : notes.DepthFirst()) {
        int depth = 0;
        for (BugNote *p = n->parent; p; p = p->parent)
            ++depth;
        out << QString(depth * 2, QLatin1Char(' ')) + n->text + (n->read ? QStringLiteral(" +") : QString());
    }
    return out;
}

// A bug with a discussion by the tester; the current user has read "Ответ 1".
struct Discussion
{
    // Ids of the inserted notes, kept so the tests can compare them with noteId and parent ids.
    int bug, question, answer1, answer2, deleted, late;
    Discussion(TDM &dm, BugFixture &f)
    {
        bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
        question = addNote(dm, bug, 0, f.tester, QStringLiteral("Вопрос"), QStringLiteral("2026-03-01 10:00:00"));
        // "Ответ 2" is inserted before "Ответ 1" but dated an hour later. The loaded tree lists
        // "Ответ 1" first, so answers come in create_date order, not id order.
        answer2 = addNote(dm, bug, question, f.developer, QStringLiteral("Ответ 2"), QStringLiteral("2026-03-01 12:00:00"));
        answer1 = addNote(dm, bug, question, f.tester, QStringLiteral("Ответ 1"), QStringLiteral("2026-03-01 11:00:00"));
        // The deleted note is dated before the question and has an active answer. Neither appears
        // after Load, so a deleted note hides its whole branch.
        deleted = addNote(dm, bug, 0, f.tester, QStringLiteral("Удалена"), QStringLiteral("2026-03-01 09:00:00"),
                          QStringLiteral("D"));
        addNote(dm, bug, deleted, f.tester, QStringLiteral("Под удалённой"), QStringLiteral("2026-03-01 09:30:00"));
        late = addNote(dm, bug, 0, f.developer, QStringLiteral("It's later"), QStringLiteral("2026-03-02 08:00:00"));
        // A note on a second bug, which must not show up in this bug's tree.
        addNote(dm, f.addBug(f.windows, QStringLiteral("Другая")), 0, f.tester, QStringLiteral("Чужая"),
                QStringLiteral("2026-03-01 08:00:00"));
        markRead(dm, answer1, dm.CurrentUserId());
        markRead(dm, question, f.tester); // another user's mark counts for nobody else
    }
};

} // namespace

class TstBugNotes : public QObject
{
    Q_OBJECT

private slots:
    void loadedTree();
    void noNotes();
    void markRead_data();
    void markRead();
    void failedReadMarkKeepsTheNodeUnread();
    void newNotesAreStoredDepthFirst();
    void onlyNewNotesCanBeChangedOrRemoved();
};

void TstBugNotes::loadedTree()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Discussion d(dm, f);
    BugNotes notes(dm);
    notes.Load(d.bug);
    // The question comes first even though the deleted note is older, because the deleted note is
    // left out.
    QCOMPARE(outline(notes), (QStringList{"Вопрос", "  Ответ 1 +", "  Ответ 2", "It's later"}));
    // 3 unread are "Вопрос", "Ответ 2" and "It's later". "Ответ 1" carries the current user's
    // mark. The tester's mark on the question counts for nobody else, and the hidden branch is not
    // counted.
    QCOMPARE(notes.unreadCount(), 3);
    // A freshly loaded tree has nothing to save.
    QVERIFY(!notes.changed());
    const BugNote *q = notes.topLevel().front().get();
    // The heading joins the author's name with create_date written as dd.MM.yyyy hh:mm:ss.
    QCOMPARE(q->heading, QStringLiteral("Иванова 01.03.2026 10:00:00"));
    QCOMPARE(q->noteId, d.question);
    QVERIFY(q->stored);
}

void TstBugNotes::noNotes()
{
    TestDatabase db;
    BugFixture f(db.dm());
    BugNotes notes(db.dm());
    // A bug with no notes at all loads an empty tree with nothing unread.
    notes.Load(f.addBug(f.windows, QStringLiteral("Кнопка")));
    QVERIFY(notes.topLevel().empty());
    QCOMPARE(notes.unreadCount(), 0);
}

void TstBugNotes::markRead_data()
{
    QTest::addColumn<QString>("target"); // the text of the focused note
    QTest::addColumn<int>("scope");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("rows"); // the current user's marks afterwards
    // Marking only the question writes one row. The current user then has 1 + 1 = 2 marks and 3 −
    // 1 = 2 unread.
    QTest::newRow("current") << "Вопрос" << int(BugNotes::ReadScope::Current)
                             << QStringList{"Вопрос +", "  Ответ 1 +", "  Ответ 2", "It's later"} << 2 << 2;
    // Branch covers the question and both answers, but "Ответ 1" gets no second row: 1 + 2 = 3
    // marks, 1 unread.
    QTest::newRow("branch with an answer read already")
        << "Вопрос" << int(BugNotes::ReadScope::Branch)
        << QStringList{"Вопрос +", "  Ответ 1 +", "  Ответ 2 +", "It's later"} << 1 << 3;
    // Focusing a note already read writes nothing, and the counts stay as loaded.
    QTest::newRow("already read") << "Ответ 1" << int(BugNotes::ReadScope::Current)
                                  << QStringList{"Вопрос", "  Ответ 1 +", "  Ответ 2", "It's later"} << 3 << 1;
    // All marks every loaded note whatever the focus: 4 rows, 0 unread.
    QTest::newRow("all") << "Ответ 2" << int(BugNotes::ReadScope::All)
                         << QStringList{"Вопрос +", "  Ответ 1 +", "  Ответ 2 +", "It's later +"} << 0 << 4;
}

void TstBugNotes::markRead()
{
    QFETCH(QString, target);
    QFETCH(int, scope);
    QFETCH(QStringList, tree);
    QFETCH(int, unread);
    QFETCH(int, rows);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Discussion d(dm, f);
    BugNotes notes(dm);
    notes.Load(d.bug);
    BugNote *focused = nullptr;
    // Finds the focused note by text; the texts in Discussion are unique.
    for (BugNote *n : notes.DepthFirst())
        if (n->text == target)
            focused = n;
    QVERIFY(focused);
    // A new note is skipped: it has no row to mark yet.
    notes.AddNote(nullptr, QStringLiteral("Новая"));
    // The unsaved note is appended last at top level and never gets " +", even with scope All.
    tree << QStringLiteral("Новая");

    notes.MarkRead(focused, BugNotes::ReadScope(scope));
    // A second time writes nothing more.
    notes.MarkRead(focused, BugNotes::ReadScope(scope));
    QCOMPARE(outline(notes), tree);
    // In the "all" row the unsaved note is unmarked yet the count is 0, so unreadCount counts
    // stored notes only.
    QCOMPARE(notes.unreadCount(), unread);
    // The exact row count shows that neither the second call nor an already-read note inserted a
    // duplicate.
    QCOMPARE(readRows(dm, dm.CurrentUserId()), rows);
    // The tester's single mark on the question is untouched, since marks are kept per user.
    QCOMPARE(readRows(dm, f.tester), 1);

    // A fresh load, with no save in between, gives the same count, so MarkRead writes its rows at
    // once.
    BugNotes again(dm);
    again.Load(d.bug);
    QCOMPARE(again.unreadCount(), unread);
}

void TstBugNotes::failedReadMarkKeepsTheNodeUnread()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Discussion d(dm, f);
    BugNotes notes(dm);
    notes.Load(d.bug);
    // The trigger is created after Load, so loading works and only the insert of the read mark is
    // refused.
    native(db, QStringLiteral("create trigger refuse before insert on bug_read_notes begin "
                              "select raise(abort, 'отметки запрещены'); end"));
    BugNote *q = notes.topLevel().front().get();
    QVERIFY_THROWS_EXCEPTION(DbError, notes.MarkRead(q, BugNotes::ReadScope::Current));
    // The node stays unread and the count stays at 3, so the flag changes only after the row is
    // written.
    QVERIFY(!q->read);
    QCOMPARE(notes.unreadCount(), 3);
}

void TstBugNotes::newNotesAreStoredDepthFirst()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Discussion d(dm, f);
    // The notes are reached through the editor model so that SaveBug stores them together with the
    // bug.
    BugEditorModel m(dm);
    m.Load(f.windows, d.bug, 0);
    BugNotes &notes = m.notes();
    BugNote *question = notes.topLevel().front().get();
    // A reply to a stored note, then a new branch with a two-level answer and a second answer
    // added after the deeper one.
    BugNote *toStored = notes.AddNote(question, QStringLiteral("Ответ на 'старую'"));
    BugNote *top = notes.AddNote(nullptr, QStringLiteral("Новая тема"));
    BugNote *answer = notes.AddNote(top, QStringLiteral("Ответ на новую"));
    BugNote *deeper = notes.AddNote(answer, QStringLiteral("Ещё глубже"));
    BugNote *second = notes.AddNote(top, QStringLiteral("Второй ответ"));
    // A new note has no create date yet, so " <нет данных>" follows the current user's name where
    // the date would be.
    QCOMPARE(top->heading, dm.CurrentUserName() + QStringLiteral(" <нет данных>"));
    // The added notes alone make the model need saving.
    QVERIFY(m.NeedsSave());
    m.SaveBug();

    QVERIFY(!notes.changed());
    for (BugNote *n : {toStored, top, answer, deeper, second}) {
        QVERIFY(n->stored);
        QVERIFY(n->noteId > 0);
        QCOMPARE(n->bugId, d.bug);
        const QVariantList row = dm.GetOneRecordFmt(QStringLiteral("select parent_note_id, note, bug_id, user_id, status, "
                                                                   "ReplicationState from bug_notes where bug_note_id = %d"),
                                                    n->noteId);
        QCOMPARE(row[0].toInt(), n->parent ? n->parent->noteId : 0);
        // A top-level note is stored with a null parent, not 0. An answer stores its parent's id,
        // so a parent must be written before its answers.
        QCOMPARE(row[0].isNull(), n->parent == nullptr);
        QCOMPARE(row[1].toString(), n->text);
        QCOMPARE(row[2].toInt(), d.bug);
        QCOMPARE(row[3].toInt(), dm.CurrentUserId());
        QCOMPARE(row[4].toString(), QStringLiteral("A"));
        // New rows are written with ReplicationState "N" and status "A".
        QCOMPARE(row[5].toString(), QStringLiteral("N"));
    }
    QCOMPARE(toStored->parent->noteId, d.question);
    // Ids rise in depth-first order: the new branch's parent, then its answer, the deeper answer
    // and the second answer.
    QVERIFY(top->noteId < answer->noteId && answer->noteId < deeper->noteId && deeper->noteId < second->noteId);

    // Saving again writes no note twice.
    const int stored = dm.GetOneValue(QStringLiteral("select count(*) from bug_notes")).toInt();
    // Changing the caption gives SaveBug something to write, while the notes are already stored.
    m.setValue("caption", QStringLiteral("Другое"));
    m.SaveBug();
    // The count is unchanged, so stored notes are not inserted again.
    QCOMPARE(dm.GetOneValue(QStringLiteral("select count(*) from bug_notes")).toInt(), stored);

    BugNotes loaded(dm);
    loaded.Load(d.bug);
    // The reply joins the question's existing answers, and the new branch keeps its shape. Notes
    // written by the current user come back without " +", since storing a note does not mark it
    // read.
    QCOMPARE(outline(loaded), (QStringList{"Вопрос", "  Ответ 1 +", "  Ответ 2", "  Ответ на 'старую'", "It's later",
                                           "Новая тема", "  Ответ на новую", "    Ещё глубже", "  Второй ответ"}));
}

void TstBugNotes::onlyNewNotesCanBeChangedOrRemoved()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Discussion d(dm, f);
    BugNotes notes(dm);
    notes.Load(d.bug);
    BugNote *question = notes.topLevel().front().get();
    // A stored note refuses both edit and removal, returning false and keeping its text.
    QVERIFY(!notes.EditText(question, QStringLiteral("Переписано")));
    QVERIFY(!notes.Remove(question));
    QCOMPARE(question->text, QStringLiteral("Вопрос"));

    // An unsaved note with an answer of its own.
    BugNote *added = notes.AddNote(question, QStringLiteral("Черновик"));
    notes.AddNote(added, QStringLiteral("Под черновиком"));
    QVERIFY(notes.EditText(added, QStringLiteral("Исправлено")));
    QCOMPARE(added->text, QStringLiteral("Исправлено"));
    // Removing the unsaved note takes its answer along, leaving the tree as it was loaded.
    QVERIFY(notes.Remove(added));
    QCOMPARE(outline(notes), (QStringList{"Вопрос", "  Ответ 1 +", "  Ответ 2", "It's later"}));
}

QTEST_MAIN(TstBugNotes)
#include "tst_bug_notes.moc"
