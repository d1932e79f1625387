/*
 * Builds on a TestDatabase the logins, groups, roles and rights that the editor-window suites act
 * as, plus one group holding one test, and keeps the ids of the states, the group and the test.
 * The constructor inserts fixed logins and looks states and the base group up by name, so it needs
 * a fresh database, and it ends by switching to lead. All later access goes through dm(), which
 * asks the database each time, because as() reopens it and the old data module must not be kept.
 */
#pragma once

// Two users of the plan and a small plan for the editor suites:
//   "lead"     in the base group: every transition and the plan-editing right;
//   "reviewer" in a group of its own: only Draft -> Commented, no plan editing.
//   "planner"  edits the plan but may only move Ready -> Working;
//   "d'artagnan" in the base group (a login that needs quoting).
//   Группа 1 (Ready) with the test "Вход" (Draft).

#include "test_database.h"

#include "data/dm.h"
#include "data/general_routines.h"

#include <QString>

struct EditorFixture
{
    // Not owned: the database must outlive the fixture, and each test declares it first.
    TestDatabase &db;
    // Ids of states looked up by name in the constructor; the suites compare combo data and
    // transition rights against them.
    int draft = 0, ready = 0, commented = 0, designed = 0;
    int group = 0;
    int test = 0;

    explicit EditorFixture(TestDatabase &d) : db(d)
    {
        // This reference is only good until as() reopens the database, which is why the
        // constructor calls as() last.
        TDM &dm = db.dm();
        draft = state(QStringLiteral("Draft"));
        ready = state(QStringLiteral("Ready"));
        commented = state(QStringLiteral("Commented"));
        designed = state(QStringLiteral("Designed"));
        // The group already in the database; lead and d'artagnan join it and get whatever rights
        // it carries, with no role of their own.
        const int baseGroup = dm.GetOneValue(QStringLiteral("select group_id from user_groups where group_name = 'Базовая группа'")).toInt();
        const int lead = insert(QStringLiteral("insert into users (login, name) values ('lead', 'Руководитель группы')"));
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), lead, baseGroup);

        const int reviewer = insert(QStringLiteral("insert into users (login, name) values ('reviewer', 'Рецензент')"));
        const int reviewers = insert(QStringLiteral("insert into user_groups (group_name) values ('Рецензенты')"));
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), reviewer, reviewers);
        const int role = insert(QStringLiteral("insert into user_roles (role_name) values ('Рецензент')"));
        // One transition row for the role, then a permission row that binds the role to the
        // reviewers group on the default test permission object; without the second row the role
        // grants nothing.
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, old_case_id, new_case_id) values (%d, %d, %d)"), role,
                     draft, commented);
        dm.RunSQLFmt(QStringLiteral("insert into permissions (role_id, perm_obj_id, group_id) values (%d, %d, %d)"), role,
                     dm.DefaultTestPermObject(), reviewers);

        const int planner = insert(QStringLiteral("insert into users (login, name) values ('planner', 'Планировщик')"));
        const int planners = insert(QStringLiteral("insert into user_groups (group_name) values ('Планировщики')"));
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), planner, planners);
        const int plannerRole = insert(QStringLiteral("insert into user_roles (role_name) values ('Планировщик')"));
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, old_case_id, new_case_id) values (%d, %d, %d)"),
                     plannerRole, ready, state(QStringLiteral("Working")));
        // A row with a mnemonic and no states is a right, not a transition; EDITPLAN is the one
        // the editors check for plan editing.
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, mnemonic) values (%d, 'EDITPLAN')"), plannerRole);
        dm.RunSQLFmt(QStringLiteral("insert into permissions (role_id, perm_obj_id, group_id) values (%d, %d, %d)"),
                     plannerRole, dm.DefaultTestPermObject(), planners);

        // The doubled quote is SQL escaping, so the stored login is d'artagnan with one quote.
        const int quoted = insert(QStringLiteral("insert into users (login, name) values ('d''artagnan', 'Д''Артаньян')"));
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), quoted, baseGroup);

        // The group is Ready while its test, made by addTest, starts in Draft.
        group = insert(Fmt(QStringLiteral("insert into test_case_tree (name, number, is_archive, test_case_state_id) "
                                          "values ('Группа 1', '1', 'N', %d)"),
                           ready));
        test = addTest(group, QStringLiteral("Вход"));
        // Done last so the reopened data module reads the users and rights inserted above.
        as(QStringLiteral("lead"));
    }

    TDM &dm() { return db.dm(); }

    // Returns the identity of the row just inserted, so it suits only inserts into tables whose
    // key is an identity.
    int insert(const QString &sql)
    {
        TDM &dm = db.dm();
        dm.RunSQL(sql);
        return dm.LastIdentity();
    }

    int state(const QString &name)
    {
        return dm().GetOneValueFmt(QStringLiteral("select test_case_state_id from test_case_states where name = '%s'"), name)
            .toInt();
    }

    int addTest(int groupId, const QString &name)
    {
        // Every test gets number 1.1, Draft, unlocked and not archived; only the name is quoted,
        // so names with quotes work.
        return insert(Fmt(QStringLiteral("insert into test_cases (test_case_tree_id, test_no, name, test_case_state_id, "
                                         "is_archive, locked) values (%d, '1.1', '%s', %d, 'N', 'N')"),
                          groupId, QuoteSQL(name), draft));
    }

    // Works on as another login, with fresh caches of the user and the rights. The
    // data module changes: objects holding the old one must be gone.
    void as(const QString &login)
    {
        db.reopen();
        db.dm().SetSqlLogin(login);
    }

    void lockBy(int testId, const QString &login)
    {
        // Writes the lock straight into the row, as another user's editor would leave it, without
        // opening any window.
        dm().RunSQLFmt(QStringLiteral("update test_cases set locked = 'Y', locked_user = '%s' where test_case_id = %d"), login,
                     testId);
    }

    QString lockOf(int testId)
    {
        QVariantList r;
        dm().TryGetOneRecordFmt(r, QStringLiteral("select locked, locked_user from test_cases where test_case_id = %d"), testId);
        // Joins the two columns as "flag/user": after lockBy(test, "ivanov") this gives
        // "Y/ivanov", and an unlocked test with no locked user gives "N/".
        return r.value(0).toString() + QLatin1Char('/') + r.value(1).toString();
    }

    // Reads the first column of the first row, so the query should select a single count.
    int count(const QString &sql) { return dm().GetOneValue(sql).toInt(); }
    int working() { return state(QStringLiteral("Working")); }
};
