/*
 * Exercises the version upgrade of the embedded SQLite database. TestDatabase builds a database at
 * a given schema version, UpgradeSchema runs the numbered steps above that version through DM, and
 * the tests check the result. A RecordingObserver collects progress texts, hides and events.
 * UpgradeOptions can stop at a target version or hook in before each step, and db.ui records
 * messages shown to the user. Most tests compare the outcome with a database created new, read
 * rows back as tab-separated text through rowsOf and countOf, or plant a conflicting table with
 * nativeExec so that one step fails, then upgrade again.
 */
#include "schema_test_helpers.h"
#include "test_database.h"

#include "data/velmora_exception.h"
#include "schema/schema_installer.h"

#include <QProcess>
#include <QtTest>

// The version upgrade on the embedded backend: paths from older versions, the
// version bookkeeping, failures and their resume, and what the steps seed.
class TestUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void upgradeFrom_data();
    void upgradeFrom();
    void dataSurvivesRebuilds();
    void upToDateOrNewerDoesNothing_data();
    void upToDateOrNewerDoesNothing();
    void badVersionRecord_data();
    void badVersionRecord();
    void failingStepRollsBackAndResumes_data();
    void failingStepRollsBackAndResumes();
    void seededRights();
    void seededWorkflow();
    void seededStatesAndLevels();
    void bugActionRightsAnswerLikeTheCheck_data();
    void bugActionRightsAnswerLikeTheCheck();
    void textColumnsIgnoreCase_data();
    void textColumnsIgnoreCase();
    void foreignKeysHold();
    void step20KeepsExistingColumn();
    void step22KeepsExistingLevels();
    void step27TakesUserFromDetails();
    void step29BackfillsOncePerTest();
    void bugViews();
    void twoProgramsUpgradeAtOnce_data();
    void twoProgramsUpgradeAtOnce();
};

void TestUpgrade::upgradeFrom_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<int>("steps");
    // Each row gives the starting version, the first step expected to run and how many steps run
    // up to 44. Steps 9, 32 and 39 never run. So from 1 the count is the 43 numbers 2 to 44 minus
    // those three, which is 40. From 8 it is the 35 numbers 10 to 44 minus 32 and 39, which is 33.
    // From 38 it is 6 numbers minus 39, which is 5.
    QTest::newRow("base schema") << 1 << 2 << 40;
    QTest::newRow("version 8: no step 9") << 8 << 10 << 33;
    QTest::newRow("version 17: step 18 only writes") << 17 << 18 << 25;
    QTest::newRow("version 31: no step 32") << 31 << 33 << 11;
    QTest::newRow("version 38: no step 39") << 38 << 40 << 5;
    QTest::newRow("version 43") << 43 << 44 << 1;
}

void TestUpgrade::upgradeFrom()
{
    QFETCH(int, from);
    QFETCH(int, firstStep);
    QFETCH(int, steps);
    // The starting database must report exactly the requested version before any step runs.
    TestDatabase db(from);
    QCOMPARE(dbVersion(), QString::number(from));

    RecordingObserver observer;
    // Before each step the stored version must be the number of the step done last.
    QStringList seen;
    UpgradeOptions options;
    // The hook runs before each step and records the step number with the stored version, so the
    // loop below can show the version moving forward one applied step at a time.
    options.beforeStep = [&](int step) { seen << QStringLiteral("%1:%2").arg(step).arg(dbVersion()); };
    // UpgradeSchema is expected to return the number of steps it ran.
    QCOMPARE(UpgradeSchema(db.dm(), &observer, options), steps);

    QCOMPARE(dbVersion(), QStringLiteral("44"));
    QCOMPARE(observer.shown.size(), steps);
    // There is one progress text per step, named by the step's number, and a single hide at the
    // end.
    QCOMPARE(observer.shown.first(), QStringLiteral("Идет обновление до версии %1").arg(firstStep));
    QCOMPARE(observer.shown.last(), QStringLiteral("Идет обновление до версии 44"));
    QCOMPARE(observer.hides, 1);
    QVERIFY(db.ui.messages.isEmpty());
    // previous starts at the initial version. From 8, the first entry must read 10:8 and the next
    // 11:10. This proves each step stored its own number before the next one began, and that steps
    // 9, 32 and 39 were passed over.
    int previous = from;
    for (const QString &s : seen) {
        const int step = s.section(QLatin1Char(':'), 0, 0).toInt();
        QCOMPARE(s.section(QLatin1Char(':'), 1), QString::number(previous));
        QVERIFY2(step != 9 && step != 32 && step != 39, qPrintable(s));
        previous = step;
    }

    // Whatever the path, the result is the schema of a database created new.
    TestDatabase fresh(0, QStringLiteral("fresh"));
    const QString objects = QStringLiteral("select name from sqlite_master where type in ('table', 'view') "
                                           "and name not like 'sqlite%' order by name");
    const QStringList tables = nativeColumn(db.connection(), objects);
    QCOMPARE(tables, nativeColumn(fresh.connection(), objects));
    // Comparing each table's columns catches a step that adds or loses a column even when all
    // table names agree.
    for (const QString &t : tables)
        QCOMPARE(columnsOf(db.connection(), t), columnsOf(fresh.connection(), t));
}

void TestUpgrade::dataSurvivesRebuilds()
{
    // Rows written at version 1 must come through the table rebuilds (log_events,
    // test_case_states, user_role_perm) with their keys.
    TestDatabase db(1);
    DM->RunSQL(QStringLiteral("insert into test_case_tree (name, user_id) values ('Раздел', 'anna')"));
    DM->RunSQL(QStringLiteral("insert into test_cases (test_case_tree_id, name, test_case_state_id, user_id, lu_time) "
                              "values (1, 'Вход', 3, 'anna', '2024-03-01 10:00:00')"));
    // The event's user is meant to be replaced from its user_id detail. The lu_time detail carries
    // the earlier save time in day.month.year form, which step 29 reads.
    DM->RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id) "
                              "values ('test_cases', 'U', 1, '2024-03-02 11:00:00', 'x')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (1, 'user_id', 'anna', 'boris')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (1, 'lu_time', '01.03.2024 10:00:00', '02.03.2024 11:00:00')"));
    UpgradeSchema(db.dm());

    // After the upgrade the six states exist with keys 1 to 6, and the test case inserted with
    // state 3 still joins to Ready, so the table rebuilds kept the keys.
    QCOMPARE(rowsOf(QStringLiteral("select test_case_state_id, name from test_case_states order by 1")),
             QStringList({QStringLiteral("1\tDraft"), QStringLiteral("2\tDesigned"), QStringLiteral("3\tReady"),
                          QStringLiteral("4\tCommented"), QStringLiteral("5\tTo be fixed"),
                          QStringLiteral("6\tWorking")}));
    QCOMPARE(rowsOf(QStringLiteral("select t.name, s.name from test_cases t join test_case_states s "
                                   "on s.test_case_state_id = t.test_case_state_id")),
             QStringList{QStringLiteral("Вход\tReady")});
    // The logged change kept its key and took its user from the details (step 27);
    // step 29 added the insert event with the user and time before that change.
    QCOMPARE(rowsOf(QStringLiteral("select log_event_id, operation, user_id, lu_time from log_events order by 1")),
             QStringList({QStringLiteral("1\tU\tboris\t2024-03-02 11:00:00"),
                          QStringLiteral("2\tI\tanna\t2024-03-01 10:00:00")}));
    // Both details stay attached to event 1 after log_events is rebuilt.
    QCOMPARE(countOf(QStringLiteral("select count(*) from log_event_dtl where log_event_id = 1")), 2);
    // A state key is now given by whoever inserts a state.
    DM->RunSQL(QStringLiteral("insert into test_case_states (test_case_state_id, name, description) "
                              "values (70, 'Archived', 'В архиве')"));
    // An explicit key of 70 is accepted and stored as given.
    QCOMPARE(countOf(QStringLiteral("select count(*) from test_case_states where test_case_state_id = 70")), 1);
}

void TestUpgrade::upToDateOrNewerDoesNothing_data()
{
    QTest::addColumn<QString>("version");
    // 44 is the newest version. A larger stored number must neither run steps nor be lowered.
    QTest::newRow("newest") << QStringLiteral("44");
    QTest::newRow("newer than the program") << QStringLiteral("57");
}

void TestUpgrade::upToDateOrNewerDoesNothing()
{
    QFETCH(QString, version);
    TestDatabase db;
    DM->WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), version, QStringLiteral("Версия БД"));
    RecordingObserver observer;
    // Nothing runs: the return is 0, no progress text appears and no message is shown.
    QCOMPARE(UpgradeSchema(db.dm(), &observer), 0);
    QVERIFY(observer.shown.isEmpty());
    QCOMPARE(dbVersion(), version);
    QVERIFY(db.ui.messages.isEmpty());
}

void TestUpgrade::badVersionRecord_data()
{
    QTest::addColumn<QString>("setup");
    // These are four ways the DBVERSION record can be unusable: missing, not a number, empty, or
    // present twice.
    QTest::newRow("no version record") << QStringLiteral("delete from sys_params where var_name = 'DBVERSION'");
    QTest::newRow("not a number") << QStringLiteral("update sys_params set var_value = 'v1' where var_name = 'DBVERSION'");
    QTest::newRow("empty text") << QStringLiteral("update sys_params set var_value = '' where var_name = 'DBVERSION'");
    QTest::newRow("two version records")
        << QStringLiteral("insert into sys_params (system_id, var_name, var_value) values ('SYS', 'DBVERSION', '1')");
}

void TestUpgrade::badVersionRecord()
{
    QFETCH(QString, setup);
    TestDatabase db(1);
    DM->RunSQL(setup);
    // The test_steps columns are captured first, so the final check shows that no step touched the
    // schema.
    const QStringList before = columnsOf(db.connection(), QStringLiteral("test_steps"));
    RecordingObserver observer;
    // Each case must throw before any step runs. It shows one warning with the upgrade failure
    // text, the application title and the warning icon, shows no progress text, but still hides
    // exactly once.
    QVERIFY_THROWS_EXCEPTION(VelmoraError, UpgradeSchema(db.dm(), &observer));
    QCOMPARE(db.ui.texts(), QStringList{UpgradeFailureWarning()});
    QCOMPARE(db.ui.messages.first().icon, UserInteraction::Warning);
    QCOMPARE(db.ui.messages.first().title, TDM::AppTitle());
    QVERIFY(observer.shown.isEmpty());
    QCOMPARE(observer.hides, 1);
    QCOMPARE(columnsOf(db.connection(), QStringLiteral("test_steps")), before);
}

void TestUpgrade::failingStepRollsBackAndResumes_data()
{
    // failingStep is the step made to fail; conflict creates the blocking table and removeConflict
    // drops it. table and columnUndone name a column to check afterwards: a leading '-' means it
    // must still exist because the step had dropped it, no prefix means it must be absent, and
    // empty strings skip the check.
    QTest::addColumn<int>("failingStep");
    QTest::addColumn<QString>("conflict");
    QTest::addColumn<QString>("removeConflict");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("columnUndone");

    // Each conflict makes a late statement of the step fail, after earlier ones
    // succeeded: the step must leave nothing of itself behind.
    QTest::newRow("step 8 after adding its columns")
        << 8 << QStringLiteral("create table Tmp_user_role_perm (x int)")
        << QStringLiteral("drop table Tmp_user_role_perm") << QStringLiteral("test_case_tree")
        << QStringLiteral("perm_obj_id");
    QTest::newRow("step 26, foreign keys off around it")
        << 26 << QStringLiteral("create table Tmp_log_events (x int)") << QStringLiteral("drop table Tmp_log_events")
        << QString() << QString();
    QTest::newRow("step 36 after dropping a column")
        << 36 << QStringLiteral("create table bug_actions_old_stat (x int)")
        << QStringLiteral("drop table bug_actions_old_stat") << QStringLiteral("bug_actions")
        << QStringLiteral("-old_status");
    QTest::newRow("step 41, version written inside the transaction")
        << 41 << QStringLiteral("create table q_bugs_list_all (x int)") << QStringLiteral("drop table q_bugs_list_all")
        << QStringLiteral("bug_events") << QStringLiteral("description_eng");
    QTest::newRow("step 17 on a table made by hand")
        << 17 << QStringLiteral("create table test_case_events (x int)") << QStringLiteral("drop table test_case_events")
        << QString() << QString();
}

void TestUpgrade::failingStepRollsBackAndResumes()
{
    QFETCH(int, failingStep);
    QFETCH(QString, conflict);
    QFETCH(QString, removeConflict);
    QFETCH(QString, table);
    QFETCH(QString, columnUndone);

    // The database starts one version below the failing step, so that step is the first to run.
    TestDatabase db(failingStep - 1);
    const QString startVersion = dbVersion();
    // The conflicting table is created directly on the connection, outside DM.
    nativeExec(db.connection(), conflict);

    RecordingObserver observer;
    bool threw = false;
    try {
        UpgradeSchema(db.dm(), &observer);
    } catch (const DbError &e) {
        threw = true;
        // The caught error must carry the driver's non-empty message.
        QVERIFY2(!e.message().isEmpty(), "the driver's message is carried");
    }
    QVERIFY(threw);
    // The last progress text belongs to the failing step, so nothing ran after it, and the hide
    // still happened once.
    QCOMPARE(observer.shown.last(), UpgradeInfoText(failingStep));
    QCOMPARE(observer.hides, 1);
    QCOMPARE(db.ui.texts(), QStringList{UpgradeFailureWarning()});
    // After the failure the version is unchanged and no transaction is left open. Foreign key
    // enforcement is back on, including for step 26, which switches it off around itself.
    QCOMPARE(dbVersion(), startVersion);
    QVERIFY(!db.connection().inTransaction());
    QCOMPARE(nativeColumn(db.connection(), QStringLiteral("pragma foreign_keys")), QStringList{QStringLiteral("1")});
    if (!columnUndone.isEmpty()) {
        // For example, -old_status gives mustExist true and column old_status, which step 36
        // dropped and the rollback must restore. perm_obj_id must be absent from test_case_tree
        // after step 8 fails.
        const bool mustExist = columnUndone.startsWith(QLatin1Char('-'));
        const QString column = mustExist ? columnUndone.mid(1) : columnUndone;
        QCOMPARE(hasColumn(db.connection(), table, column), mustExist);
    }

    // The next start runs the failed step again and goes on to the newest version.
    nativeExec(db.connection(), removeConflict);
    // Reopening acts as the program's next start on the same file.
    db.reopen();
    RecordingObserver again;
    UpgradeSchema(db.dm(), &again);
    // The new run resumes at the step that failed, not after it.
    QCOMPARE(again.shown.first(), UpgradeInfoText(failingStep));
    QCOMPARE(dbVersion(), QStringLiteral("44"));
}

void TestUpgrade::seededRights()
{
    TestDatabase db;
    QCOMPARE(rowsOf(QStringLiteral("select group_id, group_name from user_groups")),
             QStringList{QStringLiteral("1\tБазовая группа")});
    QCOMPARE(rowsOf(QStringLiteral("select role_id, role_name from user_roles order by role_id")),
             QStringList({QStringLiteral("1\tРуководитель"), QStringLiteral("2\tРазработчик ПО")}));
    // Both users the installation registered belong to the group.
    QCOMPARE(countOf(QStringLiteral("select count(*) from user_group_rel r join users u on u.user_id = r.user_id "
                                    "where r.group_id = 1")),
             countOf(QStringLiteral("select count(*) from users")));
    QCOMPARE(rowsOf(QStringLiteral("select perm_obj_id, name, object_type, is_default from permission_objects "
                                   "order by 1")),
             QStringList({QStringLiteral("1\tГруппы тестов\tTST\tY"), QStringLiteral("2\tКатегории ошибок\tBUG\tY")}));
    // Only the role that existed at step 12 holds the objects.
    QCOMPARE(rowsOf(QStringLiteral("select role_id, perm_obj_id, group_id from permissions order by 2")),
             QStringList({QStringLiteral("1\t1\t1"), QStringLiteral("1\t2\t1")}));
    // Every transition between the six states, the same state included, for role 1.
    QCOMPARE(countOf(QStringLiteral("select count(*) from user_role_perm where role_id = 1 "
                                    "and old_case_id is not null and new_case_id is not null")),
             36);
    // Keys below 100 make old*100+new unique per pair; for example, 3 to 5 gives 305. So 36
    // distinct values show that no transition is stored twice across all roles.
    QCOMPARE(countOf(QStringLiteral("select count(distinct old_case_id * 100 + new_case_id) from user_role_perm")), 36);
    QCOMPARE(rowsOf(QStringLiteral("select role_id from user_role_perm where mnemonic = 'EDITPLAN'")),
             QStringList{QStringLiteral("1")});
    // The total is the 36 state transitions, the single EDITPLAN right and the 16 bug-action
    // rights checked in seededWorkflow.
    QCOMPARE(countOf(QStringLiteral("select count(*) from user_role_perm")), 36 + 1 + 16);
    QCOMPARE(DM->ReadSysParam(QStringLiteral("SYS"), QStringLiteral("USE_RTF_NAME")), QStringLiteral("Y"));
}

void TestUpgrade::seededWorkflow()
{
    TestDatabase db;
    QCOMPARE(rowsOf(QStringLiteral("select action_name, image_index, sort_ord, new_status from bug_actions "
                                   "order by sort_ord")),
             QStringList({QStringLiteral("Снят\t10\t1\tСнят"), QStringLiteral("Передан\t7\t2\tПередан"),
                          QStringLiteral("Принят\t9\t3\tПринят"), QStringLiteral("Отложен\t9\t4\tОтложен"),
                          QStringLiteral("Для сборки\t9\t5\tДля сборки"), QStringLiteral("Отменим?\t13\t6\tОтменим?"),
                          QStringLiteral("Создан\t3\t7\tСоздан"), QStringLiteral("Закрыт\t8\t8\tЗакрыт"),
                          QStringLiteral("Дубль\t8\t9\tДубль"), QStringLiteral("Open\t3\t10\tOpen"),
                          QStringLiteral("Установлен\t3\t11\tУстановлен")}));
    // Both lists are sorted, so the comparison ignores row order.
    QStringList pairs = rowsOf(QStringLiteral("select old_status, action_name from bug_actions_old_stat"));
    pairs.sort();
    QStringList expectedPairs{
        QStringLiteral("Создан\tСнят"),         QStringLiteral("Создан\tДубль"),      QStringLiteral("Создан\tПередан"),
        QStringLiteral("Установлен\tЗакрыт"),   QStringLiteral("Установлен\tПередан"), QStringLiteral("Отменим?\tСнят"),
        QStringLiteral("Отменим?\tПередан"),    QStringLiteral("Отменим?\tДубль"),    QStringLiteral("Дубль\tПередан"),
        QStringLiteral("Закрыт\tПередан"),      QStringLiteral("Передан\tЗакрыт"),    QStringLiteral("Снят\tПередан"),
        QStringLiteral("Передан\tОтменим?"),    QStringLiteral("Передан\tУстановлен"), QStringLiteral("Создан\tОтменим?"),
        QStringLiteral("Создан\tУстановлен")};
    expectedPairs.sort();
    QCOMPARE(pairs, expectedPairs);
    // Ordered by perm_id, there is one right per row of bug_actions_old_stat, in insertion order.
    // That gives twelve for role 1, then four for role 2 covering the pairs that end in Отменим?
    // or Установлен.
    QCOMPARE(rowsOf(QStringLiteral("select role_id, action_name from user_role_perm where action_name is not null "
                                   "order by perm_id")),
             QStringList({QStringLiteral("1\tСнят"), QStringLiteral("1\tДубль"), QStringLiteral("1\tПередан"),
                          QStringLiteral("1\tЗакрыт"), QStringLiteral("1\tПередан"), QStringLiteral("1\tСнят"),
                          QStringLiteral("1\tПередан"), QStringLiteral("1\tДубль"), QStringLiteral("1\tПередан"),
                          QStringLiteral("1\tПередан"), QStringLiteral("1\tЗакрыт"), QStringLiteral("1\tПередан"),
                          QStringLiteral("2\tОтменим?"), QStringLiteral("2\tУстановлен"),
                          QStringLiteral("2\tОтменим?"), QStringLiteral("2\tУстановлен")}));
    // Every status an action sets is a known bug status.
    QCOMPARE(countOf(QStringLiteral("select count(*) from bug_actions a where not exists "
                                    "(select 1 from bug_statuses s where s.status = a.new_status)")),
             0);
}

void TestUpgrade::seededStatesAndLevels()
{
    TestDatabase db;
    // State 1 is the default and state 3 the folder default; rowsOf shows unset values as NULL.
    QCOMPARE(rowsOf(QStringLiteral("select name, image_index, is_default, is_folder_default from test_case_states "
                                   "order by test_case_state_id")),
             QStringList({QStringLiteral("Draft\t8\tY\tNULL"), QStringLiteral("Designed\t9\tNULL\tNULL"),
                          QStringLiteral("Ready\t11\tNULL\tY"), QStringLiteral("Commented\t14\tNULL\tNULL"),
                          QStringLiteral("To be fixed\t13\tNULL\tNULL"), QStringLiteral("Working\t19\tNULL\tNULL")}));
    QCOMPARE(rowsOf(QStringLiteral("select name, color from test_case_tree_levels order by level_id")),
             QStringList({QStringLiteral("Заголовок 1\t0"), QStringLiteral("Заголовок 2\t16777184")}));
    // The first user is dbo. The current OS login must also be a user, unless it is dbo itself.
    QCOMPARE(rowsOf(QStringLiteral("select login from users order by user_id")).first(), QStringLiteral("dbo"));
    QVERIFY(rowsOf(QStringLiteral("select login from users")).contains(DbConnection::osLogin())
            || DbConnection::osLogin() == QLatin1String("dbo"));
    QCOMPARE(countOf(QStringLiteral("select count(*) from priorities where priority = 'Средний'")), 1);
    QCOMPARE(rowsOf(QStringLiteral("select caption from bug_severities where severity_id = 5")),
             QStringList{QStringLiteral("Среднее")});
}

void TestUpgrade::bugActionRightsAnswerLikeTheCheck_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    // The seeded leader role may hand over a new bug; the developer role's moves
    // are not granted on any object, so a group member cannot make them.
    QTest::newRow("hand over a new bug") << QStringLiteral("Создан") << QStringLiteral("Передан") << true;
    QTest::newRow("close an installed fix") << QStringLiteral("Установлен") << QStringLiteral("Закрыт") << true;
    QTest::newRow("developer's move") << QStringLiteral("Передан") << QStringLiteral("Установлен") << false;
    QTest::newRow("no such transition") << QStringLiteral("Закрыт") << QStringLiteral("Снят") << false;
}

void TestUpgrade::bugActionRightsAnswerLikeTheCheck()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    TestDatabase db;
    // Counts the chains that link user 1 through its group and a role's permission on object 2,
    // seeded above as the BUG object, to an action that sets status to and is allowed from status
    // from. %d, %d, %s and %s are filled in order with 1, 2, to and from.
    const int n = DM->GetOneValueFmt(
                        QStringLiteral("select count(*) from   user_group_rel gr,   user_role_perm rp,   permissions p,    "
                                       "bug_actions baa, bug_actions_old_stat olds where   gr.user_id = %d   "
                                       "and p.group_id = gr.group_id   and p.role_id = rp.role_id   "
                                       "and p.perm_obj_id = %d   and rp.action_name = baa.action_name   "
                                       "and baa.new_status = '%s'   and olds.action_name = baa.action_name   "
                                       "and olds.old_status = '%s' "),
                        1, 2, to, from)
                      .toInt();
    // A non-zero count means the move is allowed. For example, Передан to Установлен exists only
    // as a role 2 right, and permissions grant objects only to role 1, so the count is 0.
    QCOMPARE(n != 0, allowed);
}

void TestUpgrade::textColumnsIgnoreCase_data()
{
    QTest::addColumn<QString>("sql");
    // Columns made by the base script, by the translation and by SQLite forms.
    QTest::newRow("base table") << QStringLiteral("select count(*) from bug_statuses where status = 'СОЗДАН'");
    QTest::newRow("translated create") << QStringLiteral("select count(*) from bug_actions where action_name = 'снят'");
    QTest::newRow("translated alter") << QStringLiteral("select count(*) from user_role_perm where mnemonic = 'editplan'");
    QTest::newRow("sqlite form") << QStringLiteral("select count(*) from user_roles where role_name = 'РУКОВОДИТЕЛЬ'");
}

void TestUpgrade::textColumnsIgnoreCase()
{
    QFETCH(QString, sql);
    TestDatabase db;
    QVERIFY(countOf(sql) >= 1);
}

void TestUpgrade::foreignKeysHold()
{
    // The keys the steps add on SQL Server hold on SQLite too.
    TestDatabase db;
    // Each insert points at a missing row: an action name absent from bug_actions, test case 999
    // and state 99.
    QVERIFY_THROWS_EXCEPTION(DbError, DM->RunSQL(QStringLiteral(
        "insert into user_role_perm (role_id, action_name) values (1, 'Нет такого')")));
    QVERIFY_THROWS_EXCEPTION(DbError, DM->RunSQL(QStringLiteral(
        "insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, lu_time) "
        "values (999, 'anna', 1, 2, '2024-01-01 00:00:00')")));
    QVERIFY_THROWS_EXCEPTION(DbError, DM->RunSQL(QStringLiteral(
        "insert into test_cases (name, test_case_state_id) values ('x', 99)")));
}

void TestUpgrade::step20KeepsExistingColumn()
{
    TestDatabase db(19);
    // The column step 20 would add is created by hand first. With targetVersion 20 exactly one
    // step runs, and it must succeed and leave the column in place.
    DM->RunSQL(QStringLiteral("alter table bug_folders add need_export char(1)"));
    UpgradeOptions options;
    options.targetVersion = 20;
    QCOMPARE(UpgradeSchema(db.dm(), nullptr, options), 1);
    QCOMPARE(dbVersion(), QStringLiteral("20"));
    QVERIFY(hasColumn(db.connection(), QStringLiteral("bug_folders"), QStringLiteral("need_export")));
}

void TestUpgrade::step22KeepsExistingLevels()
{
    TestDatabase db(21);
    // A level inserted before step 22 stops the step from seeding its own levels, so only this row
    // remains.
    DM->RunSQL(QStringLiteral("insert into test_case_tree_levels (name, color) values ('Свой', 5)"));
    UpgradeOptions options;
    options.targetVersion = 22;
    UpgradeSchema(db.dm(), nullptr, options);
    QCOMPARE(rowsOf(QStringLiteral("select name from test_case_tree_levels")), QStringList{QStringLiteral("Свой")});
}

void TestUpgrade::step27TakesUserFromDetails()
{
    TestDatabase db(26);
    // Event 1 has a user_id detail and event 2 only a name detail. After step 27, event 1 takes
    // the detail's new value, and event 2's user becomes null instead of keeping the value
    // inserted here.
    DM->RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, user_id) "
                              "values ('test_cases', 'U', 1, 'old1')"));
    DM->RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, user_id) "
                              "values ('test_steps', 'U', 2, 'old2')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (1, 'user_id', 'a', 'vera')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (2, 'name', 'a', 'b')"));
    UpgradeOptions options;
    options.targetVersion = 27;
    UpgradeSchema(db.dm(), nullptr, options);
    QCOMPARE(rowsOf(QStringLiteral("select user_id from log_events order by log_event_id")),
             QStringList({QStringLiteral("vera"), QStringLiteral("NULL")}));
}

void TestUpgrade::step29BackfillsOncePerTest()
{
    TestDatabase db(28);
    // Four tests cover the cases: one never logged, one with logged changes, one that already has
    // an insert event, and one with no save time.
    DM->RunSQL(QStringLiteral("insert into test_cases (name, test_case_state_id, user_id, lu_time) "
                              "values ('never logged', 1, 'ivan', '2023-05-06 07:08:09')"));
    DM->RunSQL(QStringLiteral("insert into test_cases (name, test_case_state_id, user_id, lu_time) "
                              "values ('logged', 1, 'petr', '2023-06-01 00:00:00')"));
    DM->RunSQL(QStringLiteral("insert into test_cases (name, test_case_state_id, user_id, lu_time) "
                              "values ('has insert', 1, 'o''brien', '2023-07-01 00:00:00')"));
    DM->RunSQL(QStringLiteral("insert into test_cases (name, test_case_state_id, user_id) "
                              "values ('no time', 1, 'o''brien')"));
    // Test 2: two logged changes; the first one tells who saved it before.
    DM->RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id) "
                              "values ('test_cases', 'U', 2, '2023-05-20 12:00:00', 'petr')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (1, 'user_id', 'maria', 'petr')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (1, 'lu_time', '15.05.2023 09:30:00', '20.05.2023 12:00:00')"));
    DM->RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id) "
                              "values ('test_cases', 'U', 2, '2023-06-01 00:00:00', 'petr')"));
    DM->RunSQL(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) "
                              "values (2, 'user_id', 'petr', 'petr')"));
    DM->RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id) "
                              "values ('test_cases', 'I', 3, '2023-07-01 00:00:00', 'o''brien')"));

    RecordingObserver observer;
    UpgradeOptions options;
    options.targetVersion = 29;
    UpgradeSchema(db.dm(), &observer, options);
    const QString inserts = QStringLiteral("select table_key, user_id, lu_time from log_events where operation = 'I' "
                                           "order by table_key, log_event_id");
    // Test 1's insert takes the row's own user and time. Test 2's takes the old user and old time
    // from its first change's details, with the time turned from day.month.year into the stored
    // form; the later change is ignored. Test 3 keeps its existing insert, and test 4 gets a null
    // time.
    const QStringList expected{QStringLiteral("1\tivan\t2023-05-06 07:08:09"),
                               QStringLiteral("2\tmaria\t2023-05-15 09:30:00"),
                               QStringLiteral("3\to'brien\t2023-07-01 00:00:00"),
                               QStringLiteral("4\to'brien\tNULL")};
    QCOMPARE(rowsOf(inserts), expected);
    // Three tests lacked an insert event, and the observer is expected to count three events.
    QCOMPARE(observer.events, 3);

    // Running the step again adds nothing.
    DM->WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), QStringLiteral("28"), QStringLiteral("Версия БД"));
    UpgradeSchema(db.dm(), nullptr, options);
    QCOMPARE(rowsOf(inserts), expected);
}

void TestUpgrade::bugViews()
{
    TestDatabase db;
    DM->RunSQL(QStringLiteral("insert into users (login, name) values ('t', 'Тестер')"));
    DM->RunSQL(QStringLiteral("insert into users (login, name) values ('d', 'Разработчик')"));
    DM->RunSQL(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (0, 'Проект', 'A')"));
    // countOf is used here to fetch the single user_id each query returns.
    const int tester = countOf(QStringLiteral("select user_id from users where login = 't'"));
    const int developer = countOf(QStringLiteral("select user_id from users where login = 'd'"));
    DM->RunSQLFmt(QStringLiteral("insert into bugs (caption, folder_id, tester_id, developer_id) "
                                 "values ('Падает', 1, %d, %d)"),
                  tester, developer);
    DM->RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, is_current) "
                                 "values (1, %d, 'Создан', 'N')"),
                  tester);
    DM->RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, is_current, description_eng) "
                                 "values (1, %d, 'Передан', 'Y', 'handed over')"),
                  developer);
    // q_bugs_list shows one row per bug, built from its current event: that event's status, user
    // and English description, the tester and developer names, and the folder caption.
    // q_bugs_list_all lists every event.
    QCOMPARE(rowsOf(QStringLiteral("select caption, status, tester_name, Developer_name, user_name, folder_name, "
                                   "description_eng from q_bugs_list")),
             QStringList{QStringLiteral("Падает\tПередан\tТестер\tРазработчик\tРазработчик\tПроект\thanded over")});
    QCOMPARE(rowsOf(QStringLiteral("select status, is_current from q_bugs_list_all order by bug_events_id")),
             QStringList({QStringLiteral("Создан\tN"), QStringLiteral("Передан\tY")}));
}

void TestUpgrade::twoProgramsUpgradeAtOnce_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("expected");
    // Step 16 adds one EDITPLAN right per role; run twice it adds two.
    QTest::newRow("from 15") << 15 << QString()
                             << QStringLiteral("select role_id from user_role_perm where mnemonic = 'EDITPLAN'")
                             << QStringList{QStringLiteral("1")};
    // Step 31 moves the old tracker's keys aside; run twice it empties them.
    QTest::newRow("from 30")
        << 30
        << QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (0, 'Проект', 'A') "
                          "insert into bugs (caption, folder_id, external_id) values ('Импорт', 1, 'OLD-17')")
        << QStringLiteral("select external_id, external_id2 from bugs")
        << QStringList{QStringLiteral("NULL\tOLD-17")};
}

void TestUpgrade::twoProgramsUpgradeAtOnce()
{
    QFETCH(int, from);
    QFETCH(QString, setup);
    QFETCH(QString, check);
    QFETCH(QStringList, expected);
    // The database is closed after setup, so only the two child processes hold it during the race.
    TestDatabase db(from);
    if (!setup.isEmpty())
        DM->RunSQL(setup);
    db.close();

    // Both programs read the old version, then upgrade at the same moment.
    QTemporaryDir meeting;
    QProcess first, second;
    // Each racer gets the database path, a shared temporary directory and its role name. Both must
    // exit normally with code 0 within two minutes, and their stderr is printed on failure.
    first.start(QStringLiteral(UPGRADE_RACER_EXE), {db.path(), meeting.path(), QStringLiteral("first")});
    second.start(QStringLiteral(UPGRADE_RACER_EXE), {db.path(), meeting.path(), QStringLiteral("second")});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    const QString firstErr = QString::fromUtf8(first.readAllStandardError());
    const QString secondErr = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, qPrintable(firstErr));
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, qPrintable(secondErr));
    // Between them the two ran every step once.
    const QRegularExpression appliedLine(QStringLiteral("applied (\\d+)"));
    // Each racer prints an applied count; a missing line adds 0. The sum must equal the number of
    // steps above from, so no step ran twice and none was skipped.
    const int applied = appliedLine.match(QString::fromUtf8(first.readAllStandardOutput())).captured(1).toInt()
        + appliedLine.match(QString::fromUtf8(second.readAllStandardOutput())).captured(1).toInt();

    db.reopen();
    QCOMPARE(dbVersion(), QStringLiteral("44"));
    QCOMPARE(rowsOf(check), expected);
    int steps = 0;
    // From 30, the steps run in upgradeFrom give 31 and 33 to 44 without 39, which is 12.
    for (const UpgradeStep &step : UpgradeSteps())
        steps += step.number > from ? 1 : 0;
    QCOMPARE(applied, steps);
    TestDatabase fresh(0, QStringLiteral("fresh"));
    // This comparison includes indexes as well, and the two named objects must be present in the
    // raced database.
    const QString objects = QStringLiteral("select name from sqlite_master where type in ('table', 'view', 'index') "
                                           "and name not like 'sqlite%' order by name");
    const QStringList tables = nativeColumn(db.connection(), objects);
    QCOMPARE(tables, nativeColumn(fresh.connection(), objects));
    QVERIFY(tables.contains(QStringLiteral("attachments_owner")));
    QVERIFY(tables.contains(QStringLiteral("run_cases_test")));
    for (const QString &t : tables)
        QCOMPARE(columnsOf(db.connection(), t), columnsOf(fresh.connection(), t));
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
