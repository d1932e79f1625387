// Permission checks over users in no, one and two groups, with grants laid out so
// that a query joining the wrong columns answers differently.

#include "test_database.h"

#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QtTest>
#include <sqlite3.h>

namespace {

// State ids of the rights below (the checks do not look the states up).
constexpr int S1 = 101, S2 = 102, S3 = 103;
// This id must already belong to a bug permission object in the seeded test database; Rights
// refuses to build without it.
constexpr int kBugObject = 2;

// Counts the statements SQLite starts on the connection while it lives.
class StatementCounter
{
public:
    // Hooks SQLite's statement trace on the connection's raw handle, so each statement the data
    // module starts raises count. Tests compare count before and after a call to tell whether it
    // reached the database.
    explicit StatementCounter(DbConnection &c) : m_db(c.sqliteHandle())
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCounter::onTrace, this);
    }
    // Removes the hook so that SQLite never calls back into a destroyed counter.
    ~StatementCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    int count = 0;

private:
    static int onTrace(unsigned, void *self, void *, void *)
    {
        ++static_cast<StatementCounter *>(self)->count;
        return 0;
    }
    sqlite3 *m_db;
};

// Group A: role RA on the plan object and on the bug object, role RC on another
//   object. Group B: role RB on the plan object and on the bug object, role RC
//   on the other object.
// RA: no state -> S1, EDITPLAN, action "Тест передать" (Создан -> Передан).
// RB: S1 -> S2, action "Тест закрыть" (Установлен -> Закрыт).
// RC: S2 -> S3, EDITPLAN, action "Тест снять" (Создан -> Снят), all of them only
//     on the other object, so nobody holds them where the checks look.
struct Rights
{
    // These fields hold the ids of the rows the constructor inserts, taken from LastIdentity.
    int user = 0;
    int planObject = 0;
    int otherObject = 0;
    int groupA = 0;
    int groupB = 0;

    explicit Rights(TDM &dm)
    {
        user = insert(dm, QStringLiteral("insert into users (login, name) values ('perm.user', 'Проверяемый')"));
        // The checks below are made for this login, so its rights follow only the groups the test
        // joins it to.
        dm.SetSqlLogin(QStringLiteral("perm.user"));
        // This is the single default TST object, and DefaultTestPermObject must return this id.
        planObject = dm.GetOneValue(QStringLiteral("select perm_obj_id from permission_objects "
                                                   "where object_type = 'TST' and is_default = 'Y'"))
                         .toInt();
        if (dm.GetOneValueFmt(QStringLiteral("select count(*) from permission_objects where perm_obj_id = %d"), kBugObject)
                .toInt()
            != 1)
            throw std::runtime_error("the seeded bug permission object is missing");
        // The object is non-default, so the TST default stays unique.
        otherObject = insert(dm, QStringLiteral("insert into permission_objects (name, object_type, is_default) "
                                                "values ('Другие тесты', 'TST', 'N')"));
        groupA = insert(dm, QStringLiteral("insert into user_groups (group_name) values ('A')"));
        groupB = insert(dm, QStringLiteral("insert into user_groups (group_name) values ('B')"));
        const int ra = insert(dm, QStringLiteral("insert into user_roles (role_name) values ('RA')"));
        const int rb = insert(dm, QStringLiteral("insert into user_roles (role_name) values ('RB')"));
        const int rc = insert(dm, QStringLiteral("insert into user_roles (role_name) values ('RC')"));

        action(dm, QStringLiteral("Тест передать"), QStringLiteral("Передан"), QStringLiteral("Создан"));
        action(dm, QStringLiteral("Тест закрыть"), QStringLiteral("Закрыт"), QStringLiteral("Установлен"));
        action(dm, QStringLiteral("Тест снять"), QStringLiteral("Снят"), QStringLiteral("Создан"));

        // A null old_case_id is the no-state source, which CanChangeTestState is asked for as 0.
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, old_case_id, new_case_id) values (%d, null, %d)"), ra, S1);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, mnemonic) values (%d, 'EDITPLAN')"), ra);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, action_name) values (%d, 'Тест передать')"), ra);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, old_case_id, new_case_id) values (%d, %d, %d)"), rb, S1, S2);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, action_name) values (%d, 'Тест закрыть')"), rb);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, old_case_id, new_case_id) values (%d, %d, %d)"), rc, S2, S3);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, mnemonic) values (%d, 'EDITPLAN')"), rc);
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, action_name) values (%d, 'Тест снять')"), rc);

        // Each group holds its own role on the plan and bug objects and RC only on the other
        // object; the user gets none of this until join.
        grant(dm, planObject, ra, groupA);
        grant(dm, kBugObject, ra, groupA);
        grant(dm, otherObject, rc, groupA);
        grant(dm, planObject, rb, groupB);
        grant(dm, kBugObject, rb, groupB);
        grant(dm, otherObject, rc, groupB);
    }

    void join(TDM &dm, int group) const
    {
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), user, group);
    }

    // Returns the identity of the row that sql inserted.
    static int insert(TDM &dm, const QString &sql)
    {
        dm.RunSQL(sql);
        return dm.LastIdentity();
    }
    static void grant(TDM &dm, int object, int role, int group)
    {
        dm.RunSQLFmt(QStringLiteral("insert into permissions (perm_obj_id, role_id, group_id) values (%d, %d, %d)"), object,
                     role, group);
    }
    // Registers an action that leads from oldStatus to newStatus; CanSetBugStatus(old, new) is
    // answered through such actions named by a held role.
    static void action(TDM &dm, const QString &name, const QString &newStatus, const QString &oldStatus)
    {
        dm.RunSQLFmt(QStringLiteral("insert into bug_actions (action_name, new_status) values ('%s', '%s')"), name, newStatus);
        dm.RunSQLFmt(QStringLiteral("insert into bug_actions_old_stat (action_name, old_status) values ('%s', '%s')"), name,
                     oldStatus);
    }
};

} // namespace

class TstPermissions : public QObject
{
    Q_OBJECT

private slots:
    void checksByGroups_data();
    void checksByGroups();
    void bugStatusAnswerIsCached();
    void missingDefaultPlanObject_data();
    void missingDefaultPlanObject();
    void defaultPlanObjectIsCached();
    void quoteInStatusOrMnemonic();
    void statusesWithUnderscoresAreCachedApart_data();
    void statusesWithUnderscoresAreCachedApart();
};

// Each expected string has one character per check, in the order the column comments list them: Y
// for allowed and - for refused. For group A the states read Y---: RA grants no state -> S1 on the
// plan object, RB's S1 -> S2 belongs to group B, RC's S2 -> S3 sits only on the other object, and
// no role grants no state -> S2.
void TstPermissions::checksByGroups_data()
{
    QTest::addColumn<QString>("groups");
    // No state -> S1, S1 -> S2, S2 -> S3, no state -> S2
    QTest::addColumn<QString>("states");
    // EDITPLAN on the plan object, EDITPLAN on the other object
    QTest::addColumn<QString>("editPlan");
    // Создан -> Передан, Установлен -> Закрыт, Создан -> Снят, Установлен -> Передан
    QTest::addColumn<QString>("bugs");

    QTest::newRow("no group") << "" << "----" << "--" << "----";
    QTest::newRow("group A") << "A" << "Y---" << "YY" << "Y---";
    // Group B has no EDITPLAN on the plan object, yet RC gives it on the other object, hence -Y.
    QTest::newRow("group B") << "B" << "-Y--" << "-Y" << "-Y--";
    // Both groups together give the union of A and B and gain no check that neither gives alone.
    QTest::newRow("groups A and B") << "AB" << "YY--" << "YY" << "YY--";
}

void TstPermissions::checksByGroups()
{
    QFETCH(QString, groups);
    QFETCH(QString, states);
    QFETCH(QString, editPlan);
    QFETCH(QString, bugs);

    TestDatabase db;
    TDM &dm = db.dm();
    const Rights rights(dm);
    if (groups.contains(QLatin1Char('A')))
        rights.join(dm, rights.groupA);
    if (groups.contains(QLatin1Char('B')))
        rights.join(dm, rights.groupB);

    auto yn = [](bool b) { return b ? QLatin1Char('Y') : QLatin1Char('-'); };
    QString gotStates;
    // The plan object used by the state checks is the default found in permission_objects.
    const int plan = dm.DefaultTestPermObject();
    QCOMPARE(plan, rights.planObject);
    gotStates += yn(dm.CanChangeTestState(plan, 0, S1));
    gotStates += yn(dm.CanChangeTestState(plan, S1, S2));
    gotStates += yn(dm.CanChangeTestState(plan, S2, S3));
    gotStates += yn(dm.CanChangeTestState(plan, 0, S2));
    QCOMPARE(gotStates, states);

    QString gotEdit;
    gotEdit += yn(dm.CanEditPlan());
    gotEdit += yn(dm.HasMnemonicRight(rights.otherObject, QStringLiteral("EDITPLAN")));
    QCOMPARE(gotEdit, editPlan);
    // CheckEditPlan must agree with CanEditPlan: it passes silently with the right and throws
    // mErrorException with the fixed text without it.
    if (editPlan.startsWith(QLatin1Char('Y'))) {
        dm.CheckEditPlan();
    } else {
        try {
            dm.CheckEditPlan();
            QFAIL("the plan check passed without the right");
        } catch (const mErrorException &e) {
            QCOMPARE(e.message(), QStringLiteral("У Вас нет полномочий на изменение плана тестирования в этой части."));
        }
    }

    QString gotBugs;
    gotBugs += yn(dm.CanSetBugStatus(QStringLiteral("Создан"), QStringLiteral("Передан")));
    gotBugs += yn(dm.CanSetBugStatus(QStringLiteral("Установлен"), QStringLiteral("Закрыт")));
    gotBugs += yn(dm.CanSetBugStatus(QStringLiteral("Создан"), QStringLiteral("Снят")));
    // Установлен -> Передан stays refused in every row, because the action reaching Передан only
    // starts from Создан.
    gotBugs += yn(dm.CanSetBugStatus(QStringLiteral("Установлен"), QStringLiteral("Передан")));
    QCOMPARE(gotBugs, bugs);
}

void TstPermissions::bugStatusAnswerIsCached()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const Rights rights(dm);
    rights.join(dm, rights.groupA);
    dm.CurrentUserId(); // known before counting

    StatementCounter counter(db.connection());
    // The first question for a pair queries the database.
    QVERIFY(dm.CanSetBugStatus(QStringLiteral("Создан"), QStringLiteral("Передан")));
    QVERIFY(counter.count > 0);
    QVERIFY(!dm.CanSetBugStatus(QStringLiteral("Установлен"), QStringLiteral("Закрыт")));
    const int afterFirst = counter.count;

    // Taking the rights away does not change the answers of this run.
    dm.RunSQLFmt(QStringLiteral("delete from user_group_rel where user_id = %d"), rights.user);
    rights.join(dm, rights.groupB);
    const int afterChange = counter.count;
    QVERIFY(afterChange > afterFirst);
    QVERIFY(dm.CanSetBugStatus(QStringLiteral("Создан"), QStringLiteral("Передан")));
    QVERIFY(!dm.CanSetBugStatus(QStringLiteral("Установлен"), QStringLiteral("Закрыт")));
    // The count is unchanged: both answers, the refusal included, came from the cache, though
    // group B now grants Установлен -> Закрыт and A no longer grants the other pair.
    QCOMPARE(counter.count, afterChange);
    // bugActionRights is keyed by the (old, new) status pair.
    QCOMPARE(dm.bugActionRights.value({QStringLiteral("Создан"), QStringLiteral("Передан")}), true);

    // A pair not asked before goes to the database.
    QVERIFY(!dm.CanSetBugStatus(QStringLiteral("Создан"), QStringLiteral("Снят")));
    // Создан -> Снят was never asked, so it queries; RC holds that action only on the other
    // object, hence the refusal.
    QVERIFY(counter.count > afterChange);
}

void TstPermissions::missingDefaultPlanObject_data()
{
    // There are three ways of not having exactly one default TST object: none, two, or a default
    // only of another type.
    QTest::addColumn<QString>("change");
    QTest::newRow("no default") << "update permission_objects set is_default = 'N' where object_type = 'TST'";
    QTest::newRow("two defaults") << "insert into permission_objects (name, object_type, is_default) values ('Ещё', 'TST', 'Y')";
    QTest::newRow("default of the other type only")
        << "update permission_objects set object_type = 'BUG' where object_type = 'TST'";
}

void TstPermissions::missingDefaultPlanObject()
{
    QFETCH(QString, change);
    TestDatabase db;
    TDM &dm = db.dm();
    dm.RunSQL(change);
    const QString expected = QStringLiteral("Не нашел запись в permission_objects с object_type = 'TST' and is_default = 'Y' ");
    // It is asked twice because a failed lookup must not be cached: the second attempt queries
    // again and throws the same text, trailing space included.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            dm.CheckEditPlan();
            QFAIL("the plan check passed without a default plan object");
        } catch (const mErrorException &e) {
            QCOMPARE(e.message(), expected);
        }
    }
    QCOMPARE(dm.cachedDefaultTestPermObject, -1);
}

void TstPermissions::defaultPlanObjectIsCached()
{
    TestDatabase db;
    TDM &dm = db.dm();
    // The first call finds the default id and caches it.
    const int id = dm.DefaultTestPermObject(17);
    dm.RunSQL(QStringLiteral("update permission_objects set is_default = 'N'"));
    StatementCounter counter(db.connection());
    // With no default left, a different argument still returns the cached id and no statement
    // runs.
    QCOMPARE(dm.DefaultTestPermObject(42), id);
    QCOMPARE(counter.count, 0);
}

void TstPermissions::quoteInStatusOrMnemonic()
{
    // Texts reach the statements quoted: a quote is a character, not an error.
    TestDatabase db;
    TDM &dm = db.dm();
    const Rights rights(dm);
    rights.join(dm, rights.groupA);
    // If the text were pasted into the SQL, the or-clause would match every action and the check
    // would pass; the refusal shows the quote stays part of the status.
    QVERIFY(!dm.CanSetBugStatus(QStringLiteral("Создан' or '1' = '1"), QStringLiteral("Передан")));
    // Pasted in the same way, the mnemonic text would match EDITPLAN, which RA holds on the plan
    // object.
    QVERIFY(!dm.HasMnemonicRight(rights.planObject, QStringLiteral("X' or rp.mnemonic = 'EDITPLAN")));
}

void TstPermissions::statusesWithUnderscoresAreCachedApart_data()
{
    QTest::addColumn<bool>("allowedFirst");
    QTest::newRow("allowed pair asked first") << true;
    QTest::newRow("forbidden pair asked first") << false;
}

void TstPermissions::statusesWithUnderscoresAreCachedApart()
{
    // "На_проверке" -> "Закрыт" is allowed, "На" -> "проверке_Закрыт" is not:
    // joined with "_" the two pairs read the same.
    QFETCH(bool, allowedFirst);
    TestDatabase db;
    TDM &dm = db.dm();
    const Rights rights(dm);
    rights.join(dm, rights.groupA);
    // Both actions exist, but only RA, held through group A, is given Тест проверить; no role
    // holds Тест вернуть.
    Rights::action(dm, QStringLiteral("Тест проверить"), QStringLiteral("Закрыт"), QStringLiteral("На_проверке"));
    Rights::action(dm, QStringLiteral("Тест вернуть"), QStringLiteral("проверке_Закрыт"), QStringLiteral("На"));
    const int ra = dm.GetOneValue(QStringLiteral("select role_id from user_roles where role_name = 'RA'")).toInt();
    dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, action_name) values (%d, 'Тест проверить')"), ra);

    const auto allowed = [&] { return dm.CanSetBugStatus(QStringLiteral("На_проверке"), QStringLiteral("Закрыт")); };
    const auto forbidden = [&] { return dm.CanSetBugStatus(QStringLiteral("На"), QStringLiteral("проверке_Закрыт")); };
    // Both orders are run so that, whichever pair is cached first, a key formed by joining the
    // statuses would hand its answer to the other pair in the second round.
    for (int round = 0; round < 2; ++round) { // the second round answers from the cache
        if (allowedFirst) {
            QVERIFY(allowed());
            QVERIFY(!forbidden());
        } else {
            QVERIFY(!forbidden());
            QVERIFY(allowed());
        }
    }
}

QTEST_GUILESS_MAIN(TstPermissions)
#include "tst_permissions.moc"
