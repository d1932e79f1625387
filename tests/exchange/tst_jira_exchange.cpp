// The synchronisation against an in-memory JIRA: which bugs and events go out and
// in what form, the workflow actions chosen for a local status, comments read
// back, the conflict stop, and what a failure half-way leaves behind.

#include "exchange_fixture.h"

#include "data/general_routines.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The message of a call the server refused with that text. The REST binding adds
// the HTTP status, which a SOAP fault does not have.
QString Refused(ExchangeFixture &x, const QString &call, const QString &text, int status = 400)
{
    // Builds the message expected for a refused call. Over REST it is the call name, a fixed
    // phrase carrying the HTTP status, then the server's text; otherwise it is just "call: text".
    // For example, Refused(x, "createIssue", "Field 'summary' is required") gives "createIssue:
    // Field 'summary' is required" over SOAP or the double, and inserts status 400 between the two
    // parts over REST.
    if (x.rest())
        return call + QStringLiteral(": сервер JIRA ответил HTTP ") + QString::number(status) + QStringLiteral(": ") + text;
    return call + QStringLiteral(": ") + text;
}

// Whether the run closed its session last. REST keeps none (every request carries
// the login), so over REST there must be no logout call at all.
bool LoggedOutLast(ExchangeFixture &x)
{
    // Over REST the check passes only if no logout was recorded anywhere in the run. For the other
    // bindings it requires the last recorded call to be logout, so the calls list must hold at
    // least one entry.
    if (x.rest())
        return !x.jira.calls.contains(QStringLiteral("logout"));
    return x.jira.calls.last() == QLatin1String("logout");
}

} // namespace

// QTest runs each private slot as a case, and a slot's _data twin supplies its rows. Because
// initTestCase_data adds global rows, every case runs once per binding for each of its own rows.
class TestJiraExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void handedOverBugIsCreatedAndHandedOverInOneRun();
    void newBugFields_data();
    void newBugFields();
    void onlyHandedOverBugsOfExportedFoldersAreCreated();
    void eventBecomesActions_data();
    void eventBecomesActions();
    void blankEventSendsNoComment();
    void jiraCommentIsStoredAsSent_data();
    void jiraCommentIsStoredAsSent();
    void statusChangedInJiraWithoutComment();
    void foreignIssueIsOnlyLogged();
    void commentComparison_data();
    void commentComparison();
    void changeOnBothSidesStopsUntilDealtWith();
    void failedEventLeavesLaterEventsForNextRun_data();
    void failedEventLeavesLaterEventsForNextRun();
    void linkClosedBeforeAnswerSendsNothingTwice_data();
    void linkClosedBeforeAnswerSendsNothingTwice();
    void failedCreationLeavesLaterBugsForNextRun();
    void issueCreatedWithoutKeyIsAdoptedNotCreatedAgain_data();
    void issueCreatedWithoutKeyIsAdoptedNotCreatedAgain();
    void runFailures_data();
    void runFailures();
    void files_data();
    void files();
    void browserFileRemoved_data();
    void browserFileRemoved();
    void screenshotIsNamedByItsId();
};

// Every case runs against the double itself and through each binding over HTTPS to
// the same double behind a loopback server.
void TestJiraExchange::initTestCase_data()
{
    // No case reads this column with QFETCH. The fixture reads it, since initTestCase sets
    // bindingFromGlobalData.
    QTest::addColumn<QString>("binding");
    QTest::newRow("double") << QStringLiteral("double");
    QTest::newRow("rest") << QStringLiteral("rest");
    QTest::newRow("soap") << QStringLiteral("soap");
}

void TestJiraExchange::initTestCase()
{
    // A class-wide flag of the fixture. It is set here, before any case constructs an
    // ExchangeFixture, so that every fixture built later sees it.
    ExchangeFixture::bindingFromGlobalData = true;
}

void TestJiraExchange::handedOverBugIsCreatedAndHandedOverInOneRun()
{
    ExchangeFixture x;
    // The bug starts in the handed-over status, in the exported Windows folder, with a tester's
    // text padded by blanks at both ends. The creation and the hand-over must both happen in this
    // single run.
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Окно не открывается"), QStringLiteral("Передан"), 0, {},
                                  QStringLiteral("  Посмотрите, пожалуйста  "));

    // run() returns the run's error message. An empty string means the run finished without one,
    // and every case relies on that convention.
    QCOMPARE(x.run(), QString());

    QCOMPARE(x.jira.loggedUser, QStringLiteral("exchange"));
    QCOMPARE(x.jira.loggedPassword, QStringLiteral("secret"));
    QCOMPARE(x.jira.issues.size(), 1);
    const FakeJira::Issue &issue = x.jira.issue(QStringLiteral("WKP-1"));
    QCOMPARE(issue.data.summary, QStringLiteral("Окно не открывается"));
    // The issue description is a fixed text from the fixture, not the bug's summary or the
    // tester's text.
    QCOMPARE(issue.data.description, QStringLiteral("Найдено при проверке"));
    QCOMPARE(issue.data.project, QStringLiteral("WKP"));
    QCOMPARE(issue.data.type, QStringLiteral("1"));
    QCOMPARE(x.jira.statusName(issue.data.status), QStringLiteral("Передан в ПЛВ"));
    // Only one workflow action is performed, because a newly created issue starts in Open and one
    // action from Open reaches the handed-over status.
    QCOMPARE(x.jira.performed, QStringList{QStringLiteral("Передать в ПЛВ")});
    QCOMPARE(issue.comments.size(), 1);
    // The body is the tester's text trimmed at both ends and prefixed with the tester's login and
    // a colon. The surrounding blanks from addBug are gone.
    QCOMPARE(issue.comments[0].body, QStringLiteral("petrov: Посмотрите, пожалуйста"));
    // REST takes no author: the comment is the exchange login's, the body names the tester.
    QCOMPARE(issue.comments[0].author, x.rest() ? QStringLiteral("exchange") : QStringLiteral("petrov"));

    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).toString(), QStringLiteral("WKP-1"));
    // Both of the bug's events are marked 'E' after this single run.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and ReplicationState = 'E'"), bug).toInt(), 2);
    // The handed-over event keeps the JIRA comment id in external_id. A later run uses this link
    // to compare the stored text with what JIRA holds.
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bug_events where bug_id = %d and status = 'Передан'"), bug).toString(),
             issue.comments[0].id);
    QVERIFY(x.log.contains(QStringLiteral("BugID = %1 залили новую ошибку").arg(bug)));
    QVERIFY(x.log.contains(QStringLiteral("По ошибке %1 выполнено действие \"Передать в ПЛВ\"").arg(bug)));

    // Nothing changed on either side: the next run sends and imports nothing.
    const int events = x.value(QStringLiteral("select count(*) from bug_events")).toInt();
    // Clearing the recorded calls makes the counts below, and calls.first(), reflect only the
    // second run.
    x.jira.calls.clear();
    QCOMPARE(x.run(), QString());
    QCOMPARE(x.jira.count(QStringLiteral("createIssue")), 0);
    QCOMPARE(x.jira.count(QStringLiteral("addComment")), 0);
    QCOMPARE(x.jira.count(QStringLiteral("progressWorkflowAction")), 0);
    QCOMPARE(x.value(QStringLiteral("select count(*) from bug_events")).toInt(), events);
    // The session is opened even when there is nothing to send.
    QCOMPARE(x.jira.calls.first(), QStringLiteral("login"));
    QVERIFY(LoggedOutLast(x));
}

void TestJiraExchange::newBugFields_data()
{
    QTest::addColumn<QString>("priorityTest");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("folder");

    // With blanks around it, the category still yields component 200. Trimming happens before the
    // category is matched.
    QTest::newRow("second priority, category with blanks") << "Высокий" << " Окна " << "4" << "200" << "Окна";
    // Differing only in case, the category yields no component, so the match is case-sensitive.
    // The other priority name maps to "5".
    QTest::newRow("first priority, category differs in case") << "Критический" << "окна" << "5" << "" << "Окна";
    // A priority name outside the mapping falls back to "3", and a bug without a category sends no
    // component.
    QTest::newRow("unknown priority, no category") << "Непонятный" << "" << "3" << "" << "Отчёты";
}

void TestJiraExchange::newBugFields()
{
    QFETCH(QString, priorityTest);
    QFETCH(QString, category);
    QFETCH(QString, priority);
    QFETCH(QString, component);
    QFETCH(QString, folder);
    ExchangeFixture x;
    // The folder column picks one of two fixture folders. Its caption is what must arrive in
    // customfield_10021.
    const int bug = x.bugs.addBug(folder == QStringLiteral("Окна") ? x.bugs.windows : x.bugs.reports, QStringLiteral("Ошибка"),
                                  QStringLiteral("Передан"));
    // Any priority text, including one the exchange does not know, is written straight into the
    // bug row.
    x.db.dm().RunSQLFmt(QStringLiteral("update bugs set priority_test = '%s' where bug_id = %d"), priorityTest, bug);
    if (!category.isEmpty()) {
        x.db.dm().RunSQLFmt(QStringLiteral("insert into bug_categories (caption, status) values ('%s', 'A')"), category);
        // LastIdentity must be read right after the insert, before any other statement, so that it
        // still names the new category.
        x.db.dm().RunSQLFmt(QStringLiteral("update bugs set category_id = %d where bug_id = %d"), x.db.dm().LastIdentity(), bug);
    }

    QCOMPARE(x.run(), QString());

    const JiraIssue &issue = x.jira.issue(QStringLiteral("WKP-1")).data;
    QCOMPARE(issue.priority, priority);
    // An empty component list is compared as an empty string, which matches the rows whose
    // expected component is "".
    QCOMPARE(issue.components.isEmpty() ? QString() : issue.components[0].id, component);
    // Exactly two custom fields are sent: the folder and a fixed login, the same in every row.
    QCOMPARE(issue.customFieldValues.size(), 2);
    // REST sends the fields as one JSON object, whose members have no order.
    QList<JiraCustomFieldValue> fields = issue.customFieldValues;
    // The swap applies only over REST. For the double and SOAP, the order must already be 10021
    // then 10020.
    if (x.rest() && fields[0].customfieldId == QLatin1String("customfield_10020"))
        fields.swapItemsAt(0, 1);
    QCOMPARE(fields[0].customfieldId, QStringLiteral("customfield_10021"));
    QCOMPARE(fields[0].values, QStringList{folder});
    QCOMPARE(fields[1].customfieldId, QStringLiteral("customfield_10020"));
    QCOMPARE(fields[1].values, QStringList{QStringLiteral("ivanova")});
}

void TestJiraExchange::onlyHandedOverBugsOfExportedFoldersAreCreated()
{
    ExchangeFixture x;
    // Without a status argument, the bug is not handed over, so it must not be created.
    const int created = x.bugs.addBug(x.bugs.windows, QStringLiteral("Только создана"));
    const int local = x.bugs.addFolder(x.bugs.project, QStringLiteral("Внутреннее"));
    // A folder marked 'N' keeps its bugs out of JIRA even when they are handed over.
    x.db.dm().RunSQLFmt(QStringLiteral("update bug_folders set need_export = 'N' where folder_id = %d"), local);
    const int kept = x.bugs.addBug(local, QStringLiteral("Не для ПЛВ"), QStringLiteral("Передан"));
    const int unset = x.bugs.addFolder(x.bugs.project, QStringLiteral("Без отметки"));
    // A null need_export counts as exported: the bug in this folder is the one that gets created.
    x.db.dm().RunSQLFmt(QStringLiteral("update bug_folders set need_export = null where folder_id = %d"), unset);
    const int exported = x.bugs.addBug(unset, QStringLiteral("Папка без отметки"), QStringLiteral("Передан"));

    QCOMPARE(x.run(), QString());
    QCOMPARE(x.jira.issues.size(), 1);
    QCOMPARE(x.jira.issue(QStringLiteral("WKP-1")).data.summary, QStringLiteral("Папка без отметки"));
    QVERIFY(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), created).isNull());
    QVERIFY(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), kept).isNull());
    // None of the kept bug's events gets any ReplicationState, so the run did not touch them at
    // all.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and ReplicationState is not null"), kept).toInt(), 0);
    QVERIFY(!x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), exported).isNull());

    // Handed over later: created on the next run, and the hand-over sent as its action.
    x.addEvent(created, QStringLiteral("Передан"), QString());
    QCOMPARE(x.run(), QString());
    QCOMPARE(x.jira.issues.size(), 2);
    // The double numbers its keys in order of creation, so the second issue is WKP-2.
    QCOMPARE(x.jira.statusName(x.jira.issue(QStringLiteral("WKP-2")).data.status), QStringLiteral("Передан в ПЛВ"));
}

void TestJiraExchange::eventBecomesActions_data()
{
    QTest::addColumn<QString>("jiraStatus");
    QTest::addColumn<QString>("localStatus");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("jiraAfter");
    // When empty, the row must succeed. Otherwise the run's message must end with this text.
    QTest::addColumn<QString>("error"); // the end of the run's message

    // Each literal is decoded as UTF-8, so the Cyrillic action names compare equal to what the
    // double records.
    const auto list = [](std::initializer_list<const char *> l) {
        QStringList s;
        for (const char *n : l)
            s << QString::fromUtf8(n);
        return s;
    };
    QTest::newRow("handed over from open") << "Open" << "Передан" << list({"Передать в ПЛВ"}) << "Передан в ПЛВ" << "";
    // The actions form a path. From accepted, the issue is first reopened, then handed over, which
    // is two actions for one local event.
    QTest::newRow("handed over from accepted") << "Принято ПЛВ" << "Передан" << list({"Открыть", "Передать в ПЛВ"}) << "Передан в ПЛВ" << "";
    QTest::newRow("handed over from cancelled") << "Отменено ПЛВ" << "Передан" << list({"Вернуть"}) << "Передан в ПЛВ" << "";
    QTest::newRow("cancel from accepted") << "Принято ПЛВ" << "Отменим?" << list({"Отклонено"}) << "Отменено ПЛВ" << "";
    QTest::newRow("cancel from open") << "Open" << "Отменим?" << list({"Передать в ПЛВ", "Отклонить"}) << "Отменено ПЛВ" << "";
    QTest::newRow("accepted from open") << "Open" << "Принят" << list({"Передать в ПЛВ", "Принять"}) << "Принято ПЛВ" << "";
    // Installed from handed over needs three actions in sequence: accept, fixed, install.
    QTest::newRow("installed from handed over") << "Передан в ПЛВ" << "Установлен"
                                                << list({"Принять", "Исправлено", "Установить"}) << "Установлено" << "";
    QTest::newRow("for build from open") << "Open" << "Для сборки" << list({"Передать в ПЛВ", "Принять", "Исправлено"})
                                         << "Исправлено" << "";
    QTest::newRow("postponed") << "Принято ПЛВ" << "Отложен" << list({"Отложить"}) << "Отложено" << "";
    // A duplicate, like a withdrawal in the next row, closes the issue with one action whatever
    // its status was.
    QTest::newRow("duplicate closes") << "Open" << "Дубль" << list({"Закрыть"}) << "Closed" << "";
    QTest::newRow("withdrawn closes") << "Исправлено" << "Снят" << list({"Закрыть"}) << "Closed" << "";
    // If JIRA already shows the mapped status, no action is performed, but the comment is still
    // sent.
    QTest::newRow("same status: comment only") << "Передан в ПЛВ" << "Передан" << QStringList() << "Передан в ПЛВ" << "";
    // From Open, no reachable action leads to installed. The message lists the actions JIRA
    // offered, each followed by a comma.
    QTest::newRow("installed from open: no such action")
        << "Open" << "Установлен" << QStringList() << "Open"
        << "JIRAСтатус = Создан ZVСтатус = Установлен : Не сумел перекодировать акцию Не знаю Акцию для Установлен "
           "доступно: Передать в ПЛВ,Закрыть,";
    // No mapping exists for returning to the created status from handed over, so nothing is sent.
    QTest::newRow("created has no rule") << "Передан в ПЛВ" << "Создан" << QStringList() << "Передан в ПЛВ"
                                         << "Не знаю как передать статус \"Создан\" в акцию при старом статусе \"Передан\"";
}

void TestJiraExchange::eventBecomesActions()
{
    QFETCH(QString, jiraStatus);
    QFETCH(QString, localStatus);
    QFETCH(QStringList, actions);
    QFETCH(QString, jiraAfter);
    QFETCH(QString, error);
    ExchangeFixture x;
    // addIssue returns the new key.
    const QString key = x.jira.addIssue(jiraStatus);
    // The bug is linked with the local status that corresponds to the issue's JIRA status. Both
    // sides agree before the event, so the event is the only change to send.
    const int bug = x.linkedBug(key, JiraExchange::LocalStatusOf(jiraStatus));
    const int event = x.addEvent(bug, localStatus, QStringLiteral("Текст события"));

    // The message is checked only after the JIRA side has been checked, because the actions must
    // match on both paths.
    const QString message = x.run();

    // performed lists the names of the actions in the order they were done. It stays empty when
    // nothing was done.
    QCOMPARE(x.jira.performed, actions);
    QCOMPARE(x.jira.statusName(x.jira.issue(key).data.status), jiraAfter);
    if (!error.isEmpty()) {
        // A failure names the event id with the key in parentheses, followed by two blanks before
        // the JIRA status part.
        QVERIFY2(message.startsWith(QStringLiteral("Проблемы по bug_event_id %1(%2)  JIRAСтатус").arg(event).arg(key)),
                 qPrintable(message));
        QVERIFY2(message.endsWith(error), qPrintable(message));
        // A failed event stays unmarked, so the next run tries it again. No comment was sent in
        // this run either.
        QCOMPARE(x.replication(event), QString());
        QCOMPARE(x.jira.count(QStringLiteral("addComment")), 0);
        QVERIFY(LoggedOutLast(x));
        return;
    }
    QCOMPARE(message, QString());
    QCOMPARE(x.replication(event), QStringLiteral("E"));
    const QList<JiraComment> &comments = x.jira.issue(key).comments;
    QCOMPARE(comments.size(), 1);
    QCOMPARE(comments[0].body, QStringLiteral("petrov: Текст события"));
    // The event's external_id must equal the id of the comment just added.
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bug_events where bug_events_id = %d"), event).toString(),
             comments[0].id);
}

void TestJiraExchange::blankEventSendsNoComment()
{
    ExchangeFixture x;
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // The text consists only of blanks and a line break. It counts as empty, so no comment is
    // sent.
    const int event = x.addEvent(bug, QStringLiteral("Принят"), QStringLiteral(" \r\n "));

    QCOMPARE(x.run(), QString());
    QCOMPARE(x.jira.performed, QStringList{QStringLiteral("Принять")});
    QCOMPARE(x.jira.count(QStringLiteral("addComment")), 0);
    QCOMPARE(x.replication(event), QStringLiteral("E"));
    // With no comment sent, the event is marked 'E' but keeps a null external_id.
    QVERIFY(x.valueFmt(QStringLiteral("select external_id from bug_events where bug_events_id = %d"), event).isNull());
}

void TestJiraExchange::jiraCommentIsStoredAsSent_data()
{
    QTest::addColumn<QString>("body");
    // The apostrophes and the statement-like text in the next row check that the import stores the
    // text unchanged through the SQL it runs.
    QTest::newRow("apostrophes") << QStringLiteral("It's 'quoted' ''twice''");
    QTest::newRow("statement-like") << QStringLiteral("x'); delete from bugs; --");
    QTest::newRow("line breaks") << QStringLiteral("строка 1\r\nстрока 2\nстрока 3");
    // Characters outside the basic plane take two UTF-16 units each in a QString, and must survive
    // the round trip intact.
    QTest::newRow("outside the basic plane") << QStringLiteral("смайл \U0001F600 и ключ \U0001D11E");
    // The text is 102400 copies of one Cyrillic letter.
    QTest::newRow("100 KB") << QString(100 * 1024, QChar(u'я'));
}

void TestJiraExchange::jiraCommentIsStoredAsSent()
{
    QFETCH(QString, body);
    ExchangeFixture x;
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // The author's login contains an apostrophe, so the user lookup and creation are exercised
    // with a quote in the name.
    const QString commentId = x.jira.addJiraComment(key, QStringLiteral("o'neil"), body);

    QCOMPARE(x.run(), QString());

    // Exactly one event is imported, marked 'I'.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and ReplicationState = 'I'"), bug).toInt(), 1);
    const QVariantList row = x.db.dm().GetOneRecordFmt(
        QStringLiteral("select description, status, is_current, external_id, user_id from bug_events where bug_id = %d "
                       "and ReplicationState = 'I'"),
        bug);
    // The description is stored exactly as JIRA sent it. In the line-breaks row, the \r\n and the
    // \n stay as they were.
    QCOMPARE(VarArrayFieldText(row, QStringLiteral("description")), body);
    // A plain comment brings no status change, so the imported event repeats the bug's current
    // local status.
    QCOMPARE(VarArrayFieldText(row, QStringLiteral("status")), QStringLiteral("Передан"));
    QCOMPARE(VarArrayFieldText(row, QStringLiteral("is_current")), QStringLiteral("Y"));
    QCOMPARE(VarArrayFieldText(row, QStringLiteral("external_id")), commentId);
    // The imported event's user resolves back to the comment's author login, apostrophe included.
    QCOMPARE(x.db.dm().GetUserLogin(VarArrayFieldInt(row, QStringLiteral("user_id"))), QStringLiteral("o'neil"));
    // Exactly one event stays current after the import adds its own current event.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and is_current = 'Y'"), bug).toInt(), 1);
    QVERIFY(x.log.contains(QStringLiteral("Добавлен комментарий к ") + key));

    // Read again on the next run, the stored comment still matches.
    QCOMPARE(x.run(), QString());
    // The count stays where the first run left it, so the comment was matched and not imported a
    // second time.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug).toInt(), 3);
}

void TestJiraExchange::statusChangedInJiraWithoutComment()
{
    ExchangeFixture x;
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // The status changes in the double only, with no comment, and updated is set so the import has
    // a time for the event.
    x.jira.issue(key).data.status = x.jira.statusId(QStringLiteral("Исправлено"));
    x.jira.issue(key).data.updated = QStringLiteral("2026-03-15T16:45:00.000+03:00");

    QCOMPARE(x.run(), QString());

    const QVariantList row = x.db.dm().GetOneRecordFmt(
        QStringLiteral("select status, user_id, date_event, ReplicationState, is_current from bug_events "
                       "where bug_id = %d and ReplicationState = 'I'"),
        bug);
    // The JIRA status Исправлено maps back to the local status Для сборки, the reverse of the
    // for-build row of eventBecomesActions.
    QCOMPARE(VarArrayFieldText(row, QStringLiteral("status")), QStringLiteral("Для сборки"));
    // A change without a comment is recorded under the user whose login is ПЛВ.
    QCOMPARE(x.db.dm().GetUserLogin(VarArrayFieldInt(row, QStringLiteral("user_id"))), QStringLiteral("ПЛВ"));
    // date_event comes from the issue's updated field, including its offset, converted to local
    // time. The milliseconds do not take part.
    QCOMPARE(VarArrayField(row, QStringLiteral("date_event")).toDateTime(),
             QDateTime::fromString(QStringLiteral("2026-03-15T16:45:00+03:00"), Qt::ISODate).toLocalTime());
    QVERIFY(x.log.contains(QStringLiteral("Изменено состояние без комментария ") + key));
    // The status now agrees: nothing more on the next run.
    QCOMPARE(x.run(), QString());
    // Once both sides show the same status, the second run adds no event.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug).toInt(), 3);
}

void TestJiraExchange::foreignIssueIsOnlyLogged()
{
    ExchangeFixture x;
    // No local bug is linked to this issue. The second argument is the summary, which the log line
    // below repeats.
    const QString key = x.jira.addIssue(QStringLiteral("Open"), QStringLiteral("Чужая"));
    x.jira.addJiraComment(key, QStringLiteral("someone"), QStringLiteral("текст"));
    const int events = x.value(QStringLiteral("select count(*) from bug_events")).toInt();

    QCOMPARE(x.run(), QString());
    QVERIFY(x.log.contains(QStringLiteral("По чужой ошибке информацию не закачиваю ") + key + QStringLiteral(" Чужая")));
    QCOMPARE(x.value(QStringLiteral("select count(*) from bug_events")).toInt(), events);
    // Its comments are never fetched, and no events are added.
    QCOMPARE(x.jira.count(QStringLiteral("getComments")), 0);
}

void TestJiraExchange::commentComparison_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("same");

    // Equality ignores a leading login prefix, blanks at either end, and the difference between
    // CR-LF and LF.
    QTest::newRow("login and text") << "Исправьте" << "petrov: Исправьте" << true;
    QTest::newRow("text alone, blanks around") << "  Исправьте " << "\nИсправьте  " << true;
    QTest::newRow("local CR-LF, JIRA LF") << "раз\r\nдва" << "petrov: раз\nдва" << true;
    // An edit, a change of case, or another login in front each count as a different comment.
    QTest::newRow("edited in JIRA") << "Исправьте" << "petrov: Исправьте срочно" << false;
    QTest::newRow("case differs") << "Исправьте" << "petrov: исправьте" << false;
    QTest::newRow("someone else's login") << "Исправьте" << "ivanova: Исправьте" << false;
}

void TestJiraExchange::commentComparison()
{
    QFETCH(QString, description);
    QFETCH(QString, body);
    QFETCH(bool, same);
    ExchangeFixture x;
    const QString key = x.jira.addIssue(QStringLiteral("Принято ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Принят"));
    const QString id = x.jira.addJiraComment(key, QStringLiteral("petrov"), body);
    const int event = x.addEvent(bug, QStringLiteral("Принят"), description);
    // The event is marked as already sent with the JIRA comment's id. The run then compares the
    // event's local text with that comment's body.
    x.db.dm().RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = 'E', external_id = '%s' where bug_events_id = %d"),
                        id, event);

    const QString message = x.run();
    if (same) {
        QCOMPARE(message, QString());
        return;
    }
    // A mismatch stops the whole run with a message ending in the issue key.
    QCOMPARE(message, QStringLiteral("Замена комментария -----------------> Экспорт прерван!!!!!!! ") + key);
    const qsizetype at = x.log.indexOf(QStringLiteral("Произведена замена комментария "));
    QVERIFY(at >= 0);
    // The three log lines after the marker line are the local text, an arrow, and the JIRA body,
    // in that order.
    QCOMPARE(x.log.mid(at + 1, 3), (QStringList{description, QStringLiteral("------------> "), body}));
    // Nothing after the import ran.
    QCOMPARE(x.jira.count(QStringLiteral("getIssue")), 0);
}

void TestJiraExchange::changeOnBothSidesStopsUntilDealtWith()
{
    ExchangeFixture x;
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // One local event is still unsent while the issue also has a new JIRA comment, so both sides
    // have changed.
    const int pending = x.addEvent(bug, QStringLiteral("Отложен"), QStringLiteral("Ждём сборку"));
    x.jira.addJiraComment(key, QStringLiteral("partner"), QStringLiteral("Уже исправляем"));

    const QString expected = QStringLiteral("По ошибке %1 внесены изменения в двух системах. Требуется ручная синхронизация").arg(bug);
    QCOMPARE(x.run(), expected);
    // The second run gives the same message. The stop persists until the case is settled by hand.
    QCOMPARE(x.run(), expected);
    // No comment goes out and no event comes in: the bug's event count is unchanged after both
    // runs.
    QCOMPARE(x.jira.count(QStringLiteral("addComment")), 0);
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d"), bug).toInt(), 3);

    // The tester settles it by hand (here: takes the local event as sent).
    x.db.dm().RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = 'E' where bug_events_id = %d"), pending);
    QCOMPARE(x.run(), QString());
    // Once the local event is taken as sent, the next run imports the JIRA comment as a single 'I'
    // event.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and ReplicationState = 'I'"), bug).toInt(), 1);
}

void TestJiraExchange::failedEventLeavesLaterEventsForNextRun_data()
{
    // "refused": the server answers the call with an error; over the wire also "drop":
    // the server does the call but its answer breaks off halfway, and "slow": the
    // answer comes after the timeout (no call: every answer slow, within the timeout).
    QTest::addColumn<QString>("trouble");
    // This is the call name the trouble applies to. It is empty only in the every-answer-slow row.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("nth"); // 0: every call of the name
    QTest::addColumn<int>("marked"); // events marked sent by the troubled run
    // The import reads the comments of the three issues first (calls 1 to 3).
    QTest::newRow("comment refused") << "refused" << "addComment" << 2 << 1;
    QTest::newRow("issue not read") << "refused" << "getIssue" << 2 << 1;
    QTest::newRow("action refused") << "refused" << "progressWorkflowAction" << 2 << 1;
    // Counting the three comment reads of the import, the fifth getComments call follows the
    // second comment. That comment reaches JIRA, but its id is not read back.
    QTest::newRow("comment sent, its id not read back") << "refused" << "getComments" << 5 << 1;
    QTest::newRow("link breaks in the 2nd comment") << "drop" << "addComment" << 2 << 1;
    QTest::newRow("link breaks in the 2nd list of actions") << "drop" << "getAvailableActions" << 2 << 1;
    // The third getIssue breaks, so the first two events are sent and marked is 2.
    QTest::newRow("link breaks reading the 3rd issue") << "drop" << "getIssue" << 3 << 2;
    QTest::newRow("2nd comment answered after the timeout") << "slow" << "addComment" << 2 << 1;
    QTest::newRow("2nd action answered after the timeout") << "slow" << "progressWorkflowAction" << 2 << 1;
    // The search is the first call to time out, so the run stops before any event is sent. The
    // message then begins with the call name itself.
    QTest::newRow("search answered after the timeout") << "slow" << "getIssuesFromFilter" << 1 << 0;
    // Each answer waits 20 ms against a 1000 ms timeout, so all three events are sent.
    QTest::newRow("every answer slow, within the timeout") << "slow" << "" << 0 << 3;
}

void TestJiraExchange::failedEventLeavesLaterEventsForNextRun()
{
    QFETCH(QString, trouble);
    QFETCH(QString, call);
    QFETCH(int, nth);
    QFETCH(int, marked);
    ExchangeFixture x;
    // Drops and delays need a transport between the exchange and the double, so the double binding
    // skips those rows.
    if (trouble != QLatin1String("refused") && !x.overWire())
        QSKIP("a link only exists over the wire");
    // The REST search brings the comments along: its import reads none on their own.
    if (call == QLatin1String("getComments") && x.rest())
        nth -= 3;
    QList<int> events;
    QStringList keys;
    // Three issues are added, each with a linked bug and one unsent Принят event with its own
    // text. The checks index events and keys by the order in which they were added.
    for (int i = 0; i < 3; ++i) {
        keys << x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
        const int bug = x.linkedBug(keys.last(), QStringLiteral("Передан"));
        events << x.addEvent(bug, QStringLiteral("Принят"), QStringLiteral("Принято в работу %1").arg(i));
    }
    // The per-call timeout is 1000 ms, against which the 5000 ms delay is too late and the 20 ms
    // delay is not.
    x.settings.timeoutMs = 1000;
    if (trouble == QLatin1String("refused"))
        x.jira.failOn(call, nth, QStringLiteral("Connection reset"));
    else if (trouble == QLatin1String("drop"))
        x.link().dropOn(call, nth);
    else
        x.link().slow(call.isEmpty() ? 20 : 5000, call, nth);

    const QString message = x.run();
    // The expected message depends on how far the run got. All events sent means success, none
    // sent means the failing call heads the message, and otherwise the message names the first
    // unsent event.
    if (marked == 3) {
        QCOMPARE(message, QString());
    } else if (marked == 0) {
        QVERIFY2(message.startsWith(call + QStringLiteral(": ")), qPrintable(message));
    } else {
        // The message names events[marked], the first event left unsent, together with its issue
        // key.
        QVERIFY2(message.startsWith(QStringLiteral("Проблемы по bug_event_id %1(%2) ").arg(events[marked]).arg(keys[marked])),
                 qPrintable(message));
        if (trouble == QLatin1String("refused"))
            QVERIFY2(message.endsWith(QStringLiteral(" : ") + Refused(x, call, QStringLiteral("Connection reset"))), qPrintable(message));
        else
            QVERIFY2(message.contains(QStringLiteral(" : ") + call + QStringLiteral(": ")), qPrintable(message));
    }
    for (int i = 0; i < 3; ++i)
        QCOMPARE(x.replication(events[i]), i < marked ? QStringLiteral("E") : QString());
    QVERIFY(LoggedOutLast(x));

    // With the trouble removed, the second run must complete everything left over.
    x.jira.clearFailure();
    if (x.overWire())
        x.link().clearTroubles();
    QCOMPARE(x.run(), QString());
    // Whatever reached JIRA before the run stopped is not sent again.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(x.replication(events[i]), QStringLiteral("E"));
        const QList<JiraComment> &comments = x.jira.issue(keys[i]).comments;
        QCOMPARE(comments.size(), 1);
        // Where the first run's comment reached JIRA but its answer was lost, the stored id still
        // equals the comment's id. The second run recovered it instead of sending the comment
        // again.
        QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bug_events where bug_events_id = %d"), events[i]).toString(),
                 comments[0].id);
        QCOMPARE(x.jira.statusName(x.jira.issue(keys[i]).data.status), QStringLiteral("Принято ПЛВ"));
    }
    // Exactly three accept actions are performed across both runs, one per issue.
    QCOMPARE(x.jira.performed.count(QStringLiteral("Принять")), 3);
    // The comments this program added itself are never imported back as JIRA's own.
    QCOMPARE(x.value(QStringLiteral("select count(*) from bug_events where ReplicationState = 'I'")).toInt(), 0);
}

void TestJiraExchange::linkClosedBeforeAnswerSendsNothingTwice_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("creation") << "createIssue";
    QTest::newRow("action") << "progressWorkflowAction";
    QTest::newRow("comment") << "addComment";
}

void TestJiraExchange::linkClosedBeforeAnswerSendsNothingTwice()
{
    QFETCH(QString, call);
    ExchangeFixture x;
    if (!x.overWire())
        QSKIP("a link only exists over the wire");
    // A marker field is configured, so that an issue created without a readable answer can still
    // be recognised as this bug's.
    x.settings.bugIdFieldId = QStringLiteral("customfield_10030");
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Окно не открывается"), QStringLiteral("Передан"), 0, {},
                                  QStringLiteral("Посмотрите"));
    // The server did the call, then the link closed before a byte of its answer.
    x.link().dropOn(call, 1, true);
    // The first run's message is not checked, since it depends on how each binding reports the
    // broken link.
    x.run();
    x.link().clearTroubles();
    QCOMPARE(x.run(), QString());
    // After the retry run, both of the bug's events are marked 'E'.
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and ReplicationState = 'E'"), bug).toInt(), 2);

    // The HTTP client would send the request again by itself when the link closes
    // before the answer began; a call that changes an issue must reach the server once.
    QCOMPARE(x.jira.count(call), 1);
    // One issue, one hand-over action, and one comment exist, whichever of the three calls was
    // interrupted.
    QCOMPARE(x.jira.issues.size(), 1);
    QCOMPARE(x.jira.performed, QStringList{QStringLiteral("Передать в ПЛВ")});
    QCOMPARE(x.jira.issue(QStringLiteral("WKP-1")).comments.size(), 1);
}

void TestJiraExchange::failedCreationLeavesLaterBugsForNextRun()
{
    ExchangeFixture x;
    const int first = x.bugs.addBug(x.bugs.windows, QStringLiteral("Первая"), QStringLiteral("Передан"));
    const int second = x.bugs.addBug(x.bugs.windows, QStringLiteral("Вторая"), QStringLiteral("Передан"));
    // The second createIssue call is refused, so the first bug is created and the second is not.
    x.jira.failOn(QStringLiteral("createIssue"), 2, QStringLiteral("Field 'summary' is required"));

    // The message is a fixed prefix with the bug id and a trailing blank, followed by the refusal
    // text.
    QCOMPARE(x.run(), QStringLiteral("Ошибка заливки %1 ").arg(second)
                          + Refused(x, QStringLiteral("createIssue"), QStringLiteral("Field 'summary' is required")));
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), first).toString(), QStringLiteral("WKP-1"));
    QVERIFY(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), second).isNull());

    x.jira.clearFailure();
    QCOMPARE(x.run(), QString());
    QCOMPARE(x.jira.issues.size(), 2);
    // Three creations in total: two in the failed run and one for the remaining bug in the second
    // run. The first bug is not created again.
    QCOMPARE(x.jira.count(QStringLiteral("createIssue")), 3);
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), second).toString(), QStringLiteral("WKP-2"));
    // Each bug's hand-over action is performed exactly once over both runs.
    QCOMPARE(x.jira.performed.count(QStringLiteral("Передать в ПЛВ")), 2);
}

void TestJiraExchange::issueCreatedWithoutKeyIsAdoptedNotCreatedAgain_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<int>("issuesAfterRetry");
    // Without a marker field nothing can tell the issue is ours.
    QTest::newRow("marker field") << QStringLiteral("customfield_10030") << 1;
    // With no marker field, the issue whose answer was lost cannot be found, so the retry creates
    // a second one, giving two new issues in total.
    QTest::newRow("no marker field") << QString() << 2;
}

void TestJiraExchange::issueCreatedWithoutKeyIsAdoptedNotCreatedAgain()
{
    QFETCH(QString, marker);
    QFETCH(int, issuesAfterRetry);
    ExchangeFixture x;
    x.settings.bugIdFieldId = marker;
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Окно не открывается"), QStringLiteral("Передан"));
    // Someone else's issue carrying a number that is no bug of ours, and one naming a
    // bug that is linked already: neither is adopted.
    const int linked = x.linkedBug(x.jira.addIssue(QStringLiteral("Open")), QStringLiteral("Создан"));
    const QString foreign = x.jira.addIssue(QStringLiteral("Open"));
    // The marker value "abc" is not a number, so it can name no local bug.
    x.jira.issue(foreign).data.customFieldValues = {{QStringLiteral("customfield_10030"), {QStringLiteral("abc")}}};
    const QString stray = x.jira.addIssue(QStringLiteral("Open"));
    // This marker names a bug that is already linked, so adopting it would take over another bug's
    // issue.
    x.jira.issue(stray).data.customFieldValues = {{QStringLiteral("customfield_10030"), {QString::number(linked)}}};
    // The double creates the issue but the creator never gets its answer.
    x.jira.loseCreateAnswer = true;

    const QString lost = x.run();
    // Over the wire the link breaks in the answer; the binding says so in its own words.
    if (x.overWire())
        QVERIFY2(lost.startsWith(QStringLiteral("Ошибка заливки %1 createIssue: ").arg(bug)), qPrintable(lost));
    else
        QCOMPARE(lost, QStringLiteral("Ошибка заливки %1 createIssue: соединение разорвано").arg(bug));
    // The issue exists in JIRA while the bug still has no external_id.
    QCOMPARE(x.jira.issues.size(), 4);
    QVERIFY(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).isNull());
    const QString created = QStringLiteral("WKP-4");

    QCOMPARE(x.run(), QString());
    // With the marker, the retry adopts WKP-4 and creates nothing, giving 3 + 1 issues. Without
    // the marker, a second issue is created, giving 3 + 2.
    QCOMPARE(x.jira.issues.size(), 3 + issuesAfterRetry);
    if (issuesAfterRetry == 1) {
        QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).toString(), created);
        QCOMPARE(x.jira.statusName(x.jira.issue(created).data.status), QStringLiteral("Передан в ПЛВ"));
        QVERIFY(x.log.contains(QStringLiteral("BugID = %1 уже создана в JIRA как %2").arg(bug).arg(created)));
    }
    // The stray issue carrying the linked bug's number does not change that bug's link.
    QCOMPARE(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), linked).toString(),
             QStringLiteral("WKP-1"));
    QCOMPARE(x.valueFmt(QStringLiteral("select count(*) from bug_events where bug_id = %d and ReplicationState = 'E'"), bug).toInt(),
             2);
    // The hand-over action is performed once, only on the issue that ends up linked.
    QCOMPARE(x.jira.performed.count(QStringLiteral("Передать в ПЛВ")), 1);
}

void TestJiraExchange::runFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("loggedOut");

    // Another project listed ahead of the configured one stops the run before anything is sent.
    QTest::newRow("another project first") << "project" << "Ошибка в номере проекта JIRA" << true;
    // An issue in a status outside the mapping stops the run with that status name in the message.
    QTest::newRow("status outside the mapping") << "status" << "Не смог перекодировать строку Reopened" << true;
    // A refused login leaves no session, so no logout is expected.
    QTest::newRow("login refused") << "login" << "login: Invalid username or password" << false;
    QTest::newRow("statuses fail") << "statuses" << "getStatuses: сбой сервера" << true;
}

void TestJiraExchange::runFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(bool, loggedOut);
    ExchangeFixture x;
    if (setup == QLatin1String("project") && x.rest())
        QSKIP("REST asks for the project of the settings by its key: other projects of the server never come into view");
    const int bug = x.bugs.addBug(x.bugs.windows, QStringLiteral("Ждёт выгрузки"), QStringLiteral("Передан"));
    if (setup == QLatin1String("project"))
        x.jira.projects.prepend({QStringLiteral("10200"), QStringLiteral("ABC")});
    else if (setup == QLatin1String("status"))
        x.jira.statuses.append({QStringLiteral("4"), QStringLiteral("Reopened")}), x.jira.addIssue(QStringLiteral("Reopened"));
    else if (setup == QLatin1String("login"))
        x.jira.failOn(QStringLiteral("login"), 1, QStringLiteral("Invalid username or password"));
    else
        x.jira.failOn(QStringLiteral("getStatuses"));

    // For the refusal rows, the expected text is split at its first ": " into the call name and
    // the server text, and then rebuilt for the binding. Login uses HTTP 401 and the status list
    // uses 400, so over REST the login row reads "login" followed by the HTTP 401 phrase and
    // "Invalid username or password".
    if (setup == QLatin1String("login") || setup == QLatin1String("statuses"))
        message = Refused(x, message.section(QStringLiteral(": "), 0, 0), message.section(QStringLiteral(": "), 1),
                          setup == QLatin1String("login") ? 401 : 400);
    QCOMPARE(x.run(), message);
    // A logout is expected only when the row says a session existed and the binding is not REST.
    QCOMPARE(x.jira.count(QStringLiteral("logout")), loggedOut && !x.rest() ? 1 : 0);
    QCOMPARE(x.jira.count(QStringLiteral("createIssue")), 0);
    QVERIFY(x.valueFmt(QStringLiteral("select external_id from bugs where bug_id = %d"), bug).isNull());
}

void TestJiraExchange::files_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("rest");
    QTest::addColumn<bool>("browser");
    QTest::addColumn<QString>("route"); // "direct", "browser" or "left"
    QTest::addColumn<QString>("logLine");

    // Over SOAP, 150000 bytes is the largest file sent directly, so one more byte moves a file to
    // the browser.
    QTest::newRow("150000 over SOAP") << 150000 << false << false << "direct" << "Отправили вложение для WKP-1 размер 150000";
    QTest::newRow("150001 over SOAP, browser") << 150001 << false << true << "browser"
                                                 << "Отправили вложение (через web) для WKP-1 размер 150001";
    // Without a browser callback, a file over the direct limit is left unsent, with a log line
    // explaining why.
    QTest::newRow("150001 over SOAP, no browser") << 150001 << false << false << "left"
                                                    << "Вложение размером 150001 для WKP-1 не отправлено: через SOAP файлы "
                                                       "больше 150000 байт отправляются только через браузер, а загрузка "
                                                       "через браузер не настроена";
    // Above 2500000 bytes, SOAP skips the file even when a browser is available. 2500000 bytes
    // itself still goes through the browser.
    QTest::newRow("2500001 over SOAP") << 2500001 << false << true << "left" << "Пропускаем пока большое вложение 2500001";
    QTest::newRow("2500000 over SOAP") << 2500000 << false << true << "browser"
                                         << "Отправили вложение (через web) для WKP-1 размер 2500000";
    // When large attachments are allowed, REST sends even a file above both SOAP limits directly.
    QTest::newRow("2500001 over REST") << 2500001 << true << false << "direct" << "Отправили вложение для WKP-1 размер 2500001";
}

void TestJiraExchange::files()
{
    QFETCH(int, size);
    QFETCH(bool, rest);
    QFETCH(bool, browser);
    QFETCH(QString, route);
    QFETCH(QString, logLine);
    ExchangeFixture x;
    // Over the wire the binding itself says whether it takes large files.
    if (x.overWire() && x.rest() != rest)
        QSKIP("this size class belongs to the other binding");
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // Each byte is i*7 truncated to a char, so the content varies and any truncation or reordering
    // shows up. For example, i = 37 gives 259, which stores 3.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    // The file is stored under a Windows path with folders.
    const int attach = x.addFile(QStringLiteral("attachments"), bug, QStringLiteral("C:\\Отчёты\\лог.txt"), bytes);
    x.jira.largeAttachments = rest;
    QStringList uploads;
    QByteArray uploaded;
    // Assigning the callback is what makes browser upload available. Without it, the run behaves
    // as if no browser upload is set up.
    if (browser)
        x.browser = [&](const QString &path, const QString &issueId) {
            uploads << issueId;
            // Only the file's own name, not the folders of the machine that stored it.
            QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("лог")), qPrintable(path));
            QVERIFY(!path.contains(QLatin1Char('\\')));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            uploaded = f.readAll();
        };

    QCOMPARE(x.run(), QString());
    QVERIFY2(x.log.contains(logLine), qPrintable(x.log.join(QLatin1Char('\n'))));
    const QVariant state = x.valueFmt(QStringLiteral("select ReplicationState from attachments where attach_id = %d"), attach);
    const FakeJira::Issue &issue = x.jira.issue(key);
    if (route == QLatin1String("direct")) {
        QCOMPARE(issue.attachments.size(), 1);
        // A direct attachment keeps the stored name as it is, folders and backslashes included.
        QCOMPARE(issue.attachments[0].first, QStringLiteral("C:\\Отчёты\\лог.txt"));
        QVERIFY(issue.attachments[0].second == bytes);
        QCOMPARE(state.toString(), QStringLiteral("E"));
    } else if (route == QLatin1String("browser")) {
        // The browser receives the issue's id, not its key.
        QCOMPARE(uploads, QStringList{issue.data.id});
        QVERIFY(uploaded == bytes);
        QVERIFY(issue.attachments.isEmpty());
        QCOMPARE(state.toString(), QStringLiteral("E"));
    } else {
        QVERIFY(issue.attachments.isEmpty());
        QVERIFY(uploads.isEmpty());
        // A file left waiting keeps a null ReplicationState, so it is not taken as sent.
        QVERIFY(state.isNull());
        // Still waiting: logged again on the next run.
        x.log.clear();
        QCOMPARE(x.run(), QString());
        QVERIFY(x.log.contains(logLine));
    }
}

void TestJiraExchange::screenshotIsNamedByItsId()
{
    ExchangeFixture x;
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // The length is given explicitly, so exactly these 26 bytes are what must arrive in JIRA.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 not much of a picture", 26);
    const int shot = x.addFile(QStringLiteral("screenshots"), bug, QString(), jpeg);
    // A screenshot of a bug not yet in JIRA waits.
    const int local = x.bugs.addBug(x.bugs.windows, QStringLiteral("Локальная"));
    // This bug has no external_id, so its screenshot has no issue to attach to.
    const int waiting = x.addFile(QStringLiteral("screenshots"), local, QString(), jpeg);

    QCOMPARE(x.run(), QString());
    const FakeJira::Issue &issue = x.jira.issue(key);
    QCOMPARE(issue.attachments.size(), 1);
    // A screenshot has no stored name. It is sent as "Screen" plus its screenshot_id plus ".jpg".
    QCOMPARE(issue.attachments[0].first, QStringLiteral("Screen%1.jpg").arg(shot));
    QVERIFY(issue.attachments[0].second == jpeg);
    QCOMPARE(x.valueFmt(QStringLiteral("select ReplicationState from screenshots where screenshot_id = %d"), shot).toString(),
             QStringLiteral("E"));
    QVERIFY(x.valueFmt(QStringLiteral("select ReplicationState from screenshots where screenshot_id = %d"), waiting).isNull());
    QCOMPARE(x.run(), QString());
    // issue refers into the double, so it shows the state after the second run: the screenshot is
    // not sent twice.
    QCOMPARE(issue.attachments.size(), 1);
}

void TestJiraExchange::browserFileRemoved_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("uploaded") << false;
    QTest::newRow("upload failed") << true;
}

void TestJiraExchange::browserFileRemoved()
{
    QFETCH(bool, fails);
    ExchangeFixture x;
    if (x.rest())
        QSKIP("REST takes files of any size itself; nothing goes through the browser");
    const QString key = x.jira.addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    // At 150001 bytes, SOAP can only send the file through the browser.
    x.addFile(QStringLiteral("attachments"), bug, QStringLiteral("большой.bin"), QByteArray(150001, 'x'));
    QString written;
    // The callback records the temporary path and checks that the file exists while it runs. In
    // the failing row it throws the error the run then reports.
    x.browser = [&](const QString &path, const QString &) {
        written = path;
        QVERIFY(QFile::exists(path));
        if (fails)
            throw VelmoraError(QStringLiteral("Не смогли сохранить приложение!"));
    };
    // The run's message is the text of the thrown error, or empty when the upload succeeds.
    QCOMPARE(x.run(), fails ? QStringLiteral("Не смогли сохранить приложение!") : QString());
    QVERIFY(!written.isEmpty());
    // The file holds the attachment's contents; it must not stay behind in the temporary folder.
    QVERIFY2(!QFile::exists(written), qPrintable(written));
}

// Provides main() with a non-GUI application object. The moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestJiraExchange)
#include "tst_jira_exchange.moc"
