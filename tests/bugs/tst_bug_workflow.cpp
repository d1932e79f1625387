// The status workflow on the seeded actions and rights: which commands a bug's
// status allows, a status change and its rollback, the duplicate number, and the
// history text in both orders.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_workflow.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Action names in toolbar order as the test database seeds them; each action's new status equals
// its name, so these strings serve as both captions and status values throughout the file.
const QStringList kSeededActions{"Снят",   "Передан", "Принят", "Отложен", "Для сборки", "Отменим?",
                                 "Создан", "Закрыт",  "Дубль",  "Open",    "Установлен"};

// Keeps the order of the actions, so the result lines up index by index with the states that
// CommandStates returns.
QStringList namesOf(const QList<BugAction> &actions)
{
    QStringList n;
    for (const BugAction &a : actions)
        n << a.name;
    return n;
}

// Runs a statement on the embedded database as it is (triggers are not T-SQL).
void native(TestDatabase &db, const QString &sql)
{
    // Goes through the raw connection rather than the data module, so SQLite trigger syntax
    // reaches the engine unchanged.
    QSqlQuery q(db.connection().database());
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

// One bug_events row; current holds the is_current text, 'Y' or 'N'.
struct EventRow
{
    int id;
    QString status;
    QString current;
};

// Ordered by event id, so the first entry is the oldest insert and the last entry is the newest
// one.
QList<EventRow> eventsOf(TDM &dm, int bug)
{
    ClientDataSet rows;
    dm.LoadDataSet(rows, Fmt(QStringLiteral("select bug_events_id, status, is_current from bug_events where bug_id = %d "
                                            "order by bug_events_id"),
                             bug));
    QList<EventRow> r;
    for (int i = 0; i < rows.rowCount(); ++i)
        r << EventRow{rows.value(i, 0).toInt(), rows.value(i, 1).toString(), rows.value(i, 2).toString()};
    return r;
}

// One string per text block; a document whose text ends with a paragraph break yields a final
// empty string, which is why the expected history lists end with "".
QStringList lines(const QTextDocument &doc)
{
    QStringList l;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        l << b.text();
    return l;
}

} // namespace

class TstBugWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void actionsInToolbarOrder();
    void commandStates_data();
    void commandStates();
    void userWithoutRightsSeesEveryCommandDisabled();
    void statusChangeStoresTheEvent_data();
    void statusChangeStoresTheEvent();
    void failedStatusChangeKeepsThePreviousEvent_data();
    void failedStatusChangeKeepsThePreviousEvent();
    void changeFromAStaleStatusIsRefused_data();
    void changeFromAStaleStatusIsRefused();
    void duplicateMustBeAWholeNumber_data();
    void duplicateMustBeAWholeNumber();
    void historyText_data();
    void historyText();
    void historyOrderSetting_data();
    void historyOrderSetting();
};

// The loaded list must match the seeded names in toolbar order, and the image indexes of the first
// and sixth actions must be the seeded ones.
void TstBugWorkflow::actionsInToolbarOrder()
{
    TestDatabase db;
    const QList<BugAction> actions = BugWorkflow::LoadActions(db.dm());
    QCOMPARE(namesOf(actions), kSeededActions);
    QCOMPARE(actions[0].imageIndex, 10);
    QCOMPARE(actions[5].imageIndex, 13);
    for (const BugAction &a : actions)
        QCOMPARE(a.newStatus, a.name);
}

// Rows show the visibility rule: with hideDisabled false every action is visible; with it true
// only the enabled ones are, unless none is enabled, in which case all are shown disabled.
void TstBugWorkflow::commandStates_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("hideDisabled");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("visible");

    // The fixture's user is in the base group, which holds "Руководитель" on the bug
    // object; the developer role is granted to nobody.
    QTest::newRow("created, list") << "Создан" << false << QStringList{"Снят", "Передан", "Дубль"} << kSeededActions;
    // Same status as the list row, but in editor mode only the three enabled commands stay
    // visible.
    QTest::newRow("created, editor") << "Создан" << true << QStringList{"Снят", "Передан", "Дубль"}
                                     << QStringList{"Снят", "Передан", "Дубль"};
    QTest::newRow("installed, editor") << "Установлен" << true << QStringList{"Передан", "Закрыт"}
                                       << QStringList{"Передан", "Закрыт"};
    QTest::newRow("handed over: developer's actions are not granted")
        << "Передан" << true << QStringList{"Закрыт"} << QStringList{"Закрыт"};
    // No command is enabled, so even in editor mode all eleven stay visible rather than leaving an
    // empty toolbar.
    QTest::newRow("nothing allowed, editor shows all disabled") << "Принят" << true << QStringList{} << kSeededActions;
    // A status that has no transitions enables nothing; it is not an error.
    QTest::newRow("status of no transition, list") << "Нет такого" << false << QStringList{} << kSeededActions;
}

void TstBugWorkflow::commandStates()
{
    QFETCH(QString, status);
    QFETCH(bool, hideDisabled);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, visible);
    TestDatabase db;
    const QStringList captions = namesOf(BugWorkflow::LoadActions(db.dm()));
    // States are matched to captions by position, so the count must equal the number of captions.
    const QList<BugWorkflow::CommandState> states = BugWorkflow::CommandStates(db.dm(), status, captions, hideDisabled);
    QCOMPARE(states.size(), captions.size());
    QStringList gotEnabled, gotVisible;
    for (int i = 0; i < states.size(); ++i) {
        if (states[i].enabled)
            gotEnabled << captions[i];
        if (states[i].visible)
            gotVisible << captions[i];
    }
    QCOMPARE(gotEnabled, enabled);
    QCOMPARE(gotVisible, visible);
}

// A freshly inserted login belongs to no group and so holds no rights; hideDisabled is true, yet,
// as in the "nothing allowed" row, every command stays visible and none is enabled.
void TstBugWorkflow::userWithoutRightsSeesEveryCommandDisabled()
{
    TestDatabase db;
    db.dm().RunSQL(QStringLiteral("insert into users (login, name) values ('guest', 'Гость')"));
    // Switches the current user for the checks that follow; CommandStates judges rights for this
    // login.
    db.dm().SetSqlLogin(QStringLiteral("guest"));
    const QStringList captions = namesOf(BugWorkflow::LoadActions(db.dm()));
    const auto states = BugWorkflow::CommandStates(db.dm(), QStringLiteral("Создан"), captions, true);
    for (const auto &s : states) {
        QVERIFY(!s.enabled);
        QVERIFY(s.visible);
    }
}

// relBug is a null QVariant when no duplicate number should be stored; stored is the description
// expected in bug_events.
void TstBugWorkflow::statusChangeStoresTheEvent_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("duplicate");
    QTest::addColumn<QVariant>("relBug");
    QTest::addColumn<QString>("stored");
    // Apostrophes, a semicolon and SQL-like text must come back byte for byte.
    QTest::newRow("comment with apostrophes and lines") << "It's O'Neil's case;\r\n-- second line\r\n' or 1=1"
                                                        << "" << QVariant()
                                                        << "It's O'Neil's case;\r\n-- second line\r\n' or 1=1";
    QTest::newRow("empty comment") << "" << "" << QVariant() << "";
    QTest::newRow("duplicate number") << "Дубль" << "17" << QVariant(17) << "Дубль";
    // Blanks around the number are ignored: " 18 " stores 18.
    QTest::newRow("duplicate number with blanks") << "" << " 18 " << QVariant(18) << "";
    // What an editor gives (bare LF, or a lone CR pasted from elsewhere) is stored
    // with the CR LF the older program's rows have.
    QTest::newRow("lines typed in the editor") << "Шаг 1\nШаг 2\n\nИтог" << "" << QVariant()
                                               << "Шаг 1\r\nШаг 2\r\n\r\nИтог";
    // Each of a lone CR, CR LF and a bare LF becomes CR LF, and an existing CR LF is not doubled:
    // "a\rb\r\nc\n" becomes "a\r\nb\r\nc\r\n".
    QTest::newRow("mixed line breaks") << "a\rb\r\nc\n" << "" << QVariant() << "a\r\nb\r\nc\r\n";
}

void TstBugWorkflow::statusChangeStoresTheEvent()
{
    QFETCH(QString, comment);
    QFETCH(QString, duplicate);
    QFETCH(QVariant, relBug);
    QFETCH(QString, stored);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"), QStringLiteral("Установлен"));
    const QList<EventRow> before = eventsOf(dm, bug);
    // A bug added in "Установлен" already has two events.
    QCOMPARE(before.size(), 2);

    // The change is built with the status the user saw ("Установлен"); Save stores the new event
    // only while that is still the current status.
    BugStatusChange change(dm, bug, QStringLiteral("Установлен"), QStringLiteral("Передан"));
    QCOMPARE(change.duplicateText(), QString());
    // An empty duplicate text leaves rel_bug_id alone.
    QVERIFY(change.Save(comment, duplicate));

    const QList<EventRow> after = eventsOf(dm, bug);
    QCOMPARE(after.size(), 3);
    // Save demotes every earlier event to 'N' and marks only the new one current.
    QCOMPARE(after[0].current, QStringLiteral("N"));
    QCOMPARE(after[1].current, QStringLiteral("N"));
    QCOMPARE(after[2].current, QStringLiteral("Y"));
    QCOMPARE(after[2].status, QStringLiteral("Передан"));
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select description from bug_events where bug_events_id = %d"), after[2].id)
                 .toString(),
             stored);
    // The event is attributed to the logged-in user.
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select user_id from bug_events where bug_events_id = %d"), after[2].id).toInt(),
             dm.CurrentUserId());
    // The list reads the new state.
    ClientDataSet list;
    dm.LoadDataSet(list, Fmt(QStringLiteral("select status, user_id from q_bugs_list where bug_id = %d"), bug));
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.FieldText(QStringLiteral("status")), QStringLiteral("Передан"));
    const QVariant rel = dm.GetOneValueFmt(QStringLiteral("select rel_bug_id from bugs where bug_id = %d"), bug);
    if (relBug.isNull())
        QVERIFY(rel.isNull() || rel.toInt() == 0);
    else
        QCOMPARE(rel.toInt(), relBug.toInt());
    // Save commits its own transaction and leaves none open.
    QVERIFY(!dm.InTransaction());

    // The field shows the stored number the next time.
    BugStatusChange again(dm, bug, QStringLiteral("Передан"), QStringLiteral("Закрыт"));
    // duplicateText is read back from the bug's rel_bug_id and is an empty string when none was
    // stored.
    QCOMPARE(again.duplicateText(), relBug.isNull() ? QString() : relBug.toString());
}

// Both rows abort inside Save: the first row at the event insert, the second row after the insert,
// when rel_bug_id is updated. The second row therefore checks that the insert and the is_current
// changes are rolled back too.
void TstBugWorkflow::failedStatusChangeKeepsThePreviousEvent_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("duplicate");
    QTest::newRow("insert of the event fails")
        << "create trigger refuse before insert on bug_events begin select raise(abort, 'вставка запрещена'); end" << "";
    QTest::newRow("duplicate number fails after the insert")
        << "create trigger refuse before update of rel_bug_id on bugs begin select raise(abort, 'запрещено'); end"
        << "5";
}

void TstBugWorkflow::failedStatusChangeKeepsThePreviousEvent()
{
    QFETCH(QString, trigger);
    QFETCH(QString, duplicate);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"), QStringLiteral("Установлен"));
    const QList<EventRow> before = eventsOf(dm, bug);
    native(db, trigger);

    BugStatusChange change(dm, bug, QStringLiteral("Установлен"), QStringLiteral("Закрыт"));
    bool failed = false;
    // The DbError raised by the trigger propagates out of Save; it is not turned into a false
    // return.
    try {
        change.Save(QStringLiteral("Проверено"), duplicate);
    } catch (const DbError &) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!dm.InTransaction());
    const QList<EventRow> after = eventsOf(dm, bug);
    // Same ids and same flags: the demotion of the old current event was undone along with the
    // insert.
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].id, before[i].id);
        QCOMPARE(after[i].current, before[i].current);
    }
    QCOMPARE(after.last().current, QStringLiteral("Y"));
    QCOMPARE(after.last().status, QStringLiteral("Установлен"));
    QVERIFY(dm.GetOneValueFmt(QStringLiteral("select rel_bug_id from bugs where bug_id = %d"), bug).toInt() == 0);
}

// Each row builds the change while the bug is "Создан", then may add another user's event before
// Save.
void TstBugWorkflow::changeFromAStaleStatusIsRefused_data()
{
    QTest::addColumn<QString>("movedTo");   // what another user set meanwhile; empty: nobody did
    QTest::addColumn<QString>("newStatus"); // chosen while the bug showed "Создан"
    QTest::addColumn<bool>("stored");
    QTest::newRow("status unchanged") << "" << "Снят" << true;
    QTest::newRow("moved on to a status the action is forbidden from") << "Передан" << "Снят" << false;
    // Allowed from there too, but the user decided on a state the bug no longer has.
    QTest::newRow("moved on to a status the action is allowed from") << "Закрыт" << "Передан" << false;
    // Keeping the status only adds a comment, but that too is refused once the status has moved.
    QTest::newRow("a comment only, after a status change") << "Передан" << "Создан" << false;
}

void TstBugWorkflow::changeFromAStaleStatusIsRefused()
{
    QFETCH(QString, movedTo);
    QFETCH(QString, newStatus);
    QFETCH(bool, stored);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
    const int other = f.addBug(f.windows, QStringLiteral("Другая"));
    // Precondition: the chosen transition is allowed from "Создан", or it is a comment-only
    // change.
    QVERIFY(dm.CanSetBugStatus(QStringLiteral("Создан"), newStatus) || newStatus == QStringLiteral("Создан"));

    BugStatusChange change(dm, bug, QStringLiteral("Создан"), newStatus);
    if (!movedTo.isEmpty()) {
        // Simulates another user: the old events lose the current mark and a new current event
        // with movedTo is added.
        dm.RunSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), bug);
        f.addEvent(bug, f.developer, movedTo, QStringLiteral("2026-03-05 12:00:00"), true, QString());
    }
    const QList<EventRow> before = eventsOf(dm, bug);
    // A refused save returns false and stores nothing, not even the duplicate number.
    QCOMPARE(change.Save(QStringLiteral("Решено"), QString::number(other)), stored);
    QVERIFY(!dm.InTransaction());
    const QList<EventRow> after = eventsOf(dm, bug);
    const QVariant rel = dm.GetOneValueFmt(QStringLiteral("select rel_bug_id from bugs where bug_id = %d"), bug);
    if (stored) {
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(after.last().status, newStatus);
        QCOMPARE(rel.toInt(), other);
        return;
    }
    // After a refusal, currentStatus reports the status actually found, which feeds
    // StatusChangedText.
    QCOMPARE(change.currentStatus(), movedTo);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.last().status, movedTo);
    QCOMPARE(after.last().current, QStringLiteral("Y"));
    QVERIFY(rel.isNull() || rel.toInt() == 0);
    QCOMPARE(BugStatusChange::StatusChangedText(QStringLiteral("Создан"), movedTo),
             QStringLiteral("Состояние ошибки уже изменено другим пользователем: «%1» вместо «Создан».\r"
                            "Изменение не сохранено, список ошибок обновлён.")
                 .arg(movedTo));
}

// Only a whole number, optionally surrounded by blanks, is accepted; "12 or 1=1" shows that
// leading digits followed by text are refused as a whole.
void TstBugWorkflow::duplicateMustBeAWholeNumber_data()
{
    QTest::addColumn<QString>("duplicate");
    QTest::newRow("letters") << "abc";
    QTest::newRow("fraction") << "12.5";
    QTest::newRow("statement") << "1 where 1=1; delete from bugs --";
    QTest::newRow("number and text") << "12 or 1=1";
}

void TstBugWorkflow::duplicateMustBeAWholeNumber()
{
    QFETCH(QString, duplicate);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка"));
    const int other = f.addBug(f.windows, QStringLiteral("Другая"));
    const QList<EventRow> before = eventsOf(dm, bug);

    BugStatusChange change(dm, bug, QStringLiteral("Создан"), QStringLiteral("Дубль"));
    try {
        change.Save(QStringLiteral("Дубль"), duplicate);
        QFAIL("a duplicate number that is not a whole number was accepted");
    } catch (const mErrorException &e) {
        QCOMPARE(e.message(), BugStatusChange::DuplicateRefusedText());
    }
    QCOMPARE(eventsOf(dm, bug).size(), before.size());
    // Still two bugs and no rel_bug_id on the other bug: nothing in the text was run.
    QCOMPARE(dm.GetOneValue(QStringLiteral("select count(*) from bugs")).toInt(), 2);
    QVERIFY(dm.GetOneValueFmt(QStringLiteral("select rel_bug_id from bugs where bug_id = %d"), other).toInt() == 0);
    QVERIFY(!dm.InTransaction());
}

// Each entry is a header line (time, user, status, separated by tabs), the comment's lines, then a
// blank line. Only the first header, the newest or the oldest depending on order, carries the area
// and the bug's title.
void TstBugWorkflow::historyText_data()
{
    QTest::addColumn<bool>("newestFirst");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("lineBreak"); // of the stored comment
    const QString head1 = QStringLiteral("01.03.2026 10:00:00\tИванова\tСоздан");
    const QString head2 = QStringLiteral("02.03.2026 11:30:00\tПетров\tПередан");
    const QString head3 = QStringLiteral("03.03.2026 09:15:00\tИванова\tЗакрыт");
    const QString first = QStringLiteral("\tОкна\t\tКнопка не нажимается");
    QTest::newRow("newest first") << true << false
                                  << QStringList{head3 + first, "Проверено", "", head2, "Строка 1", "Строка 2", "",
                                                 head1, "Найдено при проверке", ""}
                                  << "\r\n";
    // A comment stored with bare LF splits into the same lines as one stored with CR LF.
    QTest::newRow("bare line feeds of our earlier rows")
        << true << false
        << QStringList{head3 + first, "Проверено", "", head2, "Строка 1", "Строка 2", "", head1, "Найдено при проверке", ""}
        << "\n";
    QTest::newRow("oldest first") << false << false
                                  << QStringList{head1 + first, "Найдено при проверке", "", head2, "Строка 1",
                                                 "Строка 2", "", head3, "Проверено", ""}
                                  << "\r\n";
    // Only the English text is shown: events without one keep their header and blank line but show
    // no comment lines.
    QTest::newRow("english") << true << true
                             << QStringList{head3 + first, "", head2, "Line one", "", head1, ""} << "\r\n";
}

void TstBugWorkflow::historyText()
{
    QFETCH(bool, newestFirst);
    QFETCH(bool, english);
    QFETCH(QStringList, expected);
    QFETCH(QString, lineBreak);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("Кнопка не нажимается"), QStringLiteral("Передан"), 0, {},
                             QStringLiteral("Строка 1") + lineBreak + QStringLiteral("Строка 2"));
    // Gives only the "Передан" event an English text, for the "english" row.
    dm.RunSQLFmt(QStringLiteral("update bug_events set description_eng = 'Line one' where bug_id = %d and status = 'Передан'"),
                 bug);
    // Demotes the events so that the added "Закрыт" event becomes the only current one.
    dm.RunSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), bug);
    f.addEvent(bug, f.tester, QStringLiteral("Закрыт"), QStringLiteral("2026-03-03 09:15:00"), true,
               QStringLiteral("Проверено"));

    QTextDocument doc;
    // Old content proves that BuildBugHistoryText replaces the text rather than appending to it.
    doc.setPlainText(QStringLiteral("старое содержимое"));
    BugWorkflow::BuildBugHistoryText(dm, bug, &doc, english, newestFirst);
    QCOMPARE(lines(doc), expected);

    // Headers in the highlight colour at 10 points, comments in the text colour at 8.
    const QTextBlock header = doc.begin();
    const QTextCharFormat hf = header.begin().fragment().charFormat();
    QCOMPARE(hf.foreground().color(), QGuiApplication::palette().color(QPalette::Highlight));
    QCOMPARE(hf.fontPointSize(), 10.0);
    // In the English row the line after the first header is the blank separator, so there is no
    // comment fragment whose format could be checked.
    if (!english) {
        const QTextCharFormat bf = header.next().begin().fragment().charFormat();
        QCOMPARE(bf.foreground().color(), QGuiApplication::palette().color(QPalette::Text));
        QCOMPARE(bf.fontPointSize(), 8.0);
    }
}

// An empty setting or "YES" in any letter case means newest first; any other value means oldest
// first.
void TstBugWorkflow::historyOrderSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("newestFirst");
    QTest::newRow("missing") << "" << true;
    QTest::newRow("YES") << "YES" << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("NO") << "NO" << false;
    QTest::newRow("other") << "Да" << false;
}

void TstBugWorkflow::historyOrderSetting()
{
    QFETCH(QString, setting);
    QFETCH(bool, newestFirst);
    QCOMPARE(BugWorkflow::HistoryNewestFirst(setting), newestFirst);
}

QTEST_MAIN(TstBugWorkflow)
#include "tst_bug_workflow.moc"
