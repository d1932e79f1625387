// The numbered upgrade steps. Each T-SQL text is what SQL Server receives, word
// for word, and what SQLite receives through the translation. Where the
// translation cannot carry a structure change - a foreign key added to an
// existing table, a table rebuilt while others refer to it, a stored procedure -
// the step carries an SQLite form of the same effect beside the T-SQL. Those
// forms declare text columns with the case-insensitive collation, because the
// server compares texts that way.

#include "schema/upgrade_schema.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"

#include <QHash>

namespace {

// Builds a plain T-SQL action. Its kind stays Sql and sqliteForm stays unset, so on SQLite
// UpgradeRun::runSql hands the text to dm.RunSQL and its translation rather than to the native
// runner.
UpgradeAction sql(const QString &tsql)
{
    UpgradeAction a;
    a.tsql = tsql;
    return a;
}

// Builds an Sql action that carries an SQLite form beside the T-SQL. On SQLite, runSql runs only
// the form, through SqliteNative::run, and never sends the T-SQL there. Passing an empty QString,
// as step 19 does, sets the optional but leaves the form empty, so the action does nothing on
// SQLite and still runs on the server.
UpgradeAction sqlOr(const QString &tsql, const QString &sqliteForm)
{
    UpgradeAction a;
    a.tsql = tsql;
    a.sqliteForm = sqliteForm;
    return a;
}

// Takes the action by value and returns the marked copy, so it wraps the result of sql() or
// sqlOr() directly. For such an action UpgradeRun::run catches only VelmoraError; any other
// exception type still leaves the step.
UpgradeAction ignoringErrors(UpgradeAction a)
{
    a.ignoreErrors = true;
    return a;
}

// Builds an action whose work is C++ code. The function receives the running UpgradeRun and
// reaches the data module, the observer and the two scratch data sets through it. The function is
// moved into the action, and the step list that holds it is a static built once, so any captures
// live as long as that list does.
UpgradeAction code(std::function<void(UpgradeRun &)> fn)
{
    UpgradeAction a;
    a.kind = UpgradeAction::Code;
    a.code = std::move(fn);
    return a;
}

// Builds the marker that tells runStep where in the step to write the version; UpgradeRun::run
// itself returns on it. Steps 41 to 44 place it before their closing COMMIT action, so on the
// server the version row is written inside the transaction their first action opened.
UpgradeAction version()
{
    UpgradeAction a;
    a.kind = UpgradeAction::WriteVersion;
    return a;
}

// foreignKeysOff defaults to false. Only steps 26 and 28 pass true, and runStep acts on the flag
// only on SQLite, where it switches foreign keys off before the step's transaction and back on
// after it, on success and on failure alike.
UpgradeStep step(int number, QList<UpgradeAction> actions, bool foreignKeysOff = false)
{
    UpgradeStep s;
    s.number = number;
    s.actions = std::move(actions);
    s.sqliteForeignKeysOff = foreignKeysOff;
    return s;
}

// The literals in this file are UTF-8 bytes, several of them Cyrillic. Decoding them explicitly as
// UTF-8 makes the names reach the database as the characters written in the source.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// ---- step 19: the cleanup procedure (the program keeps it, never runs it)

const char *const kDelAllDate =
    "ALTER    proc dbo.del_all_date \r\n"
    "as\r\n"
    "set nocount on\r\n"
    " delete from log_event_dtl\r\n"
    " delete from log_events\r\n"
    " delete from screenshots\r\n"
    " delete from bug_read_notes\r\n"
    " delete from bug_notes\r\n"
    " delete from bug_filters\r\n"
    " delete from bug_events\r\n"
    " delete from bugs\r\n"
    " delete from bug_categories\r\n"
    " delete from bug_folders\r\n"
    " delete from attachments\r\n"
    " delete from test_params\r\n"
    " delete from test_step_par_value\r\n"
    " delete from test_case_coverage\r\n"
    " delete from req_change_base_on\r\n"
    " delete from requrements\r\n"
    "\r\n"
    " update run_cases set template_run_step_id = NULL\r\n"
    " delete from run_steps\r\n"
    " delete from run_cases\r\n"
    " delete from runs\r\n"
    " delete from test_lab2case\r\n"
    " delete from test_labs\r\n"
    " delete from test_steps\r\n"
    " delete from test_cases\r\n"
    " delete from test_case_tree\r\n"
    "\r\n"
    " delete from user_settings where user_id > 1\r\n"
    " delete from users where user_id > 1\r\n"
    " update users set name = 'public', login = 'public' \r\n"
    "return\r\n";

// ---- steps 41 and 42: the bug views

const char *const kDropVBugEvents = "drop  VIEW dbo.v_bug_events ";
// recreateViews wraps each of these drops in ignoringErrors, so a database that lacks the view
// still gets through the step.
const char *const kDropQBugsList = "drop  VIEW dbo.q_bugs_list ";
const char *const kDropQBugsListAll = "drop  VIEW dbo.q_bugs_list_all ";

// Keeps only the rows of bug_events whose is_current is 'Y', that is, the current event of each
// bug. q_bugs_list selects from this view, so this view has to exist before q_bugs_list is
// created.
const char *const kCreateVBugEvents =
    "CREATE  VIEW dbo.v_bug_events \r\nAS \r\nSELECT * \r\nFROM bug_events \r\nWHERE is_current='Y' \r\n";

// Gives one row per current bug event. Each row is joined to its bug, the bug's folder and the
// names of the tester, the developer and the event's user. The outer joins end in a right join to
// v_bug_events, so every event keeps its row even when the bug has no folder or no tester. The
// lines beginning with -- are SQL comments that are sent with the text; the \r\n after each one is
// what ends it, so those line breaks must stay.
const char *const kCreateQBugsList =
    "CREATE  VIEW dbo.q_bugs_list \r\nAS \r\nSELECT     bi.*, bb.bug_events_id AS bug_events_id, bb.user_id AS user_id, "
    "bb.status AS status, bb.date_event AS date_event,            bb.description AS description, "
    "bb.description_eng AS description_eng, \r\n"
    "--                      bb.is_current AS is_current, \r\n"
    "--                      bb.ReplicationState AS ReplicationState, \r\n"
    "           u1.name AS tester_name, \r\n                      u2.name AS Developer_name, u3.name AS user_name, \r\n"
    "                      fld.caption AS folder_name \r\nFROM         dbo.users u1 RIGHT OUTER JOIN \r\n"
    "                      dbo.bug_folders fld RIGHT OUTER JOIN \r\n"
    "                      dbo.bugs bi ON fld.folder_id = bi.folder_id ON u1.user_id = bi.tester_id LEFT OUTER JOIN \r\n"
    "                      dbo.users u2 ON bi.developer_id = u2.user_id RIGHT OUTER JOIN \r\n"
    "                      dbo.v_bug_events bb LEFT OUTER JOIN \r\n"
    "                      dbo.users u3 ON bb.user_id = u3.user_id ON  bi.bug_id = bb.bug_id ";

// Gives every event of every bug, not only the current one, together with is_current. The join is
// inner, so a bug without events does not appear in this view.
const char *const kCreateQBugsListAll =
    "CREATE  VIEW dbo.q_bugs_list_all \r\nAS \r\nSELECT b.*, be.bug_events_id, be.user_id, be.status, be.date_event, "
    "be.is_current, be.description, be.description_eng \r\nFROM (bugs AS b \r\n    INNER JOIN bug_events AS be \r\n"
    "    ON  (b.bug_id = be.bug_id)) \r\n";

// Drops and recreates the three views in an order that brings v_bug_events back before
// q_bugs_list, which selects from it, is created. Step 41 runs this list after adding
// description_eng, the column q_bugs_list names, and step 42 runs the same list again.
QList<UpgradeAction> recreateViews()
{
    return {
        ignoringErrors(sql(S(kDropVBugEvents))),
        sql(S(kCreateVBugEvents)),
        ignoringErrors(sql(S(kDropQBugsList))),
        sql(S(kCreateQBugsList)),
        ignoringErrors(sql(S(kDropQBugsListAll))),
        sql(S(kCreateQBugsListAll)),
    };
}

// ---- step 20

void addNeedExport(UpgradeRun &run)
{
    // Fetches all of bug_folders only so its column list can be inspected; the rows themselves are
    // not used.
    run.dm.LoadDataSet(run.workA(), QStringLiteral("select * from bug_folders"));
    // Adds the column only when the loaded set has no need_export column, which indexOf reports as
    // a value below 0. A database that already has the column therefore passes the step without a
    // duplicate-column error.
    if (run.workA().indexOf(QStringLiteral("need_export")) < 0)
        run.runSql(QStringLiteral("alter table bug_folders add need_export char(1)"));
}

// ---- step 22

void seedTreeLevels(UpgradeRun &run)
{
    // Seeds levels only into an empty table. Any existing row, including one a user made, leaves
    // the table as it is.
    if (run.dm.GetOneValue(QStringLiteral("select count(*) from test_case_tree_levels")).toInt() != 0)
        return;
    // Goes straight to dm.RunSQL. run.runSql would send the same text here, since no SQLite form
    // is given.
    run.dm.RunSQL(S("insert into test_case_tree_levels (name, color) values ('Заголовок 1', 0) "));
    // The colors are stored exactly as the integers written here. level_id is left for the table
    // to assign.
    run.dm.RunSQL(S("insert into test_case_tree_levels (name, color) values ('Заголовок 2', 16777184) "));
}

// ---- step 29: one insert event per test, as if its creation had been logged

void backfillTestInserts(UpgradeRun &run)
{
    TDM &dm = run.dm;
    // workA holds the logged changes of test_cases.user_id and workB holds the tests themselves.
    // Both are the run's shared scratch sets, reused by every code step.
    ClientDataSet &logged = run.workA();
    ClientDataSet &tests = run.workB();
    // Loads every logged change of a test's user_id: the user before the change, cast to
    // varchar(50), the change's event id and the event's time. The rows are ordered by table_key,
    // so all the changes of one test come together.
    dm.LoadDataSet(logged, QStringLiteral(
        "select d.log_event_id, cast(old_value as varchar(50)) old_value, e.table_key, e.lu_time  "
        "from log_event_dtl d, log_events e  where field_name = 'user_id'   and d.log_event_id = e.log_event_id   "
        "and e.table_name = 'test_cases'  order by table_key "));
    // Loads every test with its current user and last save time. These are the values used when no
    // change of the test was logged.
    dm.LoadDataSet(tests, QStringLiteral("select test_case_id, user_id, lu_time from test_cases "));

    // The first logged change of each test: who saved it before and when.
    QHash<int, int> firstChange;
    // Maps each test id to the first row of its changes in the loaded order; later rows with the
    // same key fail the contains check and are skipped. For example, rows with keys 5, 5 and 7
    // give 5 mapped to row 0 and 7 mapped to row 2.
    const int keyCol = logged.indexOf(QStringLiteral("table_key"));
    for (int r = 0; r < logged.rowCount(); ++r) {
        const int key = logged.value(r, keyCol).toInt();
        if (!firstChange.contains(key))
            firstChange.insert(key, r);
    }

    // Writes one insert event for each test that lacks one. A test that already has an 'I' event
    // for test_cases is skipped, so no test gets a second one.
    for (int r = 0; r < tests.rowCount(); ++r) {
        const int testId = tests.value(r, QStringLiteral("test_case_id")).toInt();
        // Counts the insert events already logged for this test. Any nonzero count skips the test.
        if (dm.GetOneValueFmt(QStringLiteral("select count(*) from log_events where table_name = 'test_cases' "
                                             "and table_key = %d and operation = 'I' "),
                              testId)
                .toInt()
            != 0)
            continue;
        // With no logged change, the insert is credited to the test's current user at its current
        // lu_time.
        QString user = tests.value(r, QStringLiteral("user_id")).toString();
        QDateTime time = tests.value(r, QStringLiteral("lu_time")).toDateTime();
        // With a logged change, the user recorded before that change is taken as the creator, and
        // that change's event time replaces the test's lu_time.
        if (const auto it = firstChange.constFind(testId); it != firstChange.constEnd()) {
            user = logged.value(*it, QStringLiteral("old_value")).toString();
            time = logged.value(*it, QStringLiteral("lu_time")).toDateTime();
            // The detail rows of the same event may also hold the previous lu_time. When that
            // value is found and is not blank, it wins over the event time and is parsed from its
            // text. When TryGetOneValueFmt returns false, the event time stays.
            QVariant oldTime;
            if (dm.TryGetOneValueFmt(oldTime,
                                     QStringLiteral("select old_value as lu_time from log_event_dtl d  "
                                                    "where d.log_event_id = %d   and field_name = 'lu_time' "),
                                     logged.value(*it, QStringLiteral("log_event_id")).toInt())
                && !IsBlankText(oldTime.toString()))
                time = ParseDateTimeText(oldTime.toString().trimmed());
        }
        // A test saved without a time gets no time rather than the server's zero date.
        if (time.isValid())
            dm.RunSQLFmt(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id)  "
                                        "values ('%s', '%s', %d,  '%s', '%s' ) "),
                         QStringLiteral("test_cases"), QStringLiteral("I"), testId, DateTimeToSQLText(time),
                         QuoteSQL(user.trimmed()));
        else
            dm.RunSQLFmt(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id)  "
                                        "values ('%s', '%s', %d,  null, '%s' ) "),
                         QStringLiteral("test_cases"), QStringLiteral("I"), testId, QuoteSQL(user.trimmed()));
        // Lets pending window messages through after each test. The loop sends one count query and
        // one insert per test, so on a large database it runs for a long time.
        if (run.observer)
            run.observer->processEvents();
    }
}

// ---- steps 37 and 38: the bug workflow

struct ActionSeed
{
    // The action's name. bugActionsScript also writes it as the action's new status.
    const char *name;
    // Stored as the action's image_index, exactly as written.
    int image;
    // Stored as the action's sort_ord.
    int sort;
};
// Eleven actions. Each one becomes a bug_actions row whose new_status equals its name.
const ActionSeed kActions[] = {
    {"Для сборки", 9, 5}, {"Дубль", 8, 9},  {"Закрыт", 8, 8}, {"Отложен", 9, 4},    {"Отменим?", 13, 6},
    {"Передан", 7, 2},    {"Принят", 9, 3}, {"Снят", 10, 1},  {"Создан", 3, 7},     {"Установлен", 3, 11},
    {"Open", 3, 10},
};

// One allowed move: the action that may be taken from an old status, and the user_roles id the
// action is granted to.
struct TransitionSeed
{
    const char *oldStatus;
    const char *action;
    // Written into user_role_perm.role_id as a literal number; the script never looks the id up.
    int role;
};
// Sixteen transitions: the first twelve grant role 1 and the last four grant role 2. Each (action,
// old status) pair appears once, as the primary key of bug_actions_old_stat requires, and every
// action named here is in kActions, as its foreign key to bug_actions requires. An action reached
// from several statuses yields one permission row per transition, so role 1 gets several rows for
// the same action.
const TransitionSeed kTransitions[] = {
    {"Создан", "Снят", 1},         {"Создан", "Дубль", 1},         {"Создан", "Передан", 1},
    {"Установлен", "Закрыт", 1},   {"Установлен", "Передан", 1},   {"Отменим?", "Снят", 1},
    {"Отменим?", "Передан", 1},    {"Отменим?", "Дубль", 1},       {"Дубль", "Передан", 1},
    {"Закрыт", "Передан", 1},      {"Передан", "Закрыт", 1},       {"Снят", "Передан", 1},
    {"Передан", "Отменим?", 2},    {"Передан", "Установлен", 2},   {"Создан", "Отменим?", 2},
    {"Создан", "Установлен", 2},
};

// Builds one batch: BEGIN TRANSACTION, one insert per kActions entry, then COMMIT, with the
// statements separated by semicolons. The names are placed between quotes with no escaping, so no
// seed name may contain a single quote.
QString bugActionsScript()
{
    QString s = QStringLiteral("BEGIN TRANSACTION; ");
    // %1 appears twice, so the name fills both action_name and new_status. For example, {"Дубль",
    // 8, 9} becomes values ('Дубль', 8, 9, 'Дубль').
    for (const ActionSeed &a : kActions)
        s += QStringLiteral("insert into bug_actions (action_name, image_index, sort_ord, new_status) values ")
             + QStringLiteral("('%1', %2, %3, '%1'); ").arg(S(a.name)).arg(a.image).arg(a.sort);
    s += QStringLiteral("COMMIT; ");
    return s;
}

// Builds one batch that first inserts the new user_roles row and then, for each transition, one
// old-status row and one permission row, ending in COMMIT.
QString transitionsScript()
{
    QString s = S("BEGIN TRANSACTION; insert into user_roles (role_name) values ('Разработчик ПО'); ");
    for (const TransitionSeed &t : kTransitions) {
        // For example, {"Создан", "Снят", 1} adds action_name 'Снят' with old_status 'Создан'
        // here, and a user_role_perm row (1, 'Снят') below.
        s += Fmt(QStringLiteral("insert into bug_actions_old_stat (action_name, old_status) values ('%s', '%s')"),
                 S(t.action), S(t.oldStatus));
        // Fmt fills %s placeholders here, so the role number is turned into text before it is
        // passed.
        s += Fmt(QStringLiteral("insert into user_role_perm (role_id, action_name) values (%s, '%s')"),
                 QString::number(t.role), S(t.action));
    }
    s += QStringLiteral("COMMIT; ");
    return s;
}

// Builds the list in ascending step number. The engine walks it in that order and breaks at the
// first step above the target, and LatestSchemaVersion takes the last entry's number, so a new
// step must be appended with a number above 44. Numbers 9, 32 and 39 have no entry; the engine
// only compares numbers, so a gap needs nothing.
QList<UpgradeStep> buildSteps()
{
    QList<UpgradeStep> steps;

    // Steps 2 and 3 carry no SQLite form, so on SQLite they reach the database only through the
    // translation.
    steps << step(2, {sql(S("ALTER TABLE dbo.test_steps ADD auto_test char(1) NULL"))});

    // Adds name_rtf and then copies each group's name into it, so every existing group starts with
    // its plain name as its RTF text. These are two actions because the column has to exist before
    // the update naming it is sent.
    steps << step(3, {sql(S("ALTER TABLE dbo.test_case_tree ADD name_rtf text")),
                      sql(S("update dbo.test_case_tree set name_rtf = name"))});

    // A code step that only writes the SYS parameter USE_RTF_NAME as Y, with its description,
    // through the data module.
    steps << step(4, {code([](UpgradeRun &run) {
                      run.dm.WriteSysParam(S("SYS"), S("USE_RTF_NAME"), S("Y"),
                                           S("Использование шрифтов в названиях групп тестов"));
                  })});

    // Creates test_case_tree_levels with an identity key and a clustered primary key, sent as one
    // batch. Step 22 later seeds this table and step 6 points test_case_tree at it.
    steps << step(5, {sql(S("BEGIN TRANSACTION;\r\n"
                              "CREATE TABLE dbo.test_case_tree_levels\r\n\t(\r\n"
                              "\tlevel_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\tname varchar(50) NOT NULL,\r\n"
                              "\tcolor int NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.test_case_tree_levels ADD CONSTRAINT\r\n"
                              "\tPK_test_case_tree_levels PRIMARY KEY CLUSTERED \r\n\t(\r\n\tlevel_id\r\n\t) ON [PRIMARY];\r\n"
                              "COMMIT"))});

    // SQLite cannot add a constraint to an existing table, so its form adds the column together
    // with its foreign key in a single alter table ... add statement. The constraint keeps the
    // server's name.
    steps << step(6, {sqlOr(S("BEGIN TRANSACTION;\r\n"
                              "ALTER TABLE dbo.test_case_tree ADD   level_id int NULL;\r\n"
                              "ALTER TABLE dbo.test_case_tree ADD CONSTRAINT\r\n"
                              "\tFK_test_case_tree_test_case_tree_levels FOREIGN KEY\r\n\t(\r\n\tlevel_id\r\n\t) "
                              "REFERENCES dbo.test_case_tree_levels\r\n\t(\r\n\tlevel_id\r\n\t);\r\n"
                              "COMMIT"),
                            S("alter table test_case_tree add level_id int null "
                              "constraint FK_test_case_tree_test_case_tree_levels "
                              "references test_case_tree_levels (level_id)"))});

    // Creates the permission tables: objects, roles, role permissions, groups, permissions (each
    // pairing an object, a role and a group) and the link of users to groups. Each table is
    // created before any table that refers to it. The SQLite form gives every single-column key as
    // integer primary key autoincrement, keeps the server's constraint names, puts each foreign
    // key inline on its column and collates text columns VNOCASE.
    steps << step(7, {sqlOr(S("BEGIN TRANSACTION;\r\n"
                              "CREATE TABLE dbo.permission_objects\r\n\t(\r\n"
                              "\tperm_obj_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\tname varchar(128) NOT NULL,\r\n"
                              "\tobject_type char(4) NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.permission_objects ADD CONSTRAINT\r\n"
                              "\tPK_permission_objects PRIMARY KEY CLUSTERED \r\n\t(\r\n\tperm_obj_id\r\n\t) ON [PRIMARY];\r\n"
                              "CREATE TABLE dbo.user_roles\r\n\t(\r\n"
                              "\trole_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\trole_name varchar(128) NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_roles ADD CONSTRAINT\r\n"
                              "\tPK_user_roles PRIMARY KEY CLUSTERED \r\n\t(\r\n\trole_id\r\n\t) ON [PRIMARY];\r\n"
                              "CREATE TABLE dbo.user_role_perm\r\n\t(\r\n"
                              "\tperm_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\told_status varchar(20) NULL,\r\n"
                              "\tnew_status varchar(20) NOT NULL,\r\n"
                              "\trole_id int NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_role_perm ADD CONSTRAINT\r\n"
                              "\tPK_user_role_perm PRIMARY KEY CLUSTERED \r\n\t(\r\n\tperm_id\r\n\t) ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_role_perm ADD CONSTRAINT\r\n"
                              "\tFK_user_role_perm_user_roles FOREIGN KEY\r\n\t(\r\n\trole_id\r\n\t) "
                              "REFERENCES dbo.user_roles\r\n\t(\r\n\trole_id\r\n\t);\r\n"
                              "CREATE TABLE dbo.user_groups\r\n\t(\r\n"
                              "\tgroup_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\tgroup_name varchar(128) NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_groups ADD CONSTRAINT\r\n"
                              "\tPK_user_groups PRIMARY KEY CLUSTERED \r\n\t(\r\n\tgroup_id\r\n\t) ON [PRIMARY];\r\n"
                              "CREATE TABLE dbo.permissions\r\n\t(\r\n"
                              "\tpermission_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\tperm_obj_id int NOT NULL,\r\n"
                              "\trole_id int NOT NULL,\r\n"
                              "\tgroup_id int NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.permissions ADD CONSTRAINT\r\n"
                              "\tPK_permissions PRIMARY KEY CLUSTERED \r\n\t(\r\n\tpermission_id\r\n\t) ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.permissions ADD CONSTRAINT\r\n"
                              "\tFK_permissions_permission_objects FOREIGN KEY\r\n\t(\r\n\tperm_obj_id\r\n\t) "
                              "REFERENCES dbo.permission_objects\r\n\t(\r\n\tperm_obj_id\r\n\t);\r\n"
                              "ALTER TABLE dbo.permissions ADD CONSTRAINT\r\n"
                              "\tFK_permissions_user_roles FOREIGN KEY\r\n\t(\r\n\trole_id\r\n\t) "
                              "REFERENCES dbo.user_roles\r\n\t(\r\n\trole_id\r\n\t);\r\n"
                              "ALTER TABLE dbo.permissions ADD CONSTRAINT\r\n"
                              "\tFK_permissions_user_groups FOREIGN KEY\r\n\t(\r\n\tgroup_id\r\n\t) "
                              "REFERENCES dbo.user_groups\r\n\t(\r\n\tgroup_id\r\n\t);\r\n"
                              "CREATE TABLE dbo.user_group_rel\r\n\t(\r\n"
                              "\tuser_id int NOT NULL,\r\n"
                              "\tgroup_id int NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_group_rel ADD CONSTRAINT\r\n"
                              "\tPK_user_group_rel PRIMARY KEY CLUSTERED \r\n\t(\r\n\tuser_id,\r\n\tgroup_id\r\n\t) ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_group_rel ADD CONSTRAINT\r\n"
                              "\tFK_user_group_rel_users FOREIGN KEY\r\n\t(\r\n\tuser_id\r\n\t) "
                              "REFERENCES dbo.users\r\n\t(\r\n\tuser_id\r\n\t);\r\n"
                              "ALTER TABLE dbo.user_group_rel ADD CONSTRAINT\r\n"
                              "\tFK_user_group_rel_user_groups FOREIGN KEY\r\n\t(\r\n\tgroup_id\r\n\t) "
                              "REFERENCES dbo.user_groups\r\n\t(\r\n\tgroup_id\r\n\t);\r\n"
                              "COMMIT"),
                            S("create table permission_objects (\r\n"
                              "\tperm_obj_id integer constraint PK_permission_objects primary key autoincrement,\r\n"
                              "\tname varchar(128) not null collate VNOCASE,\r\n"
                              "\tobject_type char(4) not null collate VNOCASE);\r\n"
                              "create table user_roles (\r\n"
                              "\trole_id integer constraint PK_user_roles primary key autoincrement,\r\n"
                              "\trole_name varchar(128) not null collate VNOCASE);\r\n"
                              "create table user_role_perm (\r\n"
                              "\tperm_id integer constraint PK_user_role_perm primary key autoincrement,\r\n"
                              "\told_status varchar(20) null collate VNOCASE,\r\n"
                              "\tnew_status varchar(20) not null collate VNOCASE,\r\n"
                              "\trole_id int not null constraint FK_user_role_perm_user_roles "
                              "references user_roles (role_id));\r\n"
                              "create table user_groups (\r\n"
                              "\tgroup_id integer constraint PK_user_groups primary key autoincrement,\r\n"
                              "\tgroup_name varchar(128) not null collate VNOCASE);\r\n"
                              "create table permissions (\r\n"
                              "\tpermission_id integer constraint PK_permissions primary key autoincrement,\r\n"
                              "\tperm_obj_id int not null constraint FK_permissions_permission_objects "
                              "references permission_objects (perm_obj_id),\r\n"
                              "\trole_id int not null constraint FK_permissions_user_roles references user_roles (role_id),\r\n"
                              "\tgroup_id int not null constraint FK_permissions_user_groups "
                              "references user_groups (group_id));\r\n"
                              "create table user_group_rel (\r\n"
                              "\tuser_id int not null constraint FK_user_group_rel_users references users (user_id),\r\n"
                              "\tgroup_id int not null constraint FK_user_group_rel_user_groups "
                              "references user_groups (group_id),\r\n"
                              "\tconstraint PK_user_group_rel primary key (user_id, group_id));"))});

    // Adds perm_obj_id to test groups and bug categories, then rebuilds user_role_perm with
    // old_case_id and new_case_id added and new_status made nullable, copying the rows with their
    // perm_id. On the server, IDENTITY_INSERT lets the copy keep the ids, and the keys are added
    // only after the swap and rename. WITH NOCHECK restores the role foreign key without checking
    // the copied rows. On SQLite, the explicit perm_id insert into the autoincrement key keeps the
    // ids.
    steps << step(8, {sqlOr(S("BEGIN TRANSACTION;\r\n"
                              "ALTER TABLE dbo.test_case_tree ADD\r\n\tperm_obj_id int NULL;\r\n"
                              "ALTER TABLE dbo.test_case_tree ADD CONSTRAINT\r\n"
                              "\tFK_test_case_tree_permission_objects FOREIGN KEY\r\n\t(\r\n\tperm_obj_id\r\n\t) "
                              "REFERENCES dbo.permission_objects\r\n\t(\r\n\tperm_obj_id\r\n\t);\r\n"
                              "ALTER TABLE dbo.bug_categories ADD\r\n\tperm_obj_id int NULL;\r\n"
                              "ALTER TABLE dbo.bug_categories ADD CONSTRAINT\r\n"
                              "\tFK_bug_categories_permission_objects FOREIGN KEY\r\n\t(\r\n\tperm_obj_id\r\n\t) "
                              "REFERENCES dbo.permission_objects\r\n\t(\r\n\tperm_obj_id\r\n\t);\r\n"
                              "ALTER TABLE dbo.user_role_perm\r\n\tDROP CONSTRAINT FK_user_role_perm_user_roles;\r\n"
                              "CREATE TABLE dbo.Tmp_user_role_perm\r\n\t(\r\n"
                              "\tperm_id int NOT NULL IDENTITY (1, 1),\r\n"
                              "\told_status varchar(20) NULL,\r\n"
                              "\told_case_id int NULL,\r\n"
                              "\tnew_status varchar(20) NULL,\r\n"
                              "\tnew_case_id int NULL,\r\n"
                              "\trole_id int NOT NULL\r\n"
                              "\t)  ON [PRIMARY];\r\n"
                              "SET IDENTITY_INSERT dbo.Tmp_user_role_perm ON;\r\n"
                              "IF EXISTS(SELECT * FROM dbo.user_role_perm)\r\n"
                              "\t EXEC('INSERT INTO dbo.Tmp_user_role_perm (perm_id, old_status, new_status, role_id)\r\n"
                              "\t\tSELECT perm_id, old_status, new_status, role_id FROM dbo.user_role_perm "
                              "WITH (HOLDLOCK TABLOCKX)');\r\n"
                              "SET IDENTITY_INSERT dbo.Tmp_user_role_perm OFF;\r\n"
                              "DROP TABLE dbo.user_role_perm;\r\n"
                              "EXECUTE sp_rename N'dbo.Tmp_user_role_perm', N'user_role_perm', 'OBJECT';\r\n"
                              "ALTER TABLE dbo.user_role_perm ADD CONSTRAINT\r\n"
                              "\tPK_user_role_perm PRIMARY KEY CLUSTERED \r\n\t(\r\n\tperm_id\r\n\t) ON [PRIMARY];\r\n"
                              "ALTER TABLE dbo.user_role_perm WITH NOCHECK ADD CONSTRAINT\r\n"
                              "\tFK_user_role_perm_user_roles FOREIGN KEY\r\n\t(\r\n\trole_id\r\n\t) "
                              "REFERENCES dbo.user_roles\r\n\t(\r\n\trole_id\r\n\t);\r\n"
                              "COMMIT"),
                            S("alter table test_case_tree add perm_obj_id int null "
                              "constraint FK_test_case_tree_permission_objects references permission_objects (perm_obj_id);\r\n"
                              "alter table bug_categories add perm_obj_id int null "
                              "constraint FK_bug_categories_permission_objects references permission_objects (perm_obj_id);\r\n"
                              "create table Tmp_user_role_perm (\r\n"
                              "\tperm_id integer constraint PK_user_role_perm primary key autoincrement,\r\n"
                              "\told_status varchar(20) null collate VNOCASE,\r\n"
                              "\told_case_id int null,\r\n"
                              "\tnew_status varchar(20) null collate VNOCASE,\r\n"
                              "\tnew_case_id int null,\r\n"
                              "\trole_id int not null constraint FK_user_role_perm_user_roles "
                              "references user_roles (role_id));\r\n"
                              "insert into Tmp_user_role_perm (perm_id, old_status, new_status, role_id)\r\n"
                              "\tselect perm_id, old_status, new_status, role_id from user_role_perm;\r\n"
                              "drop table user_role_perm;\r\n"
                              "alter table Tmp_user_role_perm rename to user_role_perm;"))});

    // Step 9 does not exist.

    steps << step(10, {sql(S(" BEGIN TRANSACTION;  alter table test_case_states add is_default char(1);  "
                             "alter table permission_objects add is_default char(1);  COMMIT; "))});

    // Seeds the permission model: a base group holding every user, a role, a role permission for
    // every role and every ordered pair of test case states (test_case_states cross-joined with
    // itself), and the default permission objects 'TST' and 'BUG'. For example, one role and 5
    // states give 25 user_role_perm rows.
    steps << step(11, {sql(S("BEGIN TRANSACTION; "
                             "insert into user_groups (group_name) values ('Базовая группа'); "
                             "insert into user_group_rel (user_id, group_id)     "
                             "select u.user_id, g.group_id from users u, user_groups g; "
                             "insert into user_roles (role_name) values ('Руководитель'); "
                             "insert into user_role_perm (role_id, old_case_id, new_case_id)     "
                             "select r.role_id, s1.test_case_state_id,  s2.test_case_state_id "
                             "from user_roles r, test_case_states s1, test_case_states s2; "
                             "insert into permission_objects (name, object_type, is_default) "
                             "values ('Группы тестов', 'TST', 'Y'); "
                             "insert into permission_objects (name, object_type, is_default) "
                             "values ('Категории ошибок', 'BUG', 'Y'); "
                             "COMMIT; "))});

    // Grants every role every permission object in every group through a three-way cross join. For
    // example, 1 role, 2 objects and 1 group give 2 permission rows.
    steps << step(12, {sql(S(" BEGIN TRANSACTION; insert into permissions (role_id, perm_obj_id, group_id)     "
                             "select r.role_id, p.perm_obj_id,  g.group_id "
                             "from user_roles r, permission_objects p, user_groups g;  COMMIT; "))});

    // Adds image_index and marks 'Draft' as the default state. The update matches by name, so a
    // database without such a state changes no row.
    steps << step(13, {sql(S(" BEGIN TRANSACTION;  alter table test_case_states add image_index int;  "
                             "update test_case_states set is_default = 'Y' where name ='Draft';  COMMIT; "))});

    // Sets image_index for six states by name. States with any other name keep a null image_index.
    steps << step(14, {sql(S("BEGIN TRANSACTION; "
                             "update test_case_states set image_index = 14 where name = 'Commented'; "
                             "update test_case_states set image_index = 9 where name = 'Designed'; "
                             "update test_case_states set image_index = 8 where name = 'Draft'; "
                             "update test_case_states set image_index = 11 where name = 'Ready'; "
                             "update test_case_states set image_index = 13 where name = 'To be fixed'; "
                             "update test_case_states set image_index = 19 where name = 'Working'; "
                             "COMMIT; "))});

    // Adds the mnemonic column. The next step fills it; being a separate step, this one has
    // already committed the column before any row uses it.
    steps << step(15, {sql(S(" BEGIN TRANSACTION;  alter table user_role_perm add mnemonic varchar(20);  COMMIT; "))});

    // Gives every role one user_role_perm row with mnemonic EDITPLAN and no case ids or statuses.
    steps << step(16, {sql(S(" BEGIN TRANSACTION;  insert into user_role_perm (role_id, mnemonic) "
                             "select role_id, 'EDITPLAN' from user_roles;  COMMIT; "))});

    // Creates test_case_events with its foreign key to test_cases. The SQLite form also creates an
    // index on test_case_id, which the server text does not create.
    steps << step(17, {sqlOr(S("BEGIN TRANSACTION;\r\n"
                               "CREATE TABLE dbo.test_case_events\r\n\t(\r\n"
                               "\ttest_case_event_id int NOT NULL IDENTITY (1, 1),\r\n"
                               "\ttest_case_id int NOT NULL,\r\n"
                               "\tuser_id varchar(50) NOT NULL,\r\n"
                               "\told_state_id int NOT NULL,\r\n"
                               "\tnew_state_id int NOT NULL,\r\n"
                               "\tcomment text NULL,\r\n"
                               "\tlu_time datetime NOT NULL\r\n"
                               "\t)  ON [PRIMARY]\r\n\t TEXTIMAGE_ON [PRIMARY];\r\n"
                               "ALTER TABLE dbo.test_case_events ADD CONSTRAINT\r\n"
                               "\tPK_test_case_events PRIMARY KEY CLUSTERED \r\n\t(\r\n\ttest_case_event_id\r\n\t) ON [PRIMARY];\r\n"
                               "ALTER TABLE dbo.test_case_events ADD CONSTRAINT\r\n"
                               "\tFK_test_case_events_test_cases FOREIGN KEY\r\n\t(\r\n\ttest_case_id\r\n\t) "
                               "REFERENCES dbo.test_cases\r\n\t(\r\n\ttest_case_id\r\n\t);\r\n"
                               "COMMIT"),
                             S("create table test_case_events (\r\n"
                               "\ttest_case_event_id integer constraint PK_test_case_events primary key autoincrement,\r\n"
                               "\ttest_case_id int not null constraint FK_test_case_events_test_cases "
                               "references test_cases (test_case_id),\r\n"
                               "\tuser_id varchar(50) not null collate VNOCASE,\r\n"
                               "\told_state_id int not null,\r\n"
                               "\tnew_state_id int not null,\r\n"
                               "\tcomment text null collate VNOCASE,\r\n"
                               "\tlu_time datetime not null);\r\n"
                               "create index test_case_events_case on test_case_events (test_case_id);"))});

    // Step 18 only records the version.
    steps << step(18, {});

    // SQLite has no stored procedures: the cleanup exists on the server only.
    steps << step(19, {sqlOr(S(kDelAllDate), QString())});

    // A code step that adds need_export only when bug_folders lacks it; see addNeedExport.
    steps << step(20, {code(addNeedExport)});

    // On SQLite this uses the same single-statement column-plus-key addition as step 6. Step 28
    // drops and restores this constraint on the server while it rebuilds test_case_states.
    steps << step(21, {sqlOr(S("BEGIN TRANSACTION;\r\n"
                               "ALTER TABLE dbo.test_case_tree ADD\r\n\ttest_case_state_id int NULL;\r\n"
                               "ALTER TABLE dbo.test_case_tree ADD CONSTRAINT\r\n"
                               "\tFK_test_case_tree_test_case_states FOREIGN KEY\r\n\t(\r\n\ttest_case_state_id\r\n\t) "
                               "REFERENCES dbo.test_case_states\r\n\t(\r\n\ttest_case_state_id\r\n\t);\r\n"
                               "COMMIT"),
                             S("alter table test_case_tree add test_case_state_id int null "
                               "constraint FK_test_case_tree_test_case_states "
                               "references test_case_states (test_case_state_id)"))});

    // A code step that seeds the two default levels only into an empty table; see seedTreeLevels.
    steps << step(22, {code(seedTreeLevels)});

    // Adds is_folder_default and sort_ord in one statement, then marks 'Ready' as the folder
    // default. The update is a separate action so that it runs after the columns exist. Step 28
    // copies both columns when it rebuilds the table.
    steps << step(23, {sql(S("alter table test_case_states add is_folder_default char(1), sort_ord int")),
                       sql(S("update test_case_states set is_folder_default = 'Y' where name = 'Ready' "))});

    // Adds a text comment column to test groups.
    steps << step(24, {sql(S("alter table test_case_tree add comment text"))});

    // Follows the same pattern as step 17 for the group tree: on the server, a table with an
    // identity key and a foreign key to test_case_tree; on SQLite, an inline key plus an extra
    // index on test_case_tree_id.
    steps << step(25, {sqlOr(S("BEGIN TRANSACTION;\r\n"
                               "CREATE TABLE dbo.test_case_tree_events\r\n\t(\r\n"
                               "\ttree_event_id int NOT NULL IDENTITY (1, 1),\r\n"
                               "\ttest_case_tree_id int NOT NULL,\r\n"
                               "\tuser_id varchar(50) NOT NULL,\r\n"
                               "\told_state_id int NOT NULL,\r\n"
                               "\tnew_state_id int NOT NULL,\r\n"
                               "\tcomment text NULL,\r\n"
                               "\tlu_time datetime NOT NULL\r\n"
                               "\t)  ON [PRIMARY]\r\n\t TEXTIMAGE_ON [PRIMARY];\r\n"
                               "ALTER TABLE dbo.test_case_tree_events ADD CONSTRAINT\r\n"
                               "\tPK_test_case_tree_events PRIMARY KEY CLUSTERED \r\n\t(\r\n\ttree_event_id\r\n\t) ON [PRIMARY];\r\n"
                               "ALTER TABLE dbo.test_case_tree_events ADD CONSTRAINT\r\n"
                               "\tFK_test_case_tree_events_test_tree FOREIGN KEY\r\n\t(\r\n\ttest_case_tree_id\r\n\t) "
                               "REFERENCES dbo.test_case_tree\r\n\t(\r\n\ttest_case_tree_id\r\n\t);\r\n"
                               "COMMIT"),
                             S("create table test_case_tree_events (\r\n"
                               "\ttree_event_id integer constraint PK_test_case_tree_events primary key autoincrement,\r\n"
                               "\ttest_case_tree_id int not null constraint FK_test_case_tree_events_test_tree "
                               "references test_case_tree (test_case_tree_id),\r\n"
                               "\tuser_id varchar(50) not null collate VNOCASE,\r\n"
                               "\told_state_id int not null,\r\n"
                               "\tnew_state_id int not null,\r\n"
                               "\tcomment text null collate VNOCASE,\r\n"
                               "\tlu_time datetime not null);\r\n"
                               "create index test_case_tree_events_tree on test_case_tree_events (test_case_tree_id);"))});

    // The table is rebuilt under the same name while log_event_dtl refers to it,
    // so on SQLite foreign keys are off for the step (as the rebuild needs).
    steps << step(26,
                  {sqlOr(S("BEGIN TRANSACTION;\r\n"
                           "CREATE TABLE dbo.Tmp_log_events\r\n\t(\r\n"
                           "\tlog_event_id int NOT NULL IDENTITY (1, 1),\r\n"
                           "\ttable_name varchar(20) NULL,\r\n"
                           "\toperation char(1) NULL,\r\n"
                           "\ttable_key int NOT NULL,\r\n"
                           "\tlu_time datetime NULL,\r\n"
                           "\tuser_id varchar(50) NULL\r\n"
                           "\t)  ON [PRIMARY];\r\n"
                           "SET IDENTITY_INSERT dbo.Tmp_log_events ON;\r\n"
                           "IF EXISTS(SELECT * FROM dbo.log_events)\r\n"
                           "\t EXEC('INSERT INTO dbo.Tmp_log_events (log_event_id, table_name, operation, table_key, "
                           "lu_time, user_id)\r\n"
                           "\t\tSELECT log_event_id, table_name, operation, table_key, lu_time, user_id "
                           "FROM dbo.log_events WITH (HOLDLOCK TABLOCKX)');\r\n"
                           "SET IDENTITY_INSERT dbo.Tmp_log_events OFF;\r\n"
                           "ALTER TABLE dbo.log_event_dtl\r\n\tDROP CONSTRAINT FK_log_event_dtl_log_events;\r\n"
                           "DROP TABLE dbo.log_events;\r\n"
                           "EXECUTE sp_rename N'dbo.Tmp_log_events', N'log_events', 'OBJECT';\r\n"
                           "ALTER TABLE dbo.log_events ADD CONSTRAINT\r\n"
                           "\tPK_log_events PRIMARY KEY CLUSTERED \r\n\t(\r\n\tlog_event_id\r\n\t) ON [PRIMARY];\r\n"
                           "COMMIT;\r\n"
                           "BEGIN TRANSACTION;\r\n"
                           "ALTER TABLE dbo.log_event_dtl WITH NOCHECK ADD CONSTRAINT\r\n"
                           "\tFK_log_event_dtl_log_events FOREIGN KEY\r\n\t(\r\n\tlog_event_id\r\n\t) "
                           "REFERENCES dbo.log_events\r\n\t(\r\n\tlog_event_id\r\n\t);\r\n"
                           "COMMIT"),
                         S("create table Tmp_log_events (\r\n"
                           "\tlog_event_id integer constraint PK_log_events primary key autoincrement,\r\n"
                           "\ttable_name varchar(20) null collate VNOCASE,\r\n"
                           "\toperation char(1) null collate VNOCASE,\r\n"
                           "\ttable_key int not null,\r\n"
                           "\tlu_time datetime null,\r\n"
                           "\tuser_id varchar(50) null collate VNOCASE);\r\n"
                           "insert into Tmp_log_events (log_event_id, table_name, operation, table_key, lu_time, user_id)\r\n"
                           "\tselect log_event_id, table_name, operation, table_key, lu_time, user_id from log_events;\r\n"
                           "drop table log_events;\r\n"
                           "alter table Tmp_log_events rename to log_events;\r\n"
                           "create index log_events_key on log_events (table_name, table_key);"))},
                  true);

    // Sets each log event's user_id to the new user_id recorded in its detail rows, going through
    // the session temporary table #db_vers. Both actions run on the same connection, so the table
    // made by the first is still there for the second. An event with no user_id detail row gets
    // null, because the subquery returns no row for it.
    steps << step(27, {sql(S("select d.log_event_id, cast(new_value as varchar(50)) new_value   into #db_vers  "
                             "from log_event_dtl d  where field_name = 'user_id' ")),
                       sql(S("update log_events set user_id = (select cast(new_value as varchar(50))  from #db_vers d  "
                             "where d.log_event_id = log_events.log_event_id) "))});

    // Rebuilds test_case_states with a key that is a plain int rather than an identity, so the ids
    // are copied as ordinary values. On the server, the foreign keys from test_cases and
    // test_case_tree are dropped before the swap and restored with NOCHECK after it, each in its
    // own transaction. On SQLite, the true flag switches foreign keys off for the step, as in step
    // 26, while the referenced table is dropped and replaced.
    steps << step(28,
                  {sqlOr(S("BEGIN TRANSACTION;\r\n"
                           "CREATE TABLE dbo.Tmp_test_case_states\r\n\t(\r\n"
                           "\ttest_case_state_id int NOT NULL,\r\n"
                           "\tname varchar(30) NOT NULL,\r\n"
                           "\tcolor int NULL,\r\n"
                           "\tdescription varchar(200) NOT NULL,\r\n"
                           "\tis_default char(1) NULL,\r\n"
                           "\timage_index int NULL,\r\n"
                           "\tis_folder_default char(1) NULL,\r\n"
                           "\tsort_ord int NULL\r\n"
                           "\t)  ON [PRIMARY];\r\n"
                           "IF EXISTS(SELECT * FROM dbo.test_case_states)\r\n"
                           "\t EXEC('INSERT INTO dbo.Tmp_test_case_states (test_case_state_id, name, color, description, "
                           "is_default, image_index, is_folder_default, sort_ord)\r\n"
                           "\t\tSELECT test_case_state_id, name, color, description, is_default, image_index, "
                           "is_folder_default, sort_ord FROM dbo.test_case_states WITH (HOLDLOCK TABLOCKX)');\r\n"
                           "ALTER TABLE dbo.test_cases\r\n\tDROP CONSTRAINT FK_test_cases_test_case_states;\r\n"
                           "ALTER TABLE dbo.test_case_tree\r\n\tDROP CONSTRAINT FK_test_case_tree_test_case_states;\r\n"
                           "DROP TABLE dbo.test_case_states;\r\n"
                           "EXECUTE sp_rename N'dbo.Tmp_test_case_states', N'test_case_states', 'OBJECT';\r\n"
                           "ALTER TABLE dbo.test_case_states ADD CONSTRAINT\r\n"
                           "\tPK_test_case_states PRIMARY KEY CLUSTERED \r\n\t(\r\n\ttest_case_state_id\r\n\t) ON [PRIMARY];\r\n"
                           "COMMIT;\r\n"
                           "BEGIN TRANSACTION;\r\n"
                           "ALTER TABLE dbo.test_case_tree WITH NOCHECK ADD CONSTRAINT\r\n"
                           "\tFK_test_case_tree_test_case_states FOREIGN KEY\r\n\t(\r\n\ttest_case_state_id\r\n\t) "
                           "REFERENCES dbo.test_case_states\r\n\t(\r\n\ttest_case_state_id\r\n\t);\r\n"
                           "COMMIT;\r\n"
                           "BEGIN TRANSACTION;\r\n"
                           "ALTER TABLE dbo.test_cases WITH NOCHECK ADD CONSTRAINT\r\n"
                           "\tFK_test_cases_test_case_states FOREIGN KEY\r\n\t(\r\n\ttest_case_state_id\r\n\t) "
                           "REFERENCES dbo.test_case_states\r\n\t(\r\n\ttest_case_state_id\r\n\t);\r\n"
                           "COMMIT"),
                         S("create table Tmp_test_case_states (\r\n"
                           "\ttest_case_state_id int not null constraint PK_test_case_states primary key,\r\n"
                           "\tname varchar(30) not null collate VNOCASE,\r\n"
                           "\tcolor int null,\r\n"
                           "\tdescription varchar(200) not null collate VNOCASE,\r\n"
                           "\tis_default char(1) null collate VNOCASE,\r\n"
                           "\timage_index int null,\r\n"
                           "\tis_folder_default char(1) null collate VNOCASE,\r\n"
                           "\tsort_ord int null);\r\n"
                           "insert into Tmp_test_case_states (test_case_state_id, name, color, description, is_default, "
                           "image_index, is_folder_default, sort_ord)\r\n"
                           "\tselect test_case_state_id, name, color, description, is_default, image_index, "
                           "is_folder_default, sort_ord from test_case_states;\r\n"
                           "drop table test_case_states;\r\n"
                           "alter table Tmp_test_case_states rename to test_case_states;"))},
                  true);

    // A code step that writes a backdated insert event for each test lacking one; see
    // backfillTestInserts.
    steps << step(29, {code(backfillTestInserts)});

    // Adds external_id2 and the ReplicationState2 columns in one transaction. Step 31 moves the
    // values across in a later step, after these columns are committed.
    steps << step(30, {sql(S("BEGIN TRANSACTION; alter table bugs add external_id2 varchar(20); "
                             "alter table bug_events add ReplicationState2 char(1); "
                             "alter table Attachments add ReplicationState2 char(1); "
                             "alter table screenshots add ReplicationState2 char(1); COMMIT; "))});

    // Moves each value to its new column and clears the old one, all in one transaction. For
    // example, a bug with external_id 'X' ends with external_id2 'X' and external_id null.
    steps << step(31, {sql(S("BEGIN TRANSACTION; "
                             "update bugs set external_id2 = external_id, external_id = NULL; "
                             "update bug_events set ReplicationState2 = ReplicationState, ReplicationState = NULL; "
                             "update Attachments set ReplicationState2 = ReplicationState, ReplicationState = NULL; "
                             "update screenshots set ReplicationState2 = ReplicationState, ReplicationState = NULL; "
                             "COMMIT; "))});

    // Step 32 does not exist.

    steps << step(33, {sql(S("BEGIN TRANSACTION; alter table bug_events add external_id varchar(15); "
                             "create index bug_event_external on bug_events(external_id); COMMIT; "))});

    // Creates bug_actions keyed by action_name, with old_status and new_status both varchar(12)
    // and not null. Step 36 later moves old_status into a table of its own.
    steps << step(34, {sql(S("BEGIN TRANSACTION;\r\n"
                               "CREATE TABLE bug_actions (\r\n"
                               "\taction_name varchar(30) NOT NULL,\r\n"
                               "\timage_index int NULL,\r\n"
                               "\tsort_ord int NULL,\r\n"
                               "\told_status varchar(12) not null,\r\n"
                               "\tnew_status varchar(12) not null\r\n"
                               "\t);\r\n"
                               "ALTER TABLE bug_actions ADD CONSTRAINT\r\n"
                               "\tPK_bug_actions PRIMARY KEY CLUSTERED (action_name);\r\n"
                               "COMMIT"))});

    // Replaces the role permission's status pair with an action_name that refers to bug_actions.
    // On SQLite, the new column gets its foreign key inline and the VNOCASE collation, in one
    // statement.
    steps << step(35, {sqlOr(S("BEGIN TRANSACTION; "
                               "alter table user_role_perm drop column old_status; "
                               "alter table user_role_perm drop column new_status; "
                               "alter table user_role_perm add action_name varchar(30); "
                               "ALTER TABLE user_role_perm WITH NOCHECK ADD CONSTRAINT FK_user_role_perm_action "
                               "FOREIGN KEY (action_name) REFERENCES bug_actions(action_name); "
                               "COMMIT; "),
                             S("alter table user_role_perm drop column old_status;\r\n"
                               "alter table user_role_perm drop column new_status;\r\n"
                               "alter table user_role_perm add action_name varchar(30) collate VNOCASE "
                               "constraint FK_user_role_perm_action references bug_actions (action_name);"))});

    // Drops old_status from bug_actions and adds a table of (action, old status) pairs keyed on
    // both, so one action can start from several statuses. Step 38 fills it.
    steps << step(36, {sqlOr(S("BEGIN TRANSACTION; "
                               "alter table bug_actions drop column old_status; "
                               "create table bug_actions_old_stat (action_name varchar(30) NOT NULL, "
                               "old_status varchar(12) not null); "
                               "ALTER TABLE bug_actions_old_stat ADD CONSTRAINT PK_bug_actions_old_stat "
                               "PRIMARY KEY CLUSTERED (action_name, old_status); "
                               "ALTER TABLE bug_actions_old_stat WITH NOCHECK ADD CONSTRAINT FK_bug_actions_old_stat "
                               "FOREIGN KEY (action_name) REFERENCES bug_actions(action_name); "
                               "COMMIT; "),
                             S("alter table bug_actions drop column old_status;\r\n"
                               "create table bug_actions_old_stat (\r\n"
                               "\taction_name varchar(30) not null collate VNOCASE constraint FK_bug_actions_old_stat "
                               "references bug_actions (action_name),\r\n"
                               "\told_status varchar(12) not null collate VNOCASE,\r\n"
                               "\tconstraint PK_bug_actions_old_stat primary key (action_name, old_status));"))});

    // The action seeds built by bugActionsScript, sent as plain T-SQL and carried to SQLite by the
    // translation.
    steps << step(37, {sql(bugActionsScript())});

    // Adds the second role and its transitions, built by transitionsScript. Each transition refers
    // to actions step 37 inserted.
    steps << step(38, {sql(transitionsScript())});

    // Step 39 does not exist.

    steps << step(40, {sqlOr(S("BEGIN TRANSACTION; alter table test_steps add auto_step_no varchar(20); "
                               "alter table run_steps add bug_id integer; "
                               "ALTER TABLE run_steps WITH NOCHECK ADD CONSTRAINT   FK_run_steps_bug FOREIGN KEY   "
                               "(   bug_id   ) REFERENCES bugs(bug_id); COMMIT; "),
                             S("alter table test_steps add auto_step_no varchar(20) collate VNOCASE;\r\n"
                               "alter table run_steps add bug_id integer constraint FK_run_steps_bug "
                               "references bugs (bug_id);"))});

    {
        // Steps 41 to 44 open a transaction in a separate first action, then do their work, then
        // place the version marker before the COMMIT action. On the server this commits the
        // structure change and the version row together.
        QList<UpgradeAction> a{sql(S("BEGIN TRANSACTION; ")),
                               sql(S("alter table bug_events add description_eng text; "))};
        // Only the drops inside recreateViews ignore errors. A failing create stops the step
        // before its version is written.
        a << recreateViews() << version() << sql(S("COMMIT; "));
        steps << step(41, a);
    }
    {
        // Recreates the views again with no other change, then records version 42.
        QList<UpgradeAction> a{sql(S("BEGIN TRANSACTION; "))};
        a << recreateViews() << version() << sql(S("COMMIT; "));
        steps << step(42, a);
    }
    // Adds the two macro text columns to test_cases, each in its own action, inside the step's
    // transaction.
    steps << step(43, {sql(S("BEGIN TRANSACTION; ")),
                       sql(S("alter table test_cases add step_descr_macro text; ")),
                       sql(S("alter table test_cases add step_result_macro text; ")),
                       version(), sql(S("COMMIT; "))});
    // Adds no_bug_add to bug_folders. As the last entry, 44 is the number LatestSchemaVersion
    // returns.
    steps << step(44, {sql(S("BEGIN TRANSACTION; ")),
                       sql(S("alter table bug_folders add no_bug_add char(1); ")),
                       version(), sql(S("COMMIT; "))});
    return steps;
}

} // namespace

// Returns the shared step list, valid until the program exits.
const QList<UpgradeStep> &UpgradeSteps()
{
    // A function-local static, so buildSteps runs on the first call only; the language guarantees
    // a single initialization even when first calls overlap.
    static const QList<UpgradeStep> steps = buildSteps();
    return steps;
}
