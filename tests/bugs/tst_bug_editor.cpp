// The bug editor's logic on a real database: defaults of a new bug, which fields
// a user may change, the checks of OK, the save in one transaction (and its
// rollback), the attachments of unsaved bugs, the duplicate number and the change
// of the last description.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_editor_model.h"
#include "bugs/bug_workflow.h"
#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Runs a statement on the connection's own QSqlDatabase outside TDM; the tests use it to create
// and drop refusing triggers.
void native(TestDatabase &db, const QString &sql)
{
    QSqlQuery q(db.connection().database());
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

// Tests call this before Load, since the defaults and editable fields checked below differ by user
// type.
void setCurrentUserType(TDM &dm, const QString &type)
{
    dm.RunSQLFmt(QStringLiteral("update users set user_type = '%s' where user_id = %d"), type, dm.CurrentUserId());
}

int count(TDM &dm, const QString &sql) { return dm.GetOneValue(sql).toInt(); }

// The name goes into the statement inside quotes as given, so callers pass names without a quote.
int addAttachment(TDM &dm, int key, const QString &name)
{
    dm.RunSQLFmt(QStringLiteral("insert into attachments (external_type, external_id, file_name) values ('B', %d, '%s')"), key,
                 name);
    return dm.LastIdentity();
}

int attachmentOwner(TDM &dm, int attachId)
{
    return dm.GetOneValueFmt(QStringLiteral("select external_id from attachments where attach_id = %d"), attachId).toInt();
}

} // namespace

class TstBugEditor : public QObject
{
    Q_OBJECT

private slots:
    void newBugDefaults_data();
    void newBugDefaults();
    void newBugIsSavedWithItsFirstEventAndOwnAttachments();
    void failedSaveKeepsNothing_data();
    void failedSaveKeepsNothing();
    void existingBugUpdate();
    void unchangedBugNeedsNoSave();
    void duplicateNumberIsCheckedBeforeAnyStatement_data();
    void duplicateNumberIsCheckedBeforeAnyStatement();
    void duplicateFieldCheck_data();
    void duplicateFieldCheck();
    void captionDefault_data();
    void captionDefault();
    void validationInOrder_data();
    void validationInOrder();
    void editableFields_data();
    void editableFields();
    void changingTheLastDescription_data();
    void changingTheLastDescription();
};

void TstBugEditor::newBugDefaults_data()
{
    QTest::addColumn<QString>("userType");
    QTest::addColumn<QString>("defSeverity"); // empty: the parameter is not stored yet
    QTest::addColumn<QString>("defCategory");
    QTest::addColumn<int>("testStep");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("category");
    QTest::addColumn<bool>("userIsTester");
    QTest::addColumn<bool>("userIsDeveloper");
    // Without stored parameters, a new bug gets severity 5 and category 0; stored values,
    // including a category of "0", are used as written.
    QTest::newRow("tester, parameters not stored") << "T" << "" << "" << 0 << 5 << 0 << true << false;
    QTest::newRow("developer, parameters stored") << "D" << "3" << "7" << 0 << 3 << 7 << false << true;
    // The third Load argument is a test step id, which the new bug takes over as test_step_id.
    QTest::newRow("administrator, from the test runner") << "A" << "2" << "0" << 44 << 2 << 0 << false << false;
}

void TstBugEditor::newBugDefaults()
{
    QFETCH(QString, userType);
    QFETCH(QString, defSeverity);
    QFETCH(QString, defCategory);
    QFETCH(int, testStep);
    QFETCH(int, severity);
    QFETCH(int, category);
    QFETCH(bool, userIsTester);
    QFETCH(bool, userIsDeveloper);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    setCurrentUserType(dm, userType);
    // An empty value means the parameter is not written at all, rather than written empty.
    if (!defSeverity.isEmpty())
        dm.WriteSysParam(QStringLiteral("BUG"), QStringLiteral("DEF_SEVERITY"), defSeverity, QString());
    if (!defCategory.isEmpty())
        dm.WriteSysParam(QStringLiteral("BUG"), QStringLiteral("DEF_CATEGORY"), defCategory, QString());

    BugEditorModel m(dm);
    m.Load(f.reports, -1, testStep);
    QVERIFY(m.isNew());
    QCOMPARE(m.value("status").toString(), QStringLiteral("Создан"));
    QCOMPARE(m.value("folder_id").toInt(), f.reports);
    QCOMPARE(m.value("priority_test").toString(), QStringLiteral("Средний"));
    QCOMPARE(m.value("severity_id").toInt(), severity);
    QCOMPARE(m.value("category_id").toInt(), category);
    QCOMPARE(m.value("test_step_id").toInt(), testStep);
    // The current user becomes tester only for type 'T' and developer only for type 'D'; type 'A'
    // leaves both 0.
    QCOMPARE(m.value("tester_id").toInt(), userIsTester ? dm.CurrentUserId() : 0);
    QCOMPARE(m.value("developer_id").toInt(), userIsDeveloper ? dm.CurrentUserId() : 0);
    // A new bug allows editing the descriptions; an existing one does not.
    QVERIFY(m.editable().descriptions);

    // What was defaulted is what is stored; a category of 0 is stored as null.
    m.setValue("caption", QStringLiteral("Новая"));
    m.SaveBug();
    QVariantList row = dm.GetOneRecordFmt(QStringLiteral("select severity_id, category_id, test_step_id, bug_type "
                                                         "from bugs where bug_id = %d"),
                                          m.bugId());
    QCOMPARE(row[0].toInt(), severity);
    QCOMPARE(row[1].isNull(), category == 0);
    QCOMPARE(row[2].isNull(), testStep == 0);
    // A null reads as 0, so this holds whether or not the step was stored.
    QCOMPARE(row[2].toInt(), testStep);
    // bug_type takes the letter of the user type that created the bug.
    QCOMPARE(row[3].toString(), userType);
}

void TstBugEditor::newBugIsSavedWithItsFirstEventAndOwnAttachments()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    setCurrentUserType(dm, QStringLiteral("T"));
    // A fixed clock lets the event time be compared exactly; it is cleared at the end of the test.
    Clock::setFixed(QDateTime(QDate(2026, 5, 4), QTime(9, 15, 0)));

    BugEditorModel mine(dm);
    mine.Load(f.windows, -1, 0);
    BugEditorModel other(dm);
    other.Load(f.windows, -1, 0);
    // Each new editor gets its own key below -1, and the row under -1 must keep that owner through
    // the save.
    QVERIFY(mine.attachmentKey() < -1);
    QVERIFY(other.attachmentKey() < -1);
    QVERIFY(mine.attachmentKey() != other.attachmentKey());

    const int myFile = addAttachment(dm, mine.attachmentKey(), QStringLiteral("a.log"));
    const int otherFile = addAttachment(dm, other.attachmentKey(), QStringLiteral("b.log"));
    const int olderWorkstationFile = addAttachment(dm, -1, QStringLiteral("c.log"));

    // Quotes and a statement tail in caption and version must be stored exactly as typed.
    mine.setValue("caption", QStringLiteral("It's O'Neil's bug'); delete from bugs; --"));
    mine.setValue("version", QStringLiteral("2.0 'beta'"));
    mine.setValue("severity_id", f.severity);
    // When stored, the newline becomes "\r\n"; the English description has none and stays as it
    // is.
    mine.description = QStringLiteral("Шаг 1\nШаг 2 'кавычки'");
    mine.descriptionEng = QStringLiteral("Step 1");
    QVERIFY(mine.NeedsSave());
    mine.SaveBug();

    QVERIFY(!mine.isNew());
    QVERIFY(!dm.InTransaction());
    const int bug = mine.bugId();
    QVariantList row = dm.GetOneRecordFmt(QStringLiteral("select caption, version, folder_id, tester_id, severity_id, "
                                                         "priority_test from bugs where bug_id = %d"),
                                          bug);
    QCOMPARE(row[0].toString(), QStringLiteral("It's O'Neil's bug'); delete from bugs; --"));
    QCOMPARE(row[1].toString(), QStringLiteral("2.0 'beta'"));
    QCOMPARE(row[2].toInt(), f.windows);
    QCOMPARE(row[3].toInt(), dm.CurrentUserId());
    QCOMPARE(row[4].toInt(), f.severity);
    QCOMPARE(row[5].toString(), QStringLiteral("Средний"));

    QVariantList ev = dm.GetOneRecordFmt(QStringLiteral("select status, user_id, is_current, description, "
                                                        "description_eng, date_event from bug_events where bug_id = %d"),
                                         bug);
    QCOMPARE(ev[0].toString(), QStringLiteral("Создан"));
    QCOMPARE(ev[1].toInt(), dm.CurrentUserId());
    QCOMPARE(ev[2].toString(), QStringLiteral("Y"));
    QCOMPARE(ev[3].toString(), QStringLiteral("Шаг 1\r\nШаг 2 'кавычки'"));
    QCOMPARE(ev[4].toString(), QStringLiteral("Step 1"));
    QCOMPARE(ev[5].toDateTime(), QDateTime(QDate(2026, 5, 4), QTime(9, 15, 0)));

    // Only the rows under this editor's key move to the new bug; the other editor's row and the -1
    // row keep their owners.
    QCOMPARE(mine.attachmentKey(), bug);
    QCOMPARE(attachmentOwner(dm, myFile), bug);
    QCOMPARE(attachmentOwner(dm, otherFile), other.attachmentKey());
    QCOMPARE(attachmentOwner(dm, olderWorkstationFile), -1);
    Clock::setFixed(QDateTime());
}

void TstBugEditor::failedSaveKeepsNothing_data()
{
    QTest::addColumn<QString>("trigger");
    // Each trigger aborts a different step of the save: the first event, moving attachments, a
    // screenshot, or only a note with a parent. In the last case the first note is written before
    // the abort.
    QTest::newRow("first event refused")
        << "create trigger refuse before insert on bug_events begin select raise(abort, 'событие запрещено'); end";
    QTest::newRow("attachment link refused")
        << "create trigger refuse before update on attachments begin select raise(abort, 'файлы запрещены'); end";
    QTest::newRow("screenshot refused")
        << "create trigger refuse before insert on screenshots begin select raise(abort, 'снимки запрещены'); end";
    QTest::newRow("second note refused")
        << "create trigger refuse before insert on bug_notes when new.parent_note_id is not null "
           "begin select raise(abort, 'ответы запрещены'); end";
}

void TstBugEditor::failedSaveKeepsNothing()
{
    QFETCH(QString, trigger);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    BugEditorModel m(dm);
    m.Load(f.windows, -1, 0);
    const int file = addAttachment(dm, m.attachmentKey(), QStringLiteral("a.log"));
    m.setValue("caption", QStringLiteral("Падает"));
    m.setValue("severity_id", f.severity);
    m.description = QStringLiteral("Описание");
    const int shot = m.screenshots().appendRow();
    m.screenshots().setValue(shot, QStringLiteral("screenshot"), QByteArray("PNG"));
    BugNote *note = m.notes().AddNote(nullptr, QStringLiteral("Вопрос"));
    BugNote *answer = m.notes().AddNote(note, QStringLiteral("Ответ"));
    const int bugsBefore = count(dm, QStringLiteral("select count(*) from bugs"));
    // The trigger is created after the editor is filled, so only the save meets it.
    native(db, trigger);

    // Everything is rolled back: no new bug, no event without its bug, no screenshot or note, and
    // the attachment still under the temporary key.
    QVERIFY_THROWS_EXCEPTION(DbError, m.SaveBug());
    QVERIFY(!dm.InTransaction());
    QCOMPARE(count(dm, QStringLiteral("select count(*) from bugs")), bugsBefore);
    QCOMPARE(count(dm, QStringLiteral("select count(*) from bug_events where bug_id not in (select bug_id from bugs)")), 0);
    QCOMPARE(count(dm, QStringLiteral("select count(*) from screenshots")), 0);
    QCOMPARE(count(dm, QStringLiteral("select count(*) from bug_notes")), 0);
    QCOMPARE(attachmentOwner(dm, file), m.attachmentKey());
    // The editor is as before, so the save can be done again once the cause is gone.
    QVERIFY(m.isNew());
    QVERIFY(!note->stored);
    QCOMPARE(note->noteId, 0);
    QVERIFY(!answer->stored);

    // With the trigger gone, the same editor saves one bug, one event, one screenshot and both
    // notes, with the answer linked to the question's new id.
    native(db, QStringLiteral("drop trigger refuse"));
    m.SaveBug();
    const int bug = m.bugId();
    QCOMPARE(count(dm, QStringLiteral("select count(*) from bugs")), bugsBefore + 1);
    QCOMPARE(count(dm, Fmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug)), 1);
    QCOMPARE(count(dm, Fmt(QStringLiteral("select count(*) from screenshots where bug_id = %d"), bug)), 1);
    QCOMPARE(count(dm, Fmt(QStringLiteral("select count(*) from bug_notes where bug_id = %d"), bug)), 2);
    QCOMPARE(answer->parent->noteId, note->noteId);
    QCOMPARE(answer->bugId, bug);
    QCOMPARE(attachmentOwner(dm, file), bug);
}

void TstBugEditor::existingBugUpdate()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    // A status other than the default gives this bug two events; target has one.
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"), QStringLiteral("Передан"));
    const int target = f.addBug(f.windows, QStringLiteral("Первая"));
    BugEditorModel m(dm);
    m.Load(f.windows, bug, 0);
    QVERIFY(!m.isNew());
    QCOMPARE(m.value("status").toString(), QStringLiteral("Передан")); // the newest event
    QCOMPARE(m.attachmentKey(), bug);
    QVERIFY(!m.editable().descriptions);

    m.setValue("caption", QStringLiteral("d'Artagnan"));
    m.setValue("version", QStringLiteral("v'1"));
    // A category of 0 is stored as null.
    m.setValue("category_id", 0);
    m.setValue("folder_id", f.reports);
    // Blanks around the number are accepted, and the number is stored as rel_bug_id.
    m.setDuplicateText(QStringLiteral(" %1 ").arg(target));
    QVERIFY(m.NeedsSave());
    m.SaveBug();
    QVariantList row = dm.GetOneRecordFmt(QStringLiteral("select caption, version, category_id, folder_id, rel_bug_id, "
                                                         "severity_id from bugs where bug_id = %d"),
                                          bug);
    QCOMPARE(row[0].toString(), QStringLiteral("d'Artagnan"));
    QCOMPARE(row[1].toString(), QStringLiteral("v'1"));
    QVERIFY(row[2].isNull());
    QCOMPARE(row[3].toInt(), f.reports);
    QCOMPARE(row[4].toInt(), target);
    QCOMPARE(row[5].toInt(), f.severity);
    // Saving an existing bug adds no event: the count is still two.
    QCOMPARE(count(dm, Fmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug)), 2);
    // After the save, the edited values count as the stored ones.
    QVERIFY(!m.NeedsSave());
}

void TstBugEditor::unchangedBugNeedsNoSave()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
    BugEditorModel m(dm);
    // An existing bug is loaded with folder -1.
    m.Load(-1, bug, 0);
    // Filling the default caption on a bug that already has one must leave nothing to save.
    m.FillDefaultCaption();
    QVERIFY(m.Validate().isEmpty());
    QVERIFY(!m.NeedsSave());
    // Clearing an already empty duplicate field is no change either.
    m.setDuplicateText(QString());
    QVERIFY(!m.NeedsSave());
    // A number typed and taken back again is no change.
    m.setDuplicateText(QString::number(bug));
    QVERIFY(m.NeedsSave());
    m.setDuplicateText(QString());
    QVERIFY(!m.NeedsSave());
    // A new note counts as a change.
    m.notes().AddNote(nullptr, QStringLiteral("Заметка"));
    QVERIFY(m.NeedsSave());
}

void TstBugEditor::duplicateNumberIsCheckedBeforeAnyStatement_data()
{
    QTest::addColumn<bool>("newBug");
    QTest::addColumn<QString>("duplicate");
    // Each text must be refused with mErrorException before any statement runs. "99999999999" is
    // out of int range, and a new bug refuses a fraction too.
    QTest::newRow("statement in the field") << false << "1; delete from bugs";
    QTest::newRow("letters") << false << "12a";
    QTest::newRow("too large") << false << "99999999999";
    QTest::newRow("new bug, fraction") << true << "1.5";
}

void TstBugEditor::duplicateNumberIsCheckedBeforeAnyStatement()
{
    QFETCH(bool, newBug);
    QFETCH(QString, duplicate);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
    BugEditorModel m(dm);
    m.Load(f.windows, newBug ? -1 : bug, 0);
    m.setValue("caption", QStringLiteral("Изменено"));
    m.setDuplicateText(duplicate);
    QVERIFY_THROWS_EXCEPTION(mErrorException, m.SaveBug());
    QVERIFY(!dm.InTransaction());
    // The database still holds the one fixture bug with its caption, and a new editor stays new.
    QCOMPARE(count(dm, QStringLiteral("select count(*) from bugs")), 1);
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select caption from bugs where bug_id = %d"), bug).toString(),
             QStringLiteral("Кнопка"));
    QCOMPARE(m.isNew(), newBug);
}

void TstBugEditor::duplicateFieldCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("message");
    // Blanks and an existing bug number pass with an empty message. A free number gives
    // NoSuchBugText, and any text that is not a number gives DuplicateRefusedText.
    QTest::newRow("empty") << "  " << false << "";
    QTest::newRow("existing bug") << "" << true << "";
    QTest::newRow("no such bug") << "999" << false << BugEditorModel::NoSuchBugText();
    QTest::newRow("not a number") << "5 or 1=1" << false << BugStatusChange::DuplicateRefusedText();
}

void TstBugEditor::duplicateFieldCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, existing);
    QFETCH(QString, message);
    TestDatabase db;
    BugFixture f(db.dm());
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
    BugEditorModel m(db.dm());
    m.Load(f.windows, -1, 0);
    // The existing row checks the fixture bug's own id.
    QCOMPARE(m.CheckDuplicate(existing ? QString::number(bug) : text), message);
}

void TstBugEditor::captionDefault_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString longText = QString(130, QLatin1Char('x')) + QStringLiteral("конец");
    // The caption takes the first 128 characters: of 130 x's followed by "конец", only 128 x's
    // remain.
    QTest::newRow("new bug, long typed description") << false << "" << longText << longText.left(128);
    // A caption of blanks counts as empty and is replaced; a caption with text is kept.
    QTest::newRow("new bug, blank caption") << false << "   " << "Не печатает" << "Не печатает";
    QTest::newRow("new bug, caption kept") << false << "Своя" << "Не печатает" << "Своя";
    QTest::newRow("new bug, nothing typed") << false << "" << "" << "";
    // The newest event's comment, not the first one's.
    QTest::newRow("existing bug, stored description") << true << "" << "Набрано" << "Передано разработчику";
}

void TstBugEditor::captionDefault()
{
    QFETCH(bool, existing);
    QFETCH(QString, caption);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    TestDatabase db;
    BugFixture f(db.dm());
    // The default caption must come from the comment of the second, current event, not from the
    // first event's text.
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"), QStringLiteral("Передан"), 0, {},
                             QStringLiteral("Передано разработчику"));
    BugEditorModel m(db.dm());
    m.Load(f.windows, existing ? bug : -1, 0);
    m.setValue("caption", caption);
    m.description = typed;
    m.FillDefaultCaption();
    QCOMPARE(m.value("caption").toString().trimmed(), expected);
    // A caption failure must come first from Validate exactly when no caption could be filled in.
    QCOMPARE(m.Validate().isEmpty() || m.Validate().first().field != BugEditorModel::Field::Caption,
             !expected.isEmpty());
}

void TstBugEditor::validationInOrder_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QStringList>("messages");
    const QString c = BugEditorModel::CaptionRequiredText();
    const QString p = BugEditorModel::PriorityRequiredText();
    const QString s = BugEditorModel::SeverityRequiredText();
    // Failures always come in the order caption, priority, severity, and a caption of blanks
    // counts as missing.
    QTest::newRow("all filled") << "Ошибка" << "Средний" << 5 << QStringList{};
    QTest::newRow("all three missing") << "" << "" << 0 << QStringList{c, p, s};
    QTest::newRow("blank caption") << "  " << "Высокий" << 5 << QStringList{c};
    QTest::newRow("priority and severity") << "Ошибка" << "" << 0 << QStringList{p, s};
    QTest::newRow("caption and severity") << "" << "Средний" << 0 << QStringList{c, s};
}

void TstBugEditor::validationInOrder()
{
    QFETCH(QString, caption);
    QFETCH(QString, priority);
    QFETCH(int, severity);
    QFETCH(QStringList, messages);
    TestDatabase db;
    BugFixture f(db.dm());
    BugEditorModel m(db.dm());
    m.Load(f.windows, -1, 0);
    m.setValue("caption", caption);
    m.setValue("priority_test", priority);
    // A severity of 0 is set as an empty QVariant, not as 0.
    m.setValue("severity_id", severity ? QVariant(severity) : QVariant());
    QStringList got;
    for (const auto &failure : m.Validate())
        got << failure.message;
    QCOMPARE(got, messages);
}

void TstBugEditor::editableFields_data()
{
    QTest::addColumn<QString>("userType");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("externalId");
    // priority_test, tester_id, priority_dev, developer_id, category
    QTest::addColumn<QList<bool>>("editable");
    // A tester never gets the developer priority or developer fields, and a developer loses the
    // tester fields once the bug exists.
    QTest::newRow("tester, new") << "T" << false << "" << QList<bool>{true, true, false, false, true};
    QTest::newRow("tester, existing") << "T" << true << "" << QList<bool>{true, true, false, false, true};
    QTest::newRow("developer, new") << "D" << false << "" << QList<bool>{true, true, true, true, true};
    QTest::newRow("developer, existing") << "D" << true << "" << QList<bool>{false, false, true, true, true};
    QTest::newRow("manager, existing") << "M" << true << "" << QList<bool>{true, true, true, true, true};
    // A bug with an external id locks the tester priority and the category for managers and
    // developers alike.
    QTest::newRow("manager, exchanged bug") << "M" << true << "PRJ-12" << QList<bool>{false, true, true, true, false};
    QTest::newRow("developer, exchanged bug") << "D" << true << "PRJ-12" << QList<bool>{false, false, true, true, false};
}

void TstBugEditor::editableFields()
{
    QFETCH(QString, userType);
    QFETCH(bool, existing);
    QFETCH(QString, externalId);
    QFETCH(QList<bool>, editable);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    setCurrentUserType(dm, userType);
    // The external id is set on the fixture bug; rows for a new bug load with -1 and do not use
    // it.
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"), QStringLiteral("Создан"), 0, externalId);
    BugEditorModel m(dm);
    m.Load(f.windows, existing ? bug : -1, 0);
    const BugEditorModel::Editable e = m.editable();
    QCOMPARE((QList<bool>{e.priorityTest, e.testerId, e.priorityDev, e.developerId, e.category}), editable);
}

void TstBugEditor::changingTheLastDescription_data()
{
    QTest::addColumn<QString>("replication"); // of the newest event; "-" for a bug without events
    QTest::addColumn<int>("outcome");
    // Only an event marked "I" refuses the change as Exported; "E" or no mark leaves it editable,
    // and a bug without events gives NoEvents.
    QTest::newRow("taken over from the tracker") << "I" << int(BugEditorModel::LastDescription::Exported);
    QTest::newRow("sent to the tracker") << "E" << int(BugEditorModel::LastDescription::Editable);
    QTest::newRow("not marked") << "" << int(BugEditorModel::LastDescription::Editable);
    QTest::newRow("no events") << "-" << int(BugEditorModel::LastDescription::NoEvents);
}

void TstBugEditor::changingTheLastDescription()
{
    QFETCH(QString, replication);
    QFETCH(int, outcome);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"), QStringLiteral("Передан"));
    BugEditorModel m(dm);
    // The events are changed after Load, so LastDescriptionFor must read them at call time.
    m.Load(f.windows, bug, 0);
    if (replication == QLatin1String("-"))
        dm.RunSQLFmt(QStringLiteral("delete from bug_events where bug_id = %d"), bug);
    else if (!replication.isEmpty())
        dm.RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = '%s' where bug_id = %d and is_current = 'Y'"),
                     replication, bug);

    // The flag picks the column; true reads description_eng, as the last check shows.
    const BugEditorModel::LastDescription d = m.LastDescriptionFor(false);
    QCOMPARE(int(d.outcome), outcome);
    if (d.outcome == BugEditorModel::LastDescription::Exported)
        QCOMPARE(d.message, BugEditorModel::ExportedText());
    if (d.outcome == BugEditorModel::LastDescription::NoEvents)
        QCOMPARE(d.message, BugEditorModel::NoEventsText());
    if (d.outcome != BugEditorModel::LastDescription::Editable)
        return;

    // The newest event is the one with the highest bug_events_id.
    const int newest = dm.GetOneValueFmt(QStringLiteral("select max(bug_events_id) from bug_events where bug_id = %d"), bug)
                           .toInt();
    QCOMPARE(d.eventId, newest);
    // Each call writes one column of that event: false the description, true description_eng. The
    // newline is stored as "\r\n", and user_id becomes the current user.
    m.StoreLastDescription(d.eventId, false, QStringLiteral("It's fixed\nнет"));
    m.StoreLastDescription(d.eventId, true, QStringLiteral("O'K"));
    QVariantList row = dm.GetOneRecordFmt(QStringLiteral("select description, description_eng, user_id from bug_events "
                                                         "where bug_events_id = %d"),
                                          newest);
    QCOMPARE(row[0].toString(), QStringLiteral("It's fixed\r\nнет"));
    QCOMPARE(row[1].toString(), QStringLiteral("O'K"));
    QCOMPARE(row[2].toInt(), dm.CurrentUserId());
    QCOMPARE(m.LastDescriptionFor(true).text, QStringLiteral("O'K"));
}

QTEST_MAIN(TstBugEditor)
#include "tst_bug_editor.moc"
