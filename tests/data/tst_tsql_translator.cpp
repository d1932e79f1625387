// The T-SQL translation, checked by running the translated statements on a
// real SQLite database and looking at the rows they leave or return.

#include "data/clock.h"
#include "data/sqlite_functions.h"
#include "data/tsql_translator.h"
#include "data/velmora_exception.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sqlite3.h>

using Rows = QList<QVariantList>;

namespace {

// The tables of the schema the statements below touch, in SQLite form.
const char *const kSchema[] = {
    "create table users (user_id integer primary key autoincrement, login varchar(50) collate VNOCASE, "
    "name varchar(100) collate VNOCASE, user_type char(1) collate VNOCASE, password varchar(100) collate VNOCASE)",
    "create table user_settings (user_id int, prop_name varchar(50) collate VNOCASE, prop_data text collate VNOCASE)",
    "create table bug_folders (folder_id integer primary key autoincrement, parent_folder_id int, "
    "caption varchar(100) collate VNOCASE, status char(1) collate VNOCASE, need_export char(1) collate VNOCASE)",
    "create table bugs (bug_id integer primary key autoincrement, caption nvarchar(128) collate VNOCASE, "
    "version nvarchar(12) collate VNOCASE, bug_type nvarchar(1) collate VNOCASE, folder_id int, category_id int, "
    "severity_id int, developer_id int, tester_id int, priority_dev nvarchar(12) collate VNOCASE, "
    "priority_test nvarchar(12) collate VNOCASE, change_date datetime, test_step_id int, rel_bug_id int, "
    "external_id varchar(20) collate VNOCASE, external_date datetime)",
    "create table bug_events (bug_events_id integer primary key autoincrement, bug_id int, user_id int, "
    "status varchar(20) collate VNOCASE, date_event datetime, is_current char(1) collate VNOCASE, "
    "description text collate VNOCASE, ReplicationState char(1) collate VNOCASE, external_id varchar(15) collate VNOCASE)",
    "create table bug_severities (severity_id integer primary key, caption varchar(50) collate VNOCASE, "
    "status char(1) collate VNOCASE)",
    "create table bug_notes (bug_note_id integer primary key autoincrement, bug_id int, parent_note_id int, "
    "note text collate VNOCASE, user_id int, status char(1) collate VNOCASE, ReplicationState char(1), create_date datetime)",
    "create table bug_read_notes (bug_note_id int, user_id int)",
    "create table test_steps (test_step_id integer primary key autoincrement, test_case_id int, "
    "step_no varchar(20) collate VNOCASE, name varchar(250) collate VNOCASE, test_template_id int, "
    "is_archive char(1) collate VNOCASE)",
    "create table run_cases (run_case_id integer primary key autoincrement, test_run_id int, test_case_id int, "
    "template_run_step_id int, state varchar(4) collate VNOCASE)",
    "create table run_steps (run_step_id integer primary key autoincrement, run_case_id int, test_step_id int, "
    "run_state varchar(10) collate VNOCASE)",
    "create table log_events (log_event_id integer primary key autoincrement, table_name varchar(20) collate VNOCASE, "
    "operation char(1) collate VNOCASE, table_key int, lu_time datetime, user_id varchar(50) collate VNOCASE)",
    "create table log_event_dtl (log_event_dtl_id integer primary key autoincrement, log_event_id int, "
    "field_name char(20) collate VNOCASE, old_value text collate VNOCASE, new_value text collate VNOCASE)",
    "create table test_case_states (test_case_state_id int primary key, name varchar(30) collate VNOCASE, "
    "color int, is_default char(1))",
};

// The views exactly as the schema upgrade sends them.
const char *const kViews[] = {
    "CREATE  VIEW dbo.v_bug_events \r\nAS \r\nSELECT * \r\nFROM bug_events \r\nWHERE is_current='Y' \r\n",
    "CREATE  VIEW dbo.q_bugs_list \r\nAS \r\nSELECT     bi.*, bb.bug_events_id AS bug_events_id, bb.user_id AS user_id, "
    "bb.status AS status, bb.date_event AS date_event,            bb.description AS description, \r\n"
    "--                      bb.ReplicationState AS ReplicationState, \r\n"
    "--                      bb.external_id AS event_external_id, \r\n"
    "           u1.name AS tester_name, \r\n                      u2.name AS Developer_name, u3.name AS user_name, \r\n"
    "                      fld.caption AS folder_name \r\nFROM         dbo.users u1 RIGHT OUTER JOIN \r\n"
    "                      dbo.bug_folders fld RIGHT OUTER JOIN \r\n"
    "                      dbo.bugs bi ON fld.folder_id = bi.folder_id ON u1.user_id = bi.tester_id LEFT OUTER JOIN \r\n"
    "                      dbo.users u2 ON bi.developer_id = u2.user_id RIGHT OUTER JOIN \r\n"
    "                      dbo.v_bug_events bb LEFT OUTER JOIN \r\n"
    "                      dbo.users u3 ON bb.user_id = u3.user_id ON  bi.bug_id = bb.bug_id ",
    "CREATE  VIEW dbo.q_bugs_list_all \r\nAS \r\nSELECT b.*, be.bug_events_id, be.user_id, be.status, be.date_event, "
    "be.is_current, be.description \r\nFROM (bugs AS b \r\n    INNER JOIN bug_events AS be \r\n    ON  (b.bug_id = be.bug_id)) \r\n",
};

// First part of the bug list batch: a drop of #bug_list guarded by the tempdb existence check,
// then the select into it with the identity column npp. It stops inside the sp_has_unread_notes
// call, whose user argument composeBugList appends.
const char *const kBugListHead =
    "if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#bug_list') and xtype='U') "
    "drop table #bug_list \r\nselect bl.*, identity(int, 1, 1) as npp,   dbo.sp_has_unread_notes(bl.bug_id,  ";

// The bug list statement as the bug list window composes it.
QString composeBugList(int user, const QString &folders, const QString &filter)
{
    // Example: user 2, folders "1, 2" and an empty filter give three statements: the guarded drop,
    // select ... into #bug_list ... where bl.folder_id in (1, 2), and select * from #bug_list
    // order by npp. Filters start with "and", so they extend the where clause.
    return QString::fromLatin1(kBugListHead) + QString::number(user) + QStringLiteral(") as has_unread_notes, ")
        + QStringLiteral("  sv.caption severity ") + QStringLiteral(" into #bug_list ")
        + QStringLiteral(" from q_bugs_list bl ")
        + QStringLiteral("   left outer join bug_severities sv on bl.severity_id = sv.severity_id ")
        + QStringLiteral(" where bl.folder_id in (%1) ").arg(folders) + QStringLiteral("\r\n") + filter
        + QStringLiteral("\r\n") + QStringLiteral("/*order by placeholder don't remove*/\r\n")
        + QStringLiteral("select * from #bug_list order by npp");
}

} // namespace

class TestTsqlTranslator : public QObject
{
    Q_OBJECT

private:
    // Connection "tsql" to an in-memory database, opened anew by init and removed by cleanup, so
    // every test starts from the bare schema and views.
    QSqlDatabase m_db;
    // One translator for all tests; its cache outlives a single test, which is why init clears it.
    TsqlTranslator m_tr;

    // Runs every statement of the translation; returns the rows of the last
    // statement that produced any columns.
    Rows run(const QString &tsql)
    {
        // Holds the rows of the statement that last produced columns; rows.clear() at each such
        // statement drops those of an earlier select in the same batch.
        Rows rows;
        const QStringList stmts = m_tr.translate(tsql);
        for (const QString &s : stmts) {
            QSqlQuery q(m_db);
            // A failing statement becomes a DbError carrying the translated text, so tests can
            // expect the throw instead of stopping at once.
            if (!q.exec(s))
                throw DbError(q.lastError().text() + QStringLiteral(" in: ") + s, s);
            // Inserts, updates and drops report no columns and leave rows of an earlier select
            // alone.
            if (q.record().count() > 0) {
                rows.clear();
                while (q.next()) {
                    QVariantList r;
                    for (int i = 0; i < q.record().count(); ++i)
                        r << (q.isNull(i) ? QVariant() : q.value(i));
                    rows << r;
                }
            }
        }
        return rows;
    }

    // Requires exactly one row with at least one column and returns its first value; zero or
    // several rows throw with the count.
    QVariant value(const QString &tsql)
    {
        const Rows r = run(tsql);
        if (r.size() != 1 || r[0].isEmpty())
            throw DbError(QStringLiteral("expected one row, got %1").arg(r.size()), tsql);
        return r[0][0];
    }

    // Column col of each row as int; a row too short for col reads as 0.
    QList<int> ints(const Rows &rows, int col)
    {
        QList<int> r;
        for (const QVariantList &row : rows)
            r << row.value(col).toInt();
        return r;
    }

    // Runs SQLite text as it is, without the translator, for fixtures and direct checks.
    void exec(const QString &sqlite)
    {
        QSqlQuery q(m_db);
        if (!q.exec(sqlite))
            QFAIL(qPrintable(q.lastError().text() + QStringLiteral(" in ") + sqlite));
    }

    // Looks only among temporary tables; the translated name keeps its leading '#', as the calls
    // with "#step_list" show.
    bool tempTableExists(const QString &name)
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("select count(*) from sqlite_temp_master where type = 'table' and name = ?"));
        q.addBindValue(name);
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

    // Two folders (a project 1 with a category 2), three users, bugs with
    // events in both folders, a note unread by user 2.
    void fillBugs()
    {
        // Users get keys 1 to 3 in the order given: dbo, ivanov, petrov.
        exec("insert into users (login, name, user_type) values ('dbo', 'Администратор', 'D'), "
             "('ivanov', 'Иванов', 'T'), ('petrov', 'Петров', 'D')");
        exec("insert into bug_folders (folder_id, parent_folder_id, caption, status) values "
             "(1, 0, 'Проект', 'A'), (2, 1, 'Категория', 'A'), (3, 0, 'Чужой', 'A')");
        // Severities 1 and 2 are keyed explicitly; bug 12 has none, so left joins leave its
        // severity NULL.
        exec("insert into bug_severities values (1, 'Критично', 'A'), (2, 'Мелочь', 'A')");
        // Bugs 10 and 12 share test step 5 and have external ids; every bug has tester 2 and
        // developer 3; bug 13 alone lies in folder 3.
        exec("insert into bugs (bug_id, caption, folder_id, severity_id, tester_id, developer_id, test_step_id, external_id) values "
             "(10, 'Ошибка входа', 1, 1, 2, 3, 5, 'WKP00000010'), (11, 'Опечатка', 2, 2, 2, 3, NULL, NULL), "
             "(12, 'Падение', 2, NULL, 2, 3, 5, 'WKP00000012'), (13, 'Не наша', 3, 1, 2, 3, NULL, NULL)");
        // Current events ('Y'): 10 'Передан', 11 'Создан', 12 'Закрыт', 13 'Создан'. The older
        // events of 10 and 12 carry ReplicationState 'E', and 12's current one 'I'.
        exec("insert into bug_events (bug_id, user_id, status, date_event, is_current, description, ReplicationState) values "
             "(10, 2, 'Создан', '2024-01-10 10:00:00', 'N', 'первое', 'E'), "
             "(10, 3, 'Передан', '2024-01-11 10:00:00', 'Y', 'ОШИБКА при входе', NULL), "
             "(11, 2, 'Создан', '2024-01-12 10:00:00', 'Y', 'текст', NULL), "
             "(12, 2, 'Создан', '2024-01-13 10:00:00', 'N', NULL, 'E'), "
             "(12, 3, 'Закрыт', '2024-01-14 10:00:00', 'Y', 'исправлено', 'I'), "
             "(13, 2, 'Создан', '2024-01-15 10:00:00', 'Y', NULL, NULL)");
        // Bug 11 has a note with status 'A', bug 12 one with 'D'; no bug_read_notes rows exist.
        exec("insert into bug_notes (bug_id, note, user_id, status) values (11, 'вопрос', 3, 'A'), (12, 'старое', 3, 'D')");
    }

private slots:
    void initTestCase()
    {
        // VELMORA_SHOW_SQL=1 prints what a failing test translated
        if (qEnvironmentVariableIsSet("VELMORA_SHOW_SQL"))
            for (const char *v : kViews)
                qDebug().noquote() << TsqlTranslator::translateUncached(QString::fromUtf8(v));
    }

    // Gives each test the same fixed time, an empty cache and a fresh database with schema and
    // views.
    void init()
    {
        // GetDate() is expected to return this moment as 2024-03-05 14:07:09.
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        m_tr.clearCache();
        // Adding under the same name each time works because cleanup removes it.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tsql"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(m_db.open());
        // The QSQLITE driver hands out its handle as a QVariant holding sqlite3*; the type check
        // guards the cast below.
        const QVariant h = m_db.driver()->handle();
        QCOMPARE(QByteArray(h.typeName()), QByteArray("sqlite3*"));
        // Called before the schema is created; the login "tester" and the number 57 come back as
        // nt_username and @@spid in currentLoginFromSysprocesses.
        SqliteFunctions::install(*static_cast<sqlite3 *const *>(h.data()), QStringLiteral("tester"), 57);
        for (const char *s : kSchema)
            exec(QString::fromUtf8(s));
        // The views are T-SQL, with dbo. prefixes, CRLF, comment lines and nested outer joins, so
        // they go through run and the translator rather than exec.
        for (const char *v : kViews)
            run(QString::fromUtf8(v));
    }

    void cleanup()
    {
        m_db.close();
        // Resetting m_db first releases this handle to the connection, since
        // QSqlDatabase::removeDatabase expects no object still using it.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tsql"));
        Clock::setFixed(QDateTime());
    }

    // Each row hides comment markers, semicolons, statement keywords or plus signs inside literals
    // or brackets; the translation must stay one statement and return the literal's text.
    void literalsStayLiterals_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comment and semicolon in quotes")
            << "select 'O''Brien -- ; drop table users' as t" << "O'Brien -- ; drop table users";
        QTest::newRow("statement keywords in quotes") << "select 'select 1 insert into users delete' t"
                                                      << "select 1 insert into users delete";
        QTest::newRow("national literal") << "select N'Иванов' as t" << "Иванов";
        // The quote inside the block comment and the one after -- open no literal; the line
        // comment ends at \r\n, so "as t" still names the column.
        QTest::newRow("comment markers in a comment") << "select /* it's -- */ 'x' -- '\r\n as t" << "x";
        // The plus inside the quotes is text; only the one between the literals joins them into "a
        // + bc".
        QTest::newRow("plus inside a literal") << "select 'a + b' + 'c' as t" << "a + bc";
        // Brackets quote names with blanks; user 1 is dbo with name Администратор.
        QTest::newRow("bracketed name with blank") << "select [login] + ' ' + [name] as [full name] from users where user_id = 1"
                                                   << "dbo Администратор";
    }
    void literalsStayLiterals()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, expected);
        fillBugs();
        QCOMPARE(m_tr.translate(tsql).size(), 1);
        QCOMPARE(value(tsql).toString(), expected);
        // Still three users, so no keyword inside a literal ran as a statement.
        QCOMPARE(value("select count(*) from users").toInt(), 3);
    }

    // The guarded drop runs before and after #step_list exists: without the table it must do
    // nothing, with it the table must go, and test_steps stays untouched.
    void tempdbCheckDropsOnlyAnExistingTable()
    {
        const QString drop = QStringLiteral(
            "if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#step_list') and xtype='U') drop table #step_list");
        run(drop); // no table yet: nothing happens
        exec("insert into test_steps (test_case_id, step_no, test_template_id, is_archive) values "
             "(1, '1', 7, 'N'), (1, '2', NULL, 'N'), (2, '1', 8, 'Y')");
        // Only (1, '1', 7, 'N') is not archived and has a template, so one row is copied.
        run("select * into #step_list from test_steps st where st.is_archive = 'N' and st.test_template_id is not null ");
        QVERIFY(tempTableExists("#step_list"));
        QCOMPARE(value("select count(*) from #step_list").toInt(), 1);
        run(drop);
        QVERIFY(!tempTableExists("#step_list"));
        QCOMPARE(value("select count(*) from test_steps").toInt(), 3);
    }

    // npp must number rows in the order of the select's order by, which may name a column, a
    // position, an alias or an expression.
    void identityFollowsOrderBy_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QList<int>>("idsByNpp");
        QTest::newRow("no order") << "" << QList<int>{10, 11, 12, 13};
        QTest::newRow("by column desc") << "order by b.bug_id desc" << QList<int>{13, 12, 11, 10};
        // Position 2 is the caption: 'Не наша' (13) sorts before 'Опечатка' (11), 'Ошибка входа'
        // (10) and 'Падение' (12).
        QTest::newRow("by position 2") << "order by 2" << QList<int>{13, 11, 10, 12};
        QTest::newRow("by alias") << "order by title desc, 1" << QList<int>{12, 10, 11, 13};
        // Bugs 11 and 13 have no external id and sort as 'Z' first, tied and split by bug_id; then
        // 'WKP00000012' comes before 'WKP00000010' descending: 11, 13, 12, 10.
        QTest::newRow("by expression") << "order by isnull(b.external_id, 'Z') desc, bug_id" << QList<int>{11, 13, 12, 10};
    }
    void identityFollowsOrderBy()
    {
        QFETCH(QString, order);
        QFETCH(QList<int>, idsByNpp);
        fillBugs();
        // An empty order leaves rows in key order, 10 to 13.
        run("select b.bug_id, b.caption title, identity(int, 1, 1) as npp into #numbered from bugs b " + order);
        const Rows rows = run("select bug_id, npp from #numbered order by npp");
        QCOMPARE(ints(rows, 0), idsByNpp);
        // Whatever the order, npp runs 1 to 4 with no gaps.
        QCOMPARE(ints(rows, 1), (QList<int>{1, 2, 3, 4}));
    }

    void identityWithSeedAndStep()
    {
        fillBugs();
        // Seed 100, step 10: the fourth row gets 100 + 3 * 10 = 130.
        run("select bug_id, identity(int, 100, 10) as npp into #n from bugs order by bug_id");
        QCOMPARE(ints(run("select npp from #n order by bug_id"), 0), (QList<int>{100, 110, 120, 130}));
    }

    // q_bugs_list shows each bug once with its current event, so status filters see 10 'Передан',
    // 11 'Создан', 12 'Закрыт'.
    void bugListBatch_data()
    {
        QTest::addColumn<QString>("folders");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("bugs");
        // Bug 13 lies in folder 3 and never appears.
        QTest::newRow("project with its category") << "1, 2" << "" << QList<int>{10, 11, 12};
        QTest::newRow("only the category") << "2" << "" << QList<int>{11, 12};
        // 'СОЗДАН' in capitals still matches 'Создан' of bug 11.
        QTest::newRow("status in other case") << "1, 2" << "\r\n and \r\nbl.status = 'СОЗДАН'" << QList<int>{11};
        QTest::newRow("status list, two blanks")
            << "1, 2" << "\r\n and \r\nbl.status in ('закрыт',  'ПЕРЕДАН')" << QList<int>{10, 12};
        QTest::newRow("all but one status") << "1, 2" << "\r\n and \r\nbl.status != 'закрыт'" << QList<int>{10, 11};
        // Searches every event through q_bugs_list_all; bug 10 matches both by its event text and
        // by its caption. The alias is declared blF and used as blf, so alias case must not
        // matter.
        QTest::newRow("key word in any event")
            << "1, 2"
            << "\r\n and \r\n(exists (select blf.bug_events_id from q_bugs_list_all blF  where blf.bug_id = bl.bug_id   and "
               "(blf.description  like '%ошиб%' )) or (bl.caption  like '%ОШИБ%' ))"
            << QList<int>{10};
        // Events by user 2 with status 'Создан' between the 12th and the 14th: bug 11 (12th) and
        // bug 12 (13th); bug 10's falls on the 10th.
        QTest::newRow("appeared by user")
            << "1, 2"
            << "\r\n and \r\n exists (select blf.bug_events_id from q_bugs_list_all blF  where blf.bug_id = bl.bug_id   and "
               "blf.user_id = 2 and blf.status = 'Создан' and  date_event between '2024-01-12 00:00:00' and '2024-01-14 00:00:00')"
            << QList<int>{11, 12};
        QTest::newRow("test step") << "1, 2" << " and test_step_id = 5" << QList<int>{10, 12};
    }
    // Runs the batch twice, then reads the final select's columns by name.
    void bugListBatch()
    {
        QFETCH(QString, folders);
        QFETCH(QString, filter);
        QFETCH(QList<int>, bugs);
        fillBugs();
        const QString batch = composeBugList(2, folders, filter);
        // The guarded drop, the select into and the final select.
        QCOMPARE(m_tr.translate(batch).size(), 3);
        const Rows first = run(batch);
        QCOMPARE(ints(first, 0), bugs);
        // twice in a row: the second run drops the table of the first
        const Rows rows = run(batch);
        QCOMPARE(ints(rows, 0), bugs);
        QSqlQuery q(m_db);
        // #bug_list made by the last run still exists on this connection, so its final select can
        // run alone to give a record with column names.
        QVERIFY(q.exec(m_tr.translate(batch).last()));
        const QSqlRecord rec = q.record();
        QList<int> npp;
        while (q.next()) {
            npp << q.value(rec.indexOf("npp")).toInt();
            const int bug = q.value(0).toInt();
            // Only bug 11 has a note with status 'A' and no read mark for user 2.
            QCOMPARE(q.value(rec.indexOf("has_unread_notes")).toInt(), bug == 11 ? 1 : 0);
            // Bug 12 has no severity, so the left join gives an empty value.
            QCOMPARE(q.value(rec.indexOf("severity")).toString(),
                     bug == 10 ? QStringLiteral("Критично") : bug == 11 ? QStringLiteral("Мелочь") : QString());
            QCOMPARE(q.value(rec.indexOf("tester_name")).toString(), QStringLiteral("Иванов"));
            QCOMPARE(q.value(rec.indexOf("folder_name")).toString(),
                     bug == 10 ? QStringLiteral("Проект") : QStringLiteral("Категория"));
        }
        QList<int> expectedNpp;
        for (int i = 1; i <= bugs.size(); ++i)
            expectedNpp << i;
        // npp counts the returned rows 1, 2, ... in their order.
        QCOMPARE(npp, expectedNpp);
    }

    // Columns made by select into must still compare text case-insensitively, with the literal on
    // either side, in lists and in like.
    void literalComparedWithColumnOfSelectInto()
    {
        fillBugs();
        run("select login, name into #u from users");
        QCOMPARE(value("select count(*) from #u where login = 'DBO'").toInt(), 1);
        QCOMPARE(value("select count(*) from #u where 'ИВАНОВ' = name").toInt(), 1);
        QCOMPARE(value("select count(*) from #u where name in ('ПЕТРОВ', 'x')").toInt(), 1);
        // All three users but Петров.
        QCOMPARE(value("select count(*) from #u where name not in ('ПЕТРОВ', 'x')").toInt(), 2);
        QCOMPARE(value("select count(*) from #u where login like 'IV%'").toInt(), 1);
    }

    // Statements touch with only \r, with nothing, or with extra semicolons; set nocount on yields
    // no statement and ";;" no empty one, so the third batch gives three statements.
    void batchesWithoutSeparators_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<int>("statements");
        QTest::newRow("carriage return") << "delete from user_settings where user_id = 1 and prop_name = 'HIST_DESC' \r"
                                            "insert into user_settings (user_id, prop_name, prop_data) values(1, 'HIST_DESC', 'N')"
                                         << 2;
        QTest::newRow("nothing between") << "delete from user_settings where prop_name = 'HIST_DESC' and user_id = 1 "
                                            "insert into user_settings (user_id, prop_name, prop_data) values(1, 'HIST_DESC', 'N')"
                                         << 2;
        QTest::newRow("semicolons and set nocount")
            << "set nocount on; delete from user_settings where user_id = 1 and prop_name = 'HIST_DESC';;"
               "insert into user_settings (user_id, prop_name, prop_data) select 1, 'HIST_DESC', 'N' "
               "select prop_data from user_settings"
            << 3;
    }
    void batchesWithoutSeparators()
    {
        QFETCH(QString, tsql);
        QFETCH(int, statements);
        // Two duplicate rows for user 1 and one for user 2; every batch must delete both rows of
        // user 1 and insert one 'N', leaving user 2 alone.
        exec("insert into user_settings values (1, 'HIST_DESC', 'Y'), (1, 'HIST_DESC', 'Y'), (2, 'HIST_DESC', 'Y')");
        QCOMPARE(m_tr.translate(tsql).size(), statements);
        run(tsql);
        const Rows rows = run("select user_id, prop_data from user_settings order by user_id");
        QCOMPARE(rows, (Rows{{1, "N"}, {2, "Y"}}));
    }

    void topInsideSubqueries()
    {
        fillBugs();
        exec("insert into run_cases (run_case_id, test_run_id, test_case_id, state) values "
             "(1, 1, 100, 'PASS'), (2, 1, 100, 'FAIL'), (3, 2, 100, 'NEW'), (4, 2, 200, 'NEW')");
        // Run case 3 of test 100 sees cases 1 and 2 of the same test and takes the latest by key,
        // case 2, 'FAIL'; case 4 is the only run of test 200, so its subquery yields NULL.
        const Rows rows = run("select c.run_case_id,   (select top 1 state from run_cases old_c "
                              "      where old_c.test_case_id = c.test_case_id and old_c.run_case_id <> c.run_case_id "
                              "      order by old_c.run_case_id desc) old_state  from run_cases c where c.test_run_id = 2 order by 1");
        QCOMPARE(rows, (Rows{{3, "FAIL"}, {4, QVariant()}}));
        // Bug 12 has two replicated events, keys 4 ('E') and 5 ('I'); the latest is 'Закрыт'.
        QCOMPARE(value("select top 1 status from bug_events where ReplicationState in ('E', 'I') and bug_id = 12  "
                       "order by bug_events_id desc ")
                     .toString(),
                 QStringLiteral("Закрыт"));
        QCOMPARE(run("select top 2 bug_id from bugs order by bug_id desc"), (Rows{{13}, {12}}));
    }

    void neverPassedTests()
    {
        // kSchema has no test_cases table, so this test adds a bare one.
        exec("create table test_cases (test_case_id int)");
        exec("insert into test_cases values (1), (2), (3)");
        exec("insert into test_steps (test_step_id, test_case_id) values (11, 1), (21, 2), (31, 3), (32, 3)");
        exec("insert into run_cases (test_case_id) values (1), (2), (3)");
        // Run steps get keys 1 to 5 in this order; step 32 of test 3 never runs.
        exec("insert into run_steps (test_step_id, run_state) values (11, 'FAIL'), (11, 'PASS'), (21, 'PASS'), (21, 'FAIL'), "
             "(31, 'PASS')");
        const QString s = QStringLiteral("select top 1 run_state from run_steps r where r.test_step_id = st.test_step_id");
        const QString a = QStringLiteral(
            "select test_case_id from test_cases tc  where not exists (select test_case_id from run_cases r where "
            "r.test_case_id = tc.test_case_id)   or exists (  select st.test_case_id from test_steps st  where "
            "st.test_case_id = tc.test_case_id and (");
        // Lists tests never run, or with a step whose latest run is not PASS or that never ran.
        // Step 11's latest run (key 2) passed, so test 1 is out; step 21's latest (key 4) failed;
        // step 32 has no run.
        const QString stmt = a + "(" + s + " order by run_step_id desc) <> 'PASS' " + "   or not exists (" + s + ")" + ")"
            + "            ) ";
        QCOMPARE(ints(run(stmt), 0), (QList<int>{2, 3}));
    }

    void textConcatenation_data()
    {
        QTest::addColumn<QString>("stepNo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "3" << "Вход" << "12  ?3  Вход";
        QTest::newRow("no step number") << QString() << "Вход" << "12  Вход";
        QTest::newRow("no name") << "3.1" << QString() << "12  ?3.1";
        QTest::newRow("neither") << QString() << QString() << "12";
    }
    void textConcatenation()
    {
        QFETCH(QString, stepNo);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QSqlQuery q(m_db);
        q.prepare("insert into test_steps (test_step_id, step_no, name) values (12, ?, ?)");
        // A null QString binds as SQL NULL rather than empty text, which is what isnull reacts to.
        q.addBindValue(stepNo.isNull() ? QVariant() : QVariant(stepNo));
        q.addBindValue(name.isNull() ? QVariant() : QVariant(name));
        QVERIFY(q.exec());
        // Adding text to a NULL part gives NULL, so each missing part turns its isnull(...) into
        // ''; the key cast to varchar starts every result.
        const QString lookup = QStringLiteral("select test_step_id, ") + "      cast(test_step_id as varchar(12)) + isnull('  ?' + step_no, '') +  "
            + "                         isnull('  ' + name, '')  showname" + " from test_steps";
        QCOMPARE(run(lookup), (Rows{{12, expected}}));
    }

    // Each + must be settled by the values it meets when the statement runs: text with text joins,
    // numbers add, a number with numeric text adds, and NULL on either side gives NULL.
    void plusDecidedAtRunTime_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("two texts") << "a.t1 + a.t2" << QVariant("1020");
        QTest::newRow("two numbers") << "a.n1 + a.n2" << QVariant(30);
        // 10 + '20' gives 30, not "1020".
        QTest::newRow("number and numeric text") << "a.n1 + a.t2" << QVariant(30);
        QTest::newRow("null text") << "a.t1 + a.tnull" << QVariant();
        QTest::newRow("literal and column") << "'#' + a.t1" << QVariant("#10");
        QTest::newRow("cast and column") << "cast(a.n1 as varchar(5)) + a.t2" << QVariant("1020");
        // 10 + 5 * 2 - 1 = 19: the + between numbers stays addition.
        QTest::newRow("numbers stay numbers") << "a.n1 + 5 * 2 - 1" << QVariant(19);
        QTest::newRow("nested in parentheses") << "(a.t1 + '-') + (a.t2 + '!')" << QVariant("10-20!");
    }
    void plusDecidedAtRunTime()
    {
        QFETCH(QString, expr);
        QFETCH(QVariant, expected);
        exec("create table a (t1 varchar(5), t2 varchar(5), n1 int, n2 int, tnull varchar(5))");
        exec("insert into a values ('10', '20', 10, 20, NULL)");
        const QVariant v = value("select " + expr + " from a");
        // Nullness is compared first; other values compare as text, so 30 and "30" count as equal.
        QCOMPARE(v.isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(v.toString(), expected.toString());
    }

    // A + of non-numeric text and a number must fail with an error while running, which run
    // reports as DbError.
    void plusOfTextAndNumberFailsLikeSqlServer()
    {
        exec("create table a (t varchar(5), n int)");
        exec("insert into a values ('abc', 1)");
        QVERIFY_THROWS_EXCEPTION(DbError, value("select t + n from a"));
        QVERIFY_THROWS_EXCEPTION(DbError, value("select 'x' + 1"));
    }

    void getDateUsesTheClock()
    {
        fillBugs();
        // GetDate() reads the fixed clock of init.
        QCOMPARE(value("select GetDate()").toString(), QStringLiteral("2024-03-05 14:07:09"));
        run("insert into bugs (version, caption, bug_type,  developer_id, tester_id, priority_dev,  priority_test, folder_id, "
            "category_id, severity_id, change_date, test_step_id) values ('1.0', 'Новая', 'T',   3, 2 , 'Высокий',  'Низкий', 2, "
            "NULL, 1, GetDate(), NULL) ");
        // fillBugs set bug keys up to 13, so the new bug gets 14.
        const int id = value("select @@identity").toInt();
        QCOMPARE(id, 14);
        QCOMPARE(value(QStringLiteral("select change_date from bugs where bug_id = %1").arg(id)).toString(),
                 QStringLiteral("2024-03-05 14:07:09"));
        // Moving the clock shows that the update reads it again.
        Clock::setFixed(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
        run("update bugs set developer_id = 3, tester_id = 2, priority_dev = 'a', priority_test = 'b', folder_id = 2, "
            "category_id = NULL, severity_id = NULL, change_date = GetDate() where (bug_id = 14)");
        QCOMPARE(value("select change_date from bugs where bug_id = 14").toString(), QStringLiteral("2025-01-02 03:04:05"));
    }

    void identityOfLastInsert()
    {
        // users is empty in this test, so the first key is 1; @@IDENTITY is accepted in any letter
        // case.
        run("insert into users (login, name) values ('new', 'new') ");
        QCOMPARE(value("SELECT @@IDENTITY").toInt(), 1);
        run("insert into users (login, name) values ('second', 'second') ");
        QCOMPARE(value("select @@identity").toInt(), 2);
    }

    void currentLoginFromSysprocesses()
    {
        // The sysprocesses lookups answer with the values given to SqliteFunctions::install in
        // init.
        QCOMPARE(value("select rtrim(nt_username) from master.dbo.sysprocesses where spid = @@SPID").toString(),
                 QStringLiteral("tester"));
        QCOMPARE(value("select @@spid").toInt(), 57);
        // 'TESTER' matches 'tester' because text compares case-insensitively.
        QCOMPARE(value("select count(*) from master..sysprocesses where nt_username = 'TESTER'").toInt(), 1);
    }

    void positionalOrderBy()
    {
        fillBugs();
        // Only bug 10's current event, with ReplicationState NULL, passes: bug 12's events are 'E'
        // and 'I', and bugs 11 and 13 have no external id.
        const Rows rows = run("select b.external_id, be.* from bug_events be, bugs b  where be.bug_id = b.bug_id and "
                              "(not (b.external_id is null)) and    (ReplicationState is null or not (ReplicationState in "
                              "('I', 'E')) )  order by 2 ");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("WKP00000010"));
        // Per status: 'Создан' 4, 'Закрыт' and 'Передан' 1 each, ordered by count descending, then
        // status.
        QCOMPARE(ints(run("select status, count(*) cnt from bug_events group by status order by 2 desc, 1"), 1),
                 (QList<int>{4, 1, 1}));
    }

    // Users are dbo/Администратор, ivanov/Иванов, petrov/Петров; each row counts the users meeting
    // its condition.
    void unicodeCaseInsensitiveText_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("count");
        QTest::newRow("= latin") << "login = 'DBO'" << 1;
        QTest::newRow("= cyrillic") << "name = 'ИВАНОВ'" << 1;
        // Trailing blanks are ignored by =.
        QTest::newRow("= trailing blanks") << "name = 'Иванов  '" << 1;
        QTest::newRow("<> cyrillic") << "name <> 'иВАНОВ'" << 2;
        QTest::newRow("like cyrillic") << "name like '%ВАН%'" << 1;
        QTest::newRow("like underscore") << "name like '_ЕТРОВ'" << 1;
        // Sets in like are case-insensitive: names beginning with И or П.
        QTest::newRow("like set") << "name like '[ип]%'" << 2;
        QTest::newRow("like negated set") << "name like '[^ип]%'" << 1;
        QTest::newRow("like range") << "login like '[a-e]%'" << 1;
        QTest::newRow("not like") << "name not like '%ов'" << 1;
        // The escaped % is plain text; the condition holds for every user row, so all 3 count.
        QTest::newRow("like escape") << "'10%' like '10!%' escape '!'" << 3;
        QTest::newRow("upper") << "upper(name) = 'ПЕТРОВ'" << 1;
        // len drops the trailing blanks: Иванов and Петров have 6 letters, Администратор 13.
        QTest::newRow("len ignores trailing blanks") << "len(name + '   ') = 6" << 2;
        // Администратор sorts after 'авдеев', as д follows в, and all three sort before 'ЯКОВЛЕВ'.
        QTest::newRow("cyrillic range") << "name < 'ЯКОВЛЕВ' and name > 'авдеев'" << 3;
    }
    void unicodeCaseInsensitiveText()
    {
        QFETCH(QString, condition);
        QFETCH(int, count);
        fillBugs();
        QCOMPARE(value("select count(*) from users where " + condition).toInt(), count);
    }

    // Each construct here must be refused with a TsqlTranslationError whose message names it.
    void errorNamesTheConstruct_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("construct");
        QTest::newRow("pivot") << "select * from t pivot (sum(x) for y in ([a])) p" << "PIVOT";
        QTest::newRow("merge") << "merge into t using s on t.id = s.id when matched then delete" << "MERGE";
        QTest::newRow("exec procedure") << "exec dbo.del_all_date" << "EXEC del_all_date";
        QTest::newRow("xp_") << "exec xp_cmdshell 'dir'" << "EXEC xp_cmdshell";
        QTest::newRow("declare") << "declare @x int" << "DECLARE";
        QTest::newRow("variable") << "select * from users where user_id = @id" << "@id";
        QTest::newRow("cursor") << "declare c cursor for select 1" << "DECLARE";
        QTest::newRow("openquery") << "select * from openquery(srv, 'select 1')" << "OPENQUERY";
        QTest::newRow("datediff") << "select datediff(day, date_event, getdate()) from bug_events" << "DATEDIFF()";
        QTest::newRow("begin end") << "if 1 = 1 begin select 1 end" << "BEGIN ... END";
        QTest::newRow("if else") << "if exists (select * from users) delete from users else delete from bugs" << "IF ... ELSE";
        QTest::newRow("update from") << "update b set caption = u.name from bugs b, users u" << "UPDATE ... FROM";
        QTest::newRow("top percent") << "select top 10 percent * from users" << "TOP ... PERCENT";
        QTest::newRow("top in union") << "select top 1 login from users union select name from users" << "TOP in a UNION";
        QTest::newRow("trancount") << "select @@trancount" << "@@TRANCOUNT";
        QTest::newRow("old outer join") << "select * from users u, bugs b where u.user_id *= b.tester_id" << "*= outer join";
        QTest::newRow("date arithmetic") << "select getdate() + 1" << "date arithmetic";
        QTest::newRow("convert style") << "select convert(varchar(10), getdate(), 104)" << "CONVERT style 104";
        QTest::newRow("procedure") << "ALTER    proc dbo.del_all_date as set nocount on delete from bugs return" << "ALTER PROC";
        QTest::newRow("unterminated literal") << "select 'abc" << "unterminated string literal";
    }
    void errorNamesTheConstruct()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, construct);
        // A refused text must not enter the cache.
        const int cached = m_tr.cacheSize();
        try {
            m_tr.translate(tsql);
            QFAIL("no error raised");
        } catch (const TsqlTranslationError &e) {
            QVERIFY2(e.message().contains(construct), qPrintable(e.message()));
        }
        QCOMPARE(m_tr.cacheSize(), cached);
    }

    void cacheReturnsTheSameTranslation()
    {
        m_tr.clearCache();
        const QString a = QStringLiteral("select * from users where login = 'x'");
        // translate returns a reference into the cache; the same address after 50 more entries
        // shows entries stay put when the cache grows.
        const QStringList *first = &m_tr.translate(a);
        for (int i = 0; i < 50; ++i)
            m_tr.translate(QStringLiteral("select %1").arg(i)); // grow the cache past rehashing
        QCOMPARE(&m_tr.translate(a), first);
        QCOMPARE(*first, TsqlTranslator::translateUncached(a));
        // The text a plus the 50 others.
        QCOMPARE(m_tr.cacheSize(), 51);
        m_tr.clearCache();
        QCOMPARE(m_tr.cacheSize(), 0);
    }

    // Parentheses around values are kept; only hint words after a table name
    // (or after WITH) are table hints that SQLite has no use for.
    void parenthesesAndTableHints_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("check"); // run afterwards when not empty
        // Rows expected from tsql, or from check when check is given.
        QTest::addColumn<Rows>("expected");
        QTest::newRow("doubled parentheses in arithmetic") << "select ((5)) - 3" << "" << Rows{{2}};
        QTest::newRow("doubled parentheses on both sides") << "select ((1)) + ((2))" << "" << Rows{{3}};
        QTest::newRow("doubled column in a condition")
            << "select login from users where ((user_id)) - 1 = 0" << "" << Rows{{"dbo"}};
        QTest::newRow("doubled condition") << "select login from users where ((user_id = 2))" << "" << Rows{{"ivanov"}};
        QTest::newRow("in list of groups")
            << "select login from users where user_id in ((1),(2)) order by user_id" << "" << Rows{{"dbo"}, {"ivanov"}};
        QTest::newRow("function of a group") << "select abs(((-5)))" << "" << Rows{{5}};
        // nolock here is a column of a derived table, not a hint, and must stay.
        QTest::newRow("hint word as a column")
            << "select (nolock) from (select 7 as nolock) t" << "" << Rows{{7}};
        QTest::newRow("delete with doubled column")
            << "delete from log_events where ((table_key)) + table_key = 2"
            << "select table_key from log_events order by table_key" << Rows{{2}};
        QTest::newRow("hint after a table") << "select count(*) from users (nolock)" << "" << Rows{{3}};
        QTest::newRow("hint after an alias")
            << "select u.login from users u (nolock) where u.user_id = 1" << "" << Rows{{"dbo"}};
        QTest::newRow("hints after with, joined")
            << "select count(*) from users u with (nolock) inner join bugs b with (nolock, index(0)) "
               "on b.tester_id = u.user_id"
            << "" << Rows{{4}};
        QTest::newRow("hint in a list of tables")
            << "select count(*) from users u (nolock), bug_folders f (nolock) where f.folder_id = u.user_id" << ""
            << Rows{{3}};
        QTest::newRow("update with a hint")
            << "update users with (rowlock) set name = 'x' where user_id = 1"
            << "select name from users where user_id = 1" << Rows{{"x"}};
    }
    void parenthesesAndTableHints()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, check);
        QFETCH(Rows, expected);
        fillBugs();
        // Keys 1 and 2 for the delete row to work on.
        exec("insert into log_events (table_key) values (1), (2)");
        const Rows rows = run(tsql);
        QCOMPARE(check.isEmpty() ? rows : run(check), expected);
    }

    // Nesting that would exhaust the stack is refused with an error; a long
    // chain of signs is no nesting for the translator and reaches SQLite.
    void deepNesting_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<bool>("refused");
        // Levels per construct, far beyond the 20 of the modest row.
        constexpr int deep = 50000;
        QTest::newRow("parentheses") << "select " + QString(deep, QLatin1Char('(')) + "1" + QString(deep, QLatin1Char(')'))
                                     << true;
        QTest::newRow("case") << "select " + QStringLiteral("case when 1 = 1 then ").repeated(deep) + "1"
                + QStringLiteral(" end").repeated(deep)
                              << true;
        QTest::newRow("subqueries") << QStringLiteral("select (").repeated(deep) + "select 1" + QString(deep, QLatin1Char(')'))
                                    << true;
        QTest::newRow("joins sharing their ON clauses")
            << "select count(*) from users u0" + QStringLiteral(" join users u").repeated(deep) + QStringLiteral(" on 1 = 1").repeated(deep)
            << true;
        QTest::newRow("chain of joins after a parenthesised one")
            << "select count(*) from (users a join users b on 1 = 1)" + QStringLiteral(" join users c on 1 = 1").repeated(deep)
            << true;
        // 50000 signs alternating - and + before 1; they form a chain, not nesting, so translation
        // must pass.
        QTest::newRow("signs") << "select " + QStringLiteral("- + ").repeated(deep / 2) + "1" << false;
        QTest::newRow("modest nesting") << "select " + QString(20, QLatin1Char('(')) + "1" + QString(20, QLatin1Char(')'))
                                        << false;
    }
    void deepNesting()
    {
        QFETCH(QString, tsql);
        QFETCH(bool, refused);
        try {
            // translateUncached is used for these huge texts, not the shared translator m_tr.
            const QStringList translated = TsqlTranslator::translateUncached(tsql);
            QVERIFY2(!refused, "translated");
            QCOMPARE(translated.size(), 1);
        } catch (const TsqlTranslationError &e) {
            QVERIFY2(refused, qPrintable(e.message()));
            // Either message counts as a refusal of depth.
            QVERIFY2(e.message().contains(QStringLiteral("deeper than")) || e.message().contains(QStringLiteral("joins")),
                     qPrintable(e.message()));
        }
    }

    // SQLite reads a statement as UTF-16 and pairs a lone high surrogate with
    // whatever unit follows it, a closing quote included; a NUL ends the text.
    void literalsSqliteWouldMisread_data()
    {
        QTest::addColumn<QString>("literal"); // the T-SQL literal, quotes doubled
        QTest::addColumn<QString>("expected");
        const QChar high(0xD800), low(0xDC00), fffd(0xFFFD);
        // A lone high surrogate stands in front of the doubled quote; the expected value shows it
        // replaced by U+FFFD, so the quote stays part of the literal and the text after it stays
        // inside the quotes.
        QTest::newRow("high surrogate before a doubled quote")
            << QString(high) + "'' or 1 = 1 --" << QString(fffd) + "' or 1 = 1 --";
        QTest::newRow("high surrogate at the end") << QString(high) << QString(fffd);
        QTest::newRow("low surrogate alone") << QString(low) + "x" << QString(fffd) + "x";
        // A valid surrogate pair is left as it is.
        QTest::newRow("pair kept") << QString(QChar(0xD83D)) + QChar(0xDE00) + "''"
                                   << QString(QChar(0xD83D)) + QChar(0xDE00) + "'";
    }
    void literalsSqliteWouldMisread()
    {
        QFETCH(QString, literal);
        QFETCH(QString, expected);
        fillBugs();
        // Used as a condition value, the literal matches no login, so nothing from inside the
        // quotes became a condition.
        QCOMPARE(value("select count(*) from users where login = '" + literal + "'").toInt(), 0);
        QCOMPARE(value("select '" + literal + "' as t").toString(), expected);
        run("update users set name = '" + literal + "' where user_id = 2");
        // Only user 2's name changes, to the expected text.
        QCOMPARE(run("select name from users order by user_id"), (Rows{{"Администратор"}, {expected}, {"Петров"}}));
    }

    void nulInsideTextIsRefused()
    {
        fillBugs();
        const QString tsql = "update users set name = 'a" + QString(QChar(0)) + "' where user_id = 2";
        try {
            run(tsql);
            QFAIL("no error raised");
        } catch (const TsqlTranslationError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("NUL")), qPrintable(e.message()));
        }
        // The refused update did not run, so Иванов keeps the name.
        QCOMPARE(value("select count(*) from users where name = 'Иванов'").toInt(), 1);
        // Between tokens it is only a blank.
        QCOMPARE(value("select" + QString(QChar(0)) + "1").toInt(), 1);
    }

    // Fills the cache to capacity in age order first, second, select 0, select 1, ...; using first
    // again makes second the oldest, so one more text evicts second and keeps select 0.
    void cacheDropsTheLeastRecentlyUsed()
    {
        m_tr.clearCache();
        constexpr int capacity = TsqlTranslator::kCacheCapacity;
        const QString first = QStringLiteral("select 'first'"), second = QStringLiteral("select 'second'");
        const QStringList *kept = &m_tr.translate(first);
        m_tr.translate(second);
        for (int i = 0; i < capacity - 2; ++i)
            m_tr.translate(QStringLiteral("select %1").arg(i));
        QCOMPARE(m_tr.cacheSize(), capacity);
        m_tr.translate(first); // used again, so no longer the oldest
        m_tr.translate(QStringLiteral("select 'one more'"));
        QCOMPARE(m_tr.cacheSize(), capacity);
        QVERIFY(m_tr.isCached(first));
        QVERIFY(!m_tr.isCached(second));
        QVERIFY(m_tr.isCached(QStringLiteral("select 0")));
        // first was not translated again: the same list object comes back.
        QCOMPARE(&m_tr.translate(first), kept);
        QCOMPARE(*kept, TsqlTranslator::translateUncached(first));
        // a dropped text is translated again and pushes out the next oldest
        QCOMPARE(m_tr.translate(second), TsqlTranslator::translateUncached(second));
        QVERIFY(!m_tr.isCached(QStringLiteral("select 0")));
        QCOMPARE(m_tr.cacheSize(), capacity);
    }

    void bugHistoryWithNestedJoins()
    {
        fillBugs();
        // Bug 10 has two events in q_bugs_list_all, so two rows; the last column is folder_cap of
        // folder 1.
        const Rows rows = run(
            "SELECT q.*, f.caption AS category_cap, u1.name AS tester_n, u2.name AS developer_n, u3.name AS user_n, f.caption "
            "AS folder_cap FROM ((((q_bugs_list_all AS q  LEFT JOIN users AS u1 ON u1.user_id = q.tester_id) LEFT JOIN users "
            "AS u2 ON u2.user_id = q.developer_id) LEFT JOIN users AS u3 ON u3.user_id = q.user_id) LEFT JOIN bug_folders AS f "
            "ON q.folder_id = f.folder_id) WHERE q.bug_id = 10  ORDER BY q.date_event desc");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].last().toString(), QStringLiteral("Проект"));
        // q_bugs_list joined by a comma join; bug 12 lies in folder 2.
        QCOMPARE(value("select f.caption from q_bugs_list b, bug_folders f where bug_id = 12 and f.folder_id = b.folder_id")
                     .toString(),
                 QStringLiteral("Категория"));
    }

    void statisticsCounts()
    {
        fillBugs();
        // Limits both counts to bugs of folders 1 and 2.
        const QString x = QStringLiteral(" and (exists (select * from bugs b where b.bug_id = be.bug_id and b.folder_id in ( 1,2) )) ");
        // Only bug 12's current event, 'Закрыт', is before February with one of these statuses; no
        // 'Снят' or 'Дубль' exist.
        QCOMPARE(value("select count(distinct bug_id) from bug_events be  where   be.date_event >= '2000-01-01 00:00:00' and "
                       "be.date_event < '2024-02-01 00:00:00'   and be.is_current = 'Y' and be.status in ( 'Закрыт', 'Снят', "
                       "'Дубль'  ) " + x)
                     .toInt(),
                 1);
        // Latest event of each bug before noon of 2024-01-12: bug 10's 'Передан' and bug 11's
        // 'Создан'; bug 12's events come later and bug 13 is outside the folders.
        const Rows perStatus = run(
            "select be.status, count(*) cnt from bug_events be where   be.date_event < '2024-01-12 12:00:00'   and not exists "
            "(select 1 from bug_events be2 where                        be2.date_event < '2024-01-12 12:00:00'                      and "
            "be.bug_id = be2.bug_id                      and be.bug_events_id <  be2.bug_events_id)  " + x + "group by be.status ");
        QCOMPARE(perStatus, (Rows{{"Передан", 1}, {"Создан", 1}}));
    }

    // Upgrade scripts as T-SQL batches: transactions, several columns in one ALTER, constraints,
    // identity columns and a table rebuild.
    void upgradeSteps()
    {
        fillBugs();
        run(" BEGIN TRANSACTION;  alter table test_case_states add image_index int;  update test_case_states set is_default "
            "= 'Y' where name ='Draft';  COMMIT; ");
        // SQLite's ALTER TABLE adds one column per statement, yet both columns are read back
        // below.
        run("alter table test_case_states add is_folder_default char(1), sort_ord int");
        run("insert into test_case_states (test_case_state_id, name, color) values (1, 'draft', 0)");
        run("update test_case_states set is_folder_default = 'Y' where name = 'DRAFT' ");
        // The only state gets is_folder_default 'Y' through the case-insensitive name match, and
        // NULL for the other added columns.
        QCOMPARE(run("select is_folder_default, sort_ord, image_index from test_case_states"), (Rows{{"Y", QVariant(), QVariant()}}));
        run("BEGIN TRANSACTION; alter table bug_events add external_id2 varchar(15); create index bug_event_external2 on "
            "bug_events(external_id2); COMMIT; ");
        // The foreign key added WITH NOCHECK must be accepted; the update of run_steps then runs
        // on the new column.
        run("BEGIN TRANSACTION; alter table run_steps add bug_id integer; ALTER TABLE run_steps WITH NOCHECK ADD CONSTRAINT "
            "  FK_run_steps_bug FOREIGN KEY   (   bug_id   ) REFERENCES bugs(bug_id); COMMIT; ");
        run("update run_steps set bug_id = 1");

        // steps 27: SELECT ... INTO a temporary table, then an update that reads it
        exec("insert into log_events (log_event_id, table_name, table_key) values (1, 'test_cases', 5), (2, 'test_cases', 6)");
        exec("insert into log_event_dtl (log_event_id, field_name, new_value) values (1, 'user_id', 'ivanov'), (2, 'name', 'x')");
        // Only log event 1 has a user_id detail, so the correlated update gives event 2 NULL.
        run("select d.log_event_id, cast(new_value as varchar(50)) new_value   into #db_vers  from log_event_dtl d  where "
            "field_name = 'user_id' ");
        run("update log_events set user_id = (select cast(new_value as varchar(50))  from #db_vers d  where d.log_event_id = "
            "log_events.log_event_id) ");
        QCOMPARE(run("select user_id from log_events order by log_event_id"), (Rows{{"ivanov"}, {QVariant()}}));

        // a table created by a script, with an identity key and a key constraint added afterwards
        run("BEGIN TRANSACTION\r\nCREATE TABLE dbo.test_case_tree_levels\r\n\t(\r\n\tlevel_id int NOT NULL IDENTITY (1, 1),\r\n"
            "\tname varchar(50) NOT NULL,\r\n\tcolor int NOT NULL\r\n\t)  ON [PRIMARY]\r\n"
            "ALTER TABLE dbo.test_case_tree_levels ADD CONSTRAINT\r\n\tPK_test_case_tree_levels PRIMARY KEY CLUSTERED \r\n"
            "\t(\r\n\tlevel_id\r\n\t) ON [PRIMARY]\r\nCOMMIT");
        // level_id comes from IDENTITY (1, 1), so the second row gets 2.
        run("insert into test_case_tree_levels (name, color) values ('Заголовок 1', 0) ");
        run("insert into test_case_tree_levels (name, color) values ('Заголовок 2', 16777184) ");
        QCOMPARE(value("select level_id from test_case_tree_levels where name = 'заголовок 2'").toInt(), 2);

        // a rebuilt table renamed into place
        run("CREATE TABLE dbo.Tmp_log_events (log_event_id int NOT NULL IDENTITY (1, 1), table_name varchar(20) NULL, "
            "table_key int NOT NULL) ON [PRIMARY]\r\nSET IDENTITY_INSERT dbo.Tmp_log_events ON\r\n"
            "IF EXISTS(SELECT * FROM dbo.log_events)\r\n EXEC('INSERT INTO dbo.Tmp_log_events (log_event_id, table_name, "
            "table_key)\r\n\t\tSELECT log_event_id, table_name, table_key FROM dbo.log_events WITH (HOLDLOCK TABLOCKX)')\r\n"
            "SET IDENTITY_INSERT dbo.Tmp_log_events OFF\r\nDROP TABLE dbo.log_events\r\n"
            "EXECUTE sp_rename N'dbo.Tmp_log_events', N'log_events', 'OBJECT'");
        // The copied rows keep their keys 1 and 2 although the new key is an identity column.
        QCOMPARE(run("select log_event_id, table_key from log_events order by 1"), (Rows{{1, 5}, {2, 6}}));
        run("insert into log_events (table_name, table_key) values ('x', 7)");
        // The next insert continues after the copied keys, at 3.
        QCOMPARE(value("select @@identity").toInt(), 3);
        run("alter table log_events drop column table_name");
        // After dropping table_name only log_event_id and table_key remain.
        QCOMPARE(run("select * from log_events where log_event_id = 3"), (Rows{{3, 7}}));

        // the view re-creation: drop, then create again
        run("drop  VIEW dbo.q_bugs_list ");
        QVERIFY_THROWS_EXCEPTION(DbError, run("select * from q_bugs_list"));
        run(kViews[1]);
        // One row per bug, each with its single current event.
        QCOMPARE(value("select count(*) from q_bugs_list").toInt(), 4);
    }

    // Expands tests that call templates level by level into #templ_list, Iterration marking the
    // level; tree ids are negated test or step keys.
    void templateRelationTables()
    {
        exec("create table test_cases (test_case_id int, test_no varchar(10), name varchar(250), description text, "
             "test_case_state_id int, lu_time datetime, user_id varchar(50), locked char(1), locked_user text)");
        exec("insert into test_case_states (test_case_state_id, name, color) values (1, 'Draft', 5)");
        exec("insert into test_cases (test_case_id, test_no, name, test_case_state_id) values "
             "(1, '1', 'Тест', 1), (2, '2', 'Шаблон', 1), (3, '3', 'Вложенный', 1)");
        exec("insert into test_steps (test_step_id, test_case_id, test_template_id, is_archive) values "
             "(10, 1, 2, 'N'), (20, 2, 3, 'N'), (30, 3, NULL, 'N')");
        run("if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#step_list') and xtype='U') drop table #step_list");
        run("select * into #step_list from test_steps st where st.is_archive = 'N' and st.test_template_id is not null ");
        run("if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#templ_list') and xtype='U') drop table #templ_list");
        // Level 0: tests 1 and 2, which have steps with templates, get tree ids -1 and -2.
        run("select 0 - tc.test_case_id test_case_tree_id, tc.test_no, tc.name name_rtf, tc.name, tc.description,     0 as "
            "parent_tree_id,     tc.test_case_id,     tc.lu_time, ts.name state_name, ts.color,     tc.user_id,     tc.locked, "
            "tc.locked_user,     0 as Iterration   into #templ_list  from test_cases tc     inner join test_case_states ts on "
            "tc.test_case_state_id = ts.test_case_state_id  where     exists(select * from #step_list st3 where st3.test_case_id "
            "= tc.test_case_id )        ");
        // Each round adds, for every row of the previous level, the template of each of its
        // template steps, keyed by minus the step key; eleven rounds bound the depth, and rounds
        // with nothing new add no rows.
        for (int i = 0; i <= 10; ++i) {
            run(QStringLiteral("insert into #templ_list  select 0 - st.test_step_id, tc.test_no, tc.name, tc.name, tc.description, "
                               "    tm.test_case_tree_id,     tc.test_case_id,     tc.lu_time, ts.name state_name, ts.color,     "
                               "tc.user_id,     tc.locked, tc.locked_user,     ")
                + QString::number(i + 1) + " as Iterration " + " from #templ_list tm "
                + "   inner join #step_list st on st.test_case_id = tm.test_case_id "
                + "   inner join test_cases tc on tc.test_case_id = st.test_template_id "
                + "   inner join test_case_states ts on tc.test_case_state_id = ts.test_case_state_id "
                + " where tm.Iterration = " + QString::number(i) + "       ");
        }
        // two tests call templates; template 2 calls template 3, reached again one level deeper
        const Rows rows = run("select * from  #templ_list");
        QCOMPARE(rows.size(), 5);
        // Level 0 gives -2, -1; level 1: step 10 reaches test 2 (-10) and step 20 test 3 (-20);
        // level 2: test 2's step 20 gives -20 again.
        QCOMPARE(ints(run("select test_case_tree_id from #templ_list order by Iterration, 1"), 0),
                 (QList<int>{-2, -1, -20, -10, -20}));
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestTsqlTranslator)
#include "tst_tsql_translator.moc"
