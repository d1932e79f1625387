/*
 * Exercises the TDM data module on a DataFixture: init() gives each test a fresh fixture with its
 * own temporary folder and open connection, and cleanup() drops it. The cases cover single-value
 * and single-record lookups, system parameters and user settings, and user lookup with its
 * fallback to dbo. They also check how LoadDataSet reads values and names columns, how
 * ApplyDataSet writes a ClientDataSet's edits back all or nothing, nested transactions, and that
 * driver errors pass through unchanged. Messages of TVelmoraException and DbError are compared as
 * text through errorOf.
 */
#include "data_fixture.h"

#include "data/velmora_exception.h"

#include <QtTest>

class TestDataModule : public QObject
{
    Q_OBJECT

private:
    // Recreated before every test slot and released after it, so no data or settings carry over
    // between tests.
    std::unique_ptr<DataFixture> f;

    // Runs fn and returns the message of any E it throws, or "<no error>" when it returns
    // normally, so a missing exception shows up in the QCOMPARE output; exceptions of other types
    // pass through.
    template <typename E, typename Fn> static QString errorOf(Fn fn)
    {
        try {
            fn();
        } catch (const E &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

private slots:
    void init()
    {
        f = std::make_unique<DataFixture>();
        // QTemporaryDir can fail to create its folder; the test stops here rather than opening a
        // database at an unusable path.
        QVERIFY(f->dir.isValid());
        f->open();
    }
    void cleanup() { f.reset(); }

    void createRefusesOpenConnection()
    {
        // The TDM is built only to reach the check in its constructor, which must refuse the
        // fixture's already open connection.
        QCOMPARE(errorOf<TVelmoraException>([&] { TDM other(f->conn.get()); }),
                 QStringLiteral("Надо снять флаг коннекта и пересобрать приложение."));
    }

    // A lookup succeeds only when exactly one row comes back. A column named id is then preferred;
    // otherwise the first column is used.
    void lookupRowCounts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QVariant>("value");
        // The id column comes second, yet its 7 is returned instead of "x".
        QTest::newRow("id column wins over the first") << "select 'x' as first_col, 7 as id" << true << QVariant(7);
        QTest::newRow("first column without id") << "select 5 as a, 6 as b" << true << QVariant(5);
        QTest::newRow("two rows") << "select 1 as a union all select 2" << false << QVariant();
        QTest::newRow("no row") << "select 1 as a where 1 = 2" << false << QVariant();
    }
    void lookupRowCounts()
    {
        QFETCH(QString, sql);
        QFETCH(bool, found);
        QFETCH(QVariant, value);
        // v starts non-null, so the test sees that a failed lookup clears it to null rather than
        // leaving the old value.
        QVariant v = QStringLiteral("stale");
        QCOMPARE(f->dm->TryGetOneValue(sql, v), found);
        QCOMPARE(v.isNull(), value.isNull());
        // For zero rows and for two rows alike, GetOneValue throws where TryGetOneValue only
        // returns false.
        if (found)
            QCOMPARE(v.toInt(), value.toInt());
        else
            QCOMPARE(errorOf<TVelmoraException>([&] { f->dm->GetOneValue(sql); }),
                     QStringLiteral("Не нашел строго одну запись"));
    }

    void recordLookup()
    {
        // The record holds one value per column, here 3 and "a", followed by the list of column
        // names in upper case, so two columns give a size of 3.
        const QVariantList rec = f->dm->GetOneRecordFmt(QStringLiteral("select %d as n, '%s' as t"), 3, QStringLiteral("a"));
        QCOMPARE(rec.size(), 3);
        QCOMPARE(rec[0].toInt(), 3);
        QCOMPARE(rec[2].toStringList(), QStringList({QStringLiteral("N"), QStringLiteral("T")}));
        // %d with 2 yields "where 1 = 2", which returns no row, so the record lookup throws.
        QCOMPARE(errorOf<TVelmoraException>([&] { f->dm->GetOneRecordFmt(QStringLiteral("select 1 as a where 1 = %d"), 2); }),
                 QStringLiteral("Ожидал найти строго одну запись!"));
    }

    // Reading an absent parameter returns empty text and stores nothing. UseBugEnglishDesc stores
    // its default row, with a description, on first use, and the later write updates that row
    // instead of adding a second one.
    void sysParamDefaultIsStoredOnce()
    {
        QCOMPARE(f->dm->ReadSysParam(QStringLiteral("SYS"), QStringLiteral("USE_BUG_ENGL_DESC")), QString());
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from sys_params")).toInt(), 0);
        QVERIFY(!f->dm->UseBugEnglishDesc());
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select description from sys_params where var_name = 'USE_BUG_ENGL_DESC'"))
                     .toString(),
                 QStringLiteral("Ведение описания ошибок на 2 языках"));
        // Writing Y to the existing row turns the flag on and keeps the row count at 1.
        f->dm->WriteSysParam(QStringLiteral("SYS"), QStringLiteral("USE_BUG_ENGL_DESC"), QStringLiteral("Y"), QStringLiteral("d"));
        QVERIFY(f->dm->UseBugEnglishDesc());
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from sys_params")).toInt(), 1);
    }

    // Two rows share the same user and property, and WriteUserSetting must update both. Text with
    // line breaks, quotes and a comment marker must be stored exactly as typed.
    void userSettingsUpdateEveryDuplicate()
    {
        f->conn->execute(QStringLiteral("insert into users (login, name) values ('dbo', 'dbo')"));
        f->dm->SetSqlLogin(QStringLiteral("dbo"));
        const int id = f->dm->CurrentUserId();
        f->conn->execute(Fmt(QStringLiteral("insert into user_settings (user_id, prop_name, prop_data) values (%d, 'X', 'a')"), id));
        f->conn->execute(Fmt(QStringLiteral("insert into user_settings (user_id, prop_name, prop_data) values (%d, 'X', 'b')"), id));
        const QString data = QStringLiteral("line 1\r\nO'Brien -- '; drop table users");
        f->dm->WriteUserSetting(QStringLiteral("X"), data);
        // Quotes in the literal are doubled, so the query compares against the exact stored text.
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from user_settings where prop_data = 'line 1\r\nO''Brien -- ''; drop table users'")).toInt(), 2);
        f->dm->WriteUserSetting(QStringLiteral("CollNodes"), QStringLiteral("1,2"));
        // ReadCollapsedNodes reads back the CollNodes setting written just before it.
        QCOMPARE(f->dm->ReadCollapsedNodes(), QStringLiteral("1,2"));
        QCOMPARE(f->dm->ReadUserSetting(QStringLiteral("absent")), QString());
    }

    void currentLoginIsTheOsLogin()
    {
        QCOMPARE(f->dm->CurrentLogin(), DbConnection::osLogin());
    }

    // A login missing from users falls back to the DBO row with a single message naming the login,
    // and the current login switches to dbo.
    void unknownUserFallsBackToDbo()
    {
        // Upper-case DBO still satisfies the lookup, because text comparisons here ignore case.
        f->conn->execute(QStringLiteral("insert into users (login, name) values ('DBO', 'Администратор')"));
        f->dm->SetSqlLogin(QStringLiteral("stranger"));
        const int id = f->dm->CurrentUserId();
        // The DBO row is the first row in users, so its id is 1.
        QCOMPARE(id, 1);
        QCOMPARE(f->ui.messages.size(), 1);
        QVERIFY(f->ui.messages[0].text.startsWith(QStringLiteral("Вы не прописаны в перечне пользователей и работаете под DBO.")));
        QVERIFY(f->ui.messages[0].text.endsWith(QStringLiteral("stranger !")));
        QCOMPARE(f->dm->CurrentLogin(), QStringLiteral("dbo"));
        QCOMPARE(f->dm->CurrentUserId(), 1);
        // The second CurrentUserId call shows no further message.
        QCOMPARE(f->ui.messages.size(), 1);
    }

    // Without a DBO row there is nothing to fall back on, and CurrentUserId throws with the login
    // quoted in the message.
    void noUserAndNoDbo()
    {
        f->dm->SetSqlLogin(QStringLiteral("stranger"));
        QCOMPARE(errorOf<TVelmoraException>([&] { f->dm->CurrentUserId(); }),
                 QStringLiteral("Не прописан пользователь \"stranger\" в таблице users"));
    }

    // FindOrAddUser stores a login with quotes and comment markers verbatim, returns the same id
    // on the second call, and adds exactly one row.
    void findOrAddUserKeepsTextAsTyped()
    {
        const QString login = QStringLiteral("O'Brien -- '; drop table users");
        const int id = f->dm->FindOrAddUser(login);
        QVERIFY(id > 0);
        QCOMPARE(f->dm->GetUserLogin(id), login);
        QCOMPARE(f->dm->FindOrAddUser(login), id);
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from users")).toInt(), 1);
    }

    // SQLite's built-in NOCASE folds only ASCII letters, so the Cyrillic row shows that these
    // comparisons go further.
    void caseInsensitiveTexts()
    {
        f->conn->execute(QStringLiteral("insert into users (login, name) values ('dbo', 'Ошибка')"));
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from users where login = 'DBO'")).toInt(), 1);
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from users where name = 'ОШИБКА'")).toInt(), 1);
    }

    // Two stored states give two step entries, and a null image index reads as -1. The All list
    // has one more entry, with ALL first, and the run states are checked for 8 entries with image
    // 20 at index 5.
    void loadTestStates()
    {
        f->conn->execute(QStringLiteral("insert into test_case_states (name, image_index) values ('Draft', 3)"));
        f->conn->execute(QStringLiteral("insert into test_case_states (name, image_index) values ('Ready', null)"));
        f->dm->LoadTestStates();
        QCOMPARE(f->dm->imgStepStates.size(), 2);
        QCOMPARE(f->dm->imgStepStates[1].description, QStringLiteral("Ready"));
        QCOMPARE(f->dm->imgStepStates[1].imageIndex, -1);
        QCOMPARE(f->dm->imgStepStatesAll.size(), 3);
        QCOMPARE(f->dm->imgStepStatesAll[0].value.toString(), QStringLiteral("ALL"));
        QCOMPARE(f->dm->imgRunStates.size(), 8);
        QCOMPARE(f->dm->imgRunStates[5].imageIndex, 20);
    }

    // The repeated log_event_id is renamed with _1 and the unnamed count(*) becomes COLUMN1.
    // Varchar values lose trailing blanks while text columns keep theirs. With zero-if-null on, a
    // null int reads as 0 while a null date stays null.
    void readingRules()
    {
        f->conn->execute(QStringLiteral(
            "create table e (log_event_id integer primary key, name varchar(20), memo text, n int, d datetime)"));
        f->conn->execute(QStringLiteral("create table d (log_event_id int, detail char(10))"));
        f->conn->execute(QStringLiteral("insert into e values (1, 'padded   ', ' memo  ', null, null)"));
        f->conn->execute(QStringLiteral("insert into d values (1, 'x')"));
        ClientDataSet ds;
        f->dm->LoadDataSet(ds, QStringLiteral("select e.*, d.*, count(*) from e, d"));
        QCOMPARE(ds.columnNames(),
                 QStringList({"log_event_id", "name", "memo", "n", "d", "log_event_id_1", "detail", "COLUMN1"}));
        QCOMPARE(ds.FieldValue(QStringLiteral("name")).toString(), QStringLiteral("padded"));
        QCOMPARE(ds.FieldValue(QStringLiteral("memo")).toString(), QStringLiteral(" memo  "));
        QCOMPARE(ds.FieldValue(QStringLiteral("n")), QVariant(0));
        QVERIFY(ds.FieldValue(QStringLiteral("d")).isNull());
        QCOMPARE(ds.FieldInt(QStringLiteral("n")), 0);
        QCOMPARE(ds.FieldText(QStringLiteral("d")), QString());
        // With zero-if-null off, the null int reads as null.
        ds.setZeroIfNull(false);
        QVERIFY(ds.FieldValue(QStringLiteral("n")).isNull());
    }

    // A long result where some text columns repeat a few values and others stop
    // repeating part-way through: every cell must read as it was stored.
    void longResultKeepsEveryValue()
    {
        f->conn->execute(QStringLiteral(
            "create table e (e_id integer primary key, name varchar(20), state varchar(10), memo text, d datetime)"));
        f->conn->beginTransaction();
        const QStringList states{QStringLiteral("Создан"), QStringLiteral("Передан  "), QString()};
        // Rows 1 to 400 get distinct names padded with two blanks, and later rows cycle through
        // seven names. The state cycles on i % 3, where remainder 2 gives a null, and every fourth
        // date is null.
        for (int i = 1; i <= 700; ++i)
            f->conn->executeBound(QStringLiteral("insert into e values (?, ?, ?, ?, ?)"),
                                  {i, i <= 400 ? QStringLiteral("имя %1  ").arg(i) : QStringLiteral("имя %1").arg(i % 7),
                                   states[i % 3].isNull() ? QVariant() : QVariant(states[i % 3]),
                                   QStringLiteral(" текст %1 ").arg(i % 5),
                                   i % 4 == 0 ? QVariant() : QVariant(QStringLiteral("2026-03-%1 10:%2:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')))});
        f->conn->commitTransaction();
        ClientDataSet ds;
        f->dm->LoadDataSet(ds, QStringLiteral("select * from e order by e_id"));
        QCOMPARE(ds.rowCount(), 700);
        for (int r = 0; r < 700; ++r) {
            const int i = r + 1;
            QCOMPARE(ds.value(r, 0), QVariant(qlonglong(i)));
            // Names come back without their trailing blanks; the name of row 400 loses its two
            // blanks.
            QCOMPARE(ds.value(r, 1).toString(), i <= 400 ? QStringLiteral("имя %1").arg(i) : QStringLiteral("имя %1").arg(i % 7));
            // i % 3 == 2 picks the null entry of states; the padded second state comes back
            // trimmed.
            if (i % 3 == 2)
                QVERIFY(ds.value(r, 2).isNull());
            else
                QCOMPARE(ds.value(r, 2).toString(), states[i % 3].trimmed());
            QCOMPARE(ds.value(r, 3).toString(), QStringLiteral(" текст %1 ").arg(i % 5));
            // Stored date texts come back as QDateTime; for i = 5 the day is 6 and the minute 5.
            if (i % 4 == 0)
                QVERIFY(ds.value(r, 4).isNull());
            else
                QCOMPARE(ds.value(r, 4).toDateTime(), QDateTime(QDate(2026, 3, 1 + i % 28), QTime(10, i % 60)));
        }
        // Rows that read the same text do not share an edit.
        ds.setValue(400, 1, QStringLiteral("другое"));
        // Row 400 (i = 401) and row 407 (i = 408) both read name 2, since 401 % 7 = 408 % 7 = 2,
        // and editing the first must leave the second unchanged.
        QCOMPARE(ds.value(407, 1).toString(), QStringLiteral("имя 2"));
    }

    // A batch containing a temp-table check, a select-into with identity and a final select runs
    // as one LoadDataSet. The rows come from the last select, and the datetime and VNOCASE columns
    // keep their behaviour after the copy.
    void selectIntoKeepsColumnTypes()
    {
        f->conn->execute(QStringLiteral("create table e (e_id integer primary key, name varchar(20) collate VNOCASE, d datetime)"));
        f->conn->execute(QStringLiteral("insert into e values (1, 'Ошибка  ', '2026-03-02 11:30:00'), (2, 'x', null)"));
        ClientDataSet ds;
        f->dm->LoadDataSet(ds, QStringLiteral(
            "if exists (select * from tempdb..sysobjects where id = object_id('tempdb..#t')) drop table #t "
            "select e.*, identity(int, 1, 1) as npp into #t from e order by e_id "
            "select * from #t where name = 'ОШИБКА' or d is null order by npp"));
        // Row 1 matches on its name compared without case, and row 2 on its null date.
        QCOMPARE(ds.rowCount(), 2);
        QCOMPARE(ds.FieldValue(QStringLiteral("d")).toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(11, 30)));
        // FieldText drops the trailing blanks of the copied name.
        QCOMPARE(ds.FieldText(QStringLiteral("name")), QStringLiteral("Ошибка"));
        ds.next();
        QVERIFY(ds.FieldValue(QStringLiteral("d")).isNull()); // a Null date is not a number 0
        // npp numbers the rows in e_id order, so the second row gets 2.
        QCOMPARE(ds.FieldInt(QStringLiteral("npp")), 2);
    }

    // An edit, a delete and an append on a loaded set are written back by ApplyDataSet using the
    // same select. The computed extra column is skipped, and the new row's autoincrement id is
    // read back into the set.
    void applyWritesChangesBack()
    {
        f->conn->execute(QStringLiteral("create table t (t_id integer primary key autoincrement, name varchar(50), n int default 5)"));
        f->conn->execute(QStringLiteral("insert into t (name) values ('a')"));
        f->conn->execute(QStringLiteral("insert into t (name) values ('b')"));
        ClientDataSet ds;
        const QString sql = QStringLiteral("select t.*, 'calc' as extra from t order by t_id");
        f->dm->LoadDataSet(ds, sql);
        ds.setValue(0, QStringLiteral("name"), QStringLiteral("O'Brien -- '; drop table t"));
        ds.setValue(0, QStringLiteral("extra"), QStringLiteral("not a column of t"));
        ds.deleteRow(1);
        const int row = ds.appendRow();
        ds.setValue(row, QStringLiteral("name"), QStringLiteral("new"));
        // The edited row (two fields), the deleted row and the appended row count as 3 changes.
        QCOMPARE(ds.changeCount(), 3);
        f->dm->ApplyDataSet(ds, sql);
        QVERIFY(!ds.hasChanges());
        // Rows a and b had ids 1 and 2, so the appended row gets 3.
        QCOMPARE(ds.value(row, QStringLiteral("t_id")).toInt(), 3);
        ClientDataSet check;
        f->dm->LoadDataSet(check, QStringLiteral("select t_id, name, n from t order by t_id"));
        QCOMPARE(check.rowCount(), 2);
        QCOMPARE(check.value(0, 1).toString(), QStringLiteral("O'Brien -- '; drop table t"));
        QCOMPARE(check.value(1, 1).toString(), QStringLiteral("new"));
        QCOMPARE(check.value(1, 2).toInt(), 5); // unset column keeps its default
    }

    // The same apply runs on its own and inside a transaction the caller has already opened.
    void applyIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("outerTransaction");
        QTest::newRow("own transaction") << false;
        QTest::newRow("inside the caller's") << true;
    }
    // The third change breaks the unique name, so none of the three may remain. Inside a caller's
    // transaction, the caller's level and earlier work must survive the failure.
    void applyIsAllOrNothing()
    {
        QFETCH(bool, outerTransaction);
        f->conn->execute(QStringLiteral("create table t (t_id integer primary key autoincrement, name varchar(50) not null unique)"));
        f->conn->execute(QStringLiteral("insert into t (name) values ('a')"));
        f->conn->execute(QStringLiteral("create table other (x int)"));
        ClientDataSet ds;
        f->dm->LoadDataSet(ds, QStringLiteral("select * from t"));
        ds.setValue(0, QStringLiteral("name"), QStringLiteral("changed"));
        ds.setValue(ds.appendRow(), QStringLiteral("name"), QStringLiteral("fine"));
        ds.setValue(ds.appendRow(), QStringLiteral("name"), QStringLiteral("fine")); // violates unique
        if (outerTransaction) {
            f->dm->BeginTransaction();
            f->dm->RunSQL(QStringLiteral("insert into other values (1)"));
        }
        const QString err = errorOf<DbError>([&] { f->dm->ApplyDataSet(ds, QStringLiteral("select * from t")); });
        // The message starts with the module's prefix and a newline, followed by the driver text
        // that mentions UNIQUE.
        QVERIFY2(err.startsWith(QStringLiteral("Ошибка при сохранении CDS данных. \n")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("UNIQUE")), qPrintable(err));
        // All three changes stay pending after the failed apply.
        QCOMPARE(ds.changeCount(), 3);
        if (outerTransaction) {
            QCOMPARE(f->conn->transactionLevel(), 1);
            // The caller's own work is still there for the caller to decide on.
            QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from other")).toInt(), 1);
            f->dm->CommitTransaction();
        }
        // Only the original row 'a' is left, unchanged.
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select count(*) from t")).toInt(), 1);
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select name from t")).toString(), QStringLiteral("a"));
    }

    // The row is deleted behind the loaded set, so applying an edit to it must fail with the
    // record-not-found message and keep the change pending.
    void applyDetectsRowChangedElsewhere()
    {
        f->conn->execute(QStringLiteral("create table t (t_id integer primary key autoincrement, name varchar(50))"));
        f->conn->execute(QStringLiteral("insert into t (name) values ('a')"));
        ClientDataSet ds;
        f->dm->LoadDataSet(ds, QStringLiteral("select * from t"));
        f->conn->execute(QStringLiteral("delete from t"));
        ds.setValue(0, QStringLiteral("name"), QStringLiteral("b"));
        const QString err = errorOf<DbError>([&] { f->dm->ApplyDataSet(ds, QStringLiteral("select * from t")); });
        QVERIFY2(err.contains(QStringLiteral("Запись не найдена")), qPrintable(err));
        QVERIFY(ds.hasChanges());
    }

    // The inner rollback undoes only the second insert and leaves the outer transaction open, so
    // the commit keeps the first insert.
    void nestedRollbackUndoesOnlyItsOwnWork()
    {
        f->conn->execute(QStringLiteral("create table t (x int)"));
        f->dm->BeginTransaction();
        f->dm->RunSQL(QStringLiteral("insert into t values (1)"));
        f->dm->BeginTransaction();
        QVERIFY(f->dm->InTransaction());
        f->dm->RunSQL(QStringLiteral("insert into t values (2)"));
        f->dm->RollbackTransaction();
        f->dm->CommitTransaction();
        QVERIFY(!f->dm->InTransaction());
        f->dm->RollbackTransaction(); // never below zero
        QCOMPARE(f->conn->transactionLevel(), 0);
        // A sum of 1 shows that only the first insert survived.
        QCOMPARE(f->dm->GetOneValue(QStringLiteral("select sum(x) from t")).toInt(), 1);
    }

    // RunSQL passes SQLite's own message through without any prefix, unlike ApplyDataSet.
    void driverErrorsPassUnchanged()
    {
        const QString err = errorOf<DbError>([&] { f->dm->RunSQL(QStringLiteral("select * from no_such_table")); });
        QCOMPARE(err, QStringLiteral("no such table: no_such_table"));
    }

    // LastIdentity gives the id of the latest insert, which here is the second row's 2.
    void lastIdentity()
    {
        f->conn->execute(QStringLiteral("create table t (t_id integer primary key autoincrement, x int)"));
        f->dm->RunSQL(QStringLiteral("insert into t (x) values (1)"));
        f->dm->RunSQL(QStringLiteral("insert into t (x) values (1)"));
        QCOMPARE(f->dm->LastIdentity(), 2);
    }
};

// Runs the slots without a GUI application object; the moc include supplies the Q_OBJECT code for
// this class, which has no header.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_data_module.moc"
