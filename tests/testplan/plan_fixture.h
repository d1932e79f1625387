/*
 * Sets up, on a given data module, one tester login "planner" with its own group and role, tied to
 * the default test permission object, plus helpers that insert plan rows (groups, tests, steps,
 * parameter values, attachments, packages) with fixed authors and times and return their ids. The
 * role starts with no rights: allowEditPlan and allowTransition add them row by row. The
 * constructor also overwrites the Ready state's color and adds one tree level with a color, whose
 * id the suites keep.
 */
#pragma once

// A small test plan and a user who may edit it, for the plan suites.

#include "data/dm.h"
#include "data/general_routines.h"

#include <QString>

struct PlanFixture
{
    // Not owned: the caller's data module must outlive the fixture.
    TDM &dm;
    int user = 0;
    int role = 0;
    int planObject = 0;
    int draft = 0;
    int designed = 0;
    int ready = 0;
    int levelBlue = 0;

    explicit PlanFixture(TDM &d) : dm(d)
    {
        user = insert(QStringLiteral("insert into users (login, name, user_type) values ('planner', 'Планировщик', 'T')"));
        // From here on the data module works as planner; nothing is reopened here, unlike
        // EditorFixture::as.
        dm.SetSqlLogin(QStringLiteral("planner"));
        // The default permission object of the test type; the group and role are bound to it, so
        // the rights apply to plan objects that use the default.
        planObject = dm.GetOneValue(QStringLiteral("select perm_obj_id from permission_objects "
                                                   "where object_type = 'TST' and is_default = 'Y'"))
                         .toInt();
        const int group = insert(QStringLiteral("insert into user_groups (group_name) values ('Тест-дизайн')"));
        role = insert(QStringLiteral("insert into user_roles (role_name) values ('Дизайнер')"));
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) values (%d, %d)"), user, group);
        dm.RunSQLFmt(QStringLiteral("insert into permissions (perm_obj_id, role_id, group_id) values (%d, %d, %d)"),
                     planObject, role, group);
        draft = stateId(QStringLiteral("Draft"));
        designed = stateId(QStringLiteral("Designed"));
        ready = stateId(QStringLiteral("Ready"));
        // Gives Ready a fixed color value, written as a number.
        dm.RunSQLFmt(QStringLiteral("update test_case_states set color = %d where test_case_state_id = %d"), 0x00CCFFCC,
                     ready);
        // The only tree level the fixture makes; addGroup takes its id as level.
        levelBlue = insert(QStringLiteral("insert into test_case_tree_levels (name, color) values ('Раздел', 16769505)"));
    }

    int insert(const QString &sql)
    {
        dm.RunSQL(sql);
        return dm.LastIdentity();
    }
    int stateId(const QString &name)
    {
        // Unlike the editor fixture's lookup, the name is quoted here before it goes into the
        // literal.
        return dm.GetOneValueFmt(QStringLiteral("select test_case_state_id from test_case_states where name = '%s'"),
                                 QuoteSQL(name))
            .toInt();
    }

    void allowEditPlan()
    {
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, mnemonic) values (%d, 'EDITPLAN')"), role);
    }
    // from 0: the object has no state yet.
    void allowTransition(int from, int to)
    {
        // For example allowTransition(0, draft) stores (role, null, draft), the right to give
        // Draft to an object without a state.
        const QString old = from ? QString::number(from) : QStringLiteral("null");
        dm.RunSQLFmt(QStringLiteral("insert into user_role_perm (role_id, old_case_id, new_case_id) values (%d, %s, %d)"),
                     role, old, to);
    }

    // parent 0: a top-level group (NULL parent). id 0: the next identity.
    int addGroup(int parent, const QString &number, const QString &name, int level = 0, int id = 0)
    {
        // Zero turns into SQL null for both the parent and the level, so addGroup(0, "1", "A")
        // makes a top-level group with no level.
        const QString p = parent ? QString::number(parent) : QStringLiteral("null");
        const QString lv = level ? QString::number(level) : QStringLiteral("null");
        // With an explicit id the key column is written and that id is returned; only without one
        // is LastIdentity read.
        if (id)
            dm.RunSQLFmt(QStringLiteral("insert into test_case_tree (test_case_tree_id, parent_tree_id, number, name, name_rtf, "
                                        "is_archive, level_id, test_case_state_id, user_id, lu_time) "
                                        "values (%d, %s, '%s', '%s', '%s', 'N', %s, %d, 'planner', '2026-01-10 09:00:00')"),
                         id, p, QuoteSQL(number), QuoteSQL(name), QuoteSQL(name), lv, draft);
        else
            dm.RunSQLFmt(QStringLiteral("insert into test_case_tree (parent_tree_id, number, name, name_rtf, "
                                        "is_archive, level_id, test_case_state_id, user_id, lu_time) "
                                        "values (%s, '%s', '%s', '%s', 'N', %s, %d, 'planner', '2026-01-10 09:00:00')"),
                         p, QuoteSQL(number), QuoteSQL(name), QuoteSQL(name), lv, draft);
        return id ? id : dm.LastIdentity();
    }

    int addTest(int group, const QString &number, const QString &name, bool isTemplate = false, int state = 0,
                int id = 0)
    {
        // The optional key is added as a column prefix and a matching value prefix so both lists
        // stay aligned: id 42 gives "test_case_id, " and "42, ", id 0 gives two empty strings.
        const QString idColumn = id ? QStringLiteral("test_case_id, ") : QString();
        const QString idValue = id ? QString::number(id) + QStringLiteral(", ") : QString();
        // State 0 falls back to Draft; each test is unlocked with an empty locked user, version 1
        // and the fixed description Описание.
        dm.RunSQLFmt(QStringLiteral("insert into test_cases (%s test_case_tree_id, test_no, name, description, "
                                    "test_case_state_id, is_template, is_archive, locked, locked_user, version, "
                                    "coverage_sort, user_id, lu_time) "
                                    "values (%s %d, '%s', '%s', 'Описание', %d, '%s', 'N', 'N', '', 1, 'M', "
                                    "'planner', '2026-01-11 10:00:00')"),
                     idColumn, idValue, group, QuoteSQL(number), QuoteSQL(name), state ? state : draft,
                     isTemplate ? QStringLiteral("Y") : QStringLiteral("N"));
        return id ? id : dm.LastIdentity();
    }

    int addStep(int test, const QString &number, int templateId = 0, const QString &archive = QStringLiteral("N"))
    {
        // Template 0 becomes null; the step's name is Шаг followed by its number, and archive goes
        // in as given.
        const QString t = templateId ? QString::number(templateId) : QStringLiteral("null");
        return insert(Fmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name, description, result, "
                                         "test_template_id, is_archive, user_id, lu_time) "
                                         "values (%d, '%s', 'Шаг %s', 'Действие', 'Результат', %s, '%s', 'planner', "
                                         "'2026-01-12 11:00:00')"),
                          test, QuoteSQL(number), QuoteSQL(number), t, archive));
    }

    int addParValue(int step, const QString &name, const QString &value)
    {
        // The value hangs on the step id with the parameter's name, both quoted.
        return insert(Fmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value, user_id, "
                                         "lu_time) values (%d, '%s', '%s', 'planner', '2026-01-12 11:00:00')"),
                          step, QuoteSQL(name), QuoteSQL(value)));
    }

    int addAttachment(const QString &type, int externalId, const QString &fileName)
    {
        // The type goes in unquoted, so callers pass fixed codes; the file name is quoted.
        return insert(Fmt(QStringLiteral("insert into attachments (external_type, external_id, file_name, user_id, lu_time) "
                                         "values ('%s', %d, '%s', 'planner', '2026-01-12 11:00:00')"),
                          type, externalId, QuoteSQL(fileName)));
    }

    int addPackage(const QString &name)
    {
        // A package is a row of test_labs, created not archived.
        return insert(Fmt(QStringLiteral("insert into test_labs (name, is_archive) values ('%s', 'N')"), QuoteSQL(name)));
    }
    int addToPackage(int package, int test)
    {
        // Links an existing test to an existing package and returns the link row's id.
        return insert(Fmt(QStringLiteral("insert into test_lab2case (test_lab_id, test_case_id, user_id, lu_time) "
                                         "values (%d, %d, 'planner', '2026-01-12 11:00:00')"),
                          package, test));
    }

    // Takes the first column of the first row as a number.
    int count(const QString &sql) { return dm.GetOneValue(sql).toInt(); }
};
