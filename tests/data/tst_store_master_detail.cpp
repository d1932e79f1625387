// Copies of a test with its parameters, steps and the steps' parameter values.

#include "test_database.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/store_master_detail.h"
#include "data/velmora_exception.h"
#include "schema/sqlite_native.h"

#include <QtTest>

namespace {

// Tables whose row counts counts() reports, in this order; log_events comes last so a test can
// check that a copy adds no log rows while the four data tables grow.
const QStringList kTables{QStringLiteral("test_cases"), QStringLiteral("test_params"), QStringLiteral("test_steps"),
                          QStringLiteral("test_step_par_value"), QStringLiteral("log_events")};

// Returns one count(*) per table of kTables, index for index, so two calls can be compared as
// whole lists or entry by entry (before[3] is the value count).
QList<int> counts(TDM &dm)
{
    QList<int> out;
    for (const QString &t : kTables)
        out << dm.GetOneValue(QStringLiteral("select count(*) from ") + t).toInt();
    return out;
}

// Runs one insert and returns dm.LastIdentity(), which the fixtures below take as the key of the
// row just added and use to link the next rows to it.
int insert(TDM &dm, const QString &sql)
{
    dm.RunSQL(sql);
    return dm.LastIdentity();
}

// A test in a group of its own: one parameter, steps "1" and "2"; step 1 passes
// two values to a template, step 2 one.
struct Source
{
    // Tree node that holds the source test.
    int fromGroup = 0;
    // Second tree node, empty, used as the target of the first copy.
    int toGroup = 0;
    // Key of the source test row.
    int test = 0;
    // Step keys in insertion order: steps[0] is step "1", steps[1] is step "2".
    QList<int> steps;

    // Builds the rows in the order of their links: both nodes first, then the test under
    // fromGroup, its parameter, its two steps, and last the three values hung on the step keys
    // just returned. The test row carries user 'creator' and a fixed lu_time so that a copy can be
    // seen to replace both.
    explicit Source(TDM &dm)
    {
        fromGroup = insert(dm, QStringLiteral("insert into test_case_tree (number, name) values ('1', 'Откуда')"));
        toGroup = insert(dm, QStringLiteral("insert into test_case_tree (number, name) values ('2', 'Куда')"));
        test = insert(dm, Fmt(QStringLiteral("insert into test_cases (test_case_tree_id, test_no, name, description, version, "
                                             "user_id, lu_time) values (%d, '7', 'Вход', '{\\rtf1 Описание}', 3, "
                                             "'creator', '2020-01-02 03:04:05')"),
                              fromGroup));
        insert(dm, Fmt(QStringLiteral("insert into test_params (test_case_id, param_name) values (%d, 'login')"), test));
        for (int i = 1; i <= 2; ++i)
            steps << insert(dm, Fmt(QStringLiteral("insert into test_steps (test_case_id, step_no, name) "
                                                   "values (%d, '%d', 'Шаг %d')"),
                                    test, i, i));
        insert(dm, Fmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value) "
                                      "values (%d, 'login', 'v1')"),
                       steps[0]));
        // The second value of step 1 names 'password', which test_params does not hold; value rows
        // keep the parameter name as plain text.
        insert(dm, Fmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value) "
                                      "values (%d, 'password', 'v2')"),
                       steps[0]));
        insert(dm, Fmt(QStringLiteral("insert into test_step_par_value (test_step_id, param_name, par_value) "
                                      "values (%d, 'login', 'v3')"),
                       steps[1]));
    }

    // Loads the test as master, its parameter as a leaf child and its steps as children with their
    // values as grandchildren; children end up parameter first, then steps in step_no order, so
    // child(1) and child(2) are steps "1" and "2".
    void load(TDM &dm, TStoreMasterDetail &store) const
    {
        store.LoadMaster(Fmt(QStringLiteral("select * from test_cases where test_case_id = %d"), test),
                         QStringLiteral("test_cases"), QStringLiteral("test_case_tree_id"), QStringLiteral("test_case_id"));
        store.AddLeafChildren(Fmt(QStringLiteral("select * from test_params where test_case_id = %d"), test),
                              QStringLiteral("test_params"), QStringLiteral("test_case_id"), QStringLiteral("test_param_id"));
        // The four texts in braces describe the grandchildren: a query whose %d takes each step's
        // key, the table, the value key column and the column pointing at the step. The order by
        // clauses fix the order of children and values that the checks rely on.
        store.AddChildRows(Fmt(QStringLiteral("select * from test_steps where test_case_id = %d order by step_no"), test),
                           QStringLiteral("test_steps"),
                           {QStringLiteral("select * from test_step_par_value where test_step_id = %d order by par_value_id"),
                            QStringLiteral("test_step_par_value"), QStringLiteral("par_value_id"),
                            QStringLiteral("test_step_id")},
                           QStringLiteral("test_case_id"), QStringLiteral("test_step_id"));
        (void)dm;
    }
};

// The steps of a test with their values, as "step_no name: param=value, ...".
QStringList stepLines(TDM &dm, int test)
{
    // The left outer join keeps a step without values as one line with an empty name and value;
    // rows come ordered by step number, then by value key.
    ClientDataSet ds;
    dm.LoadDataSet(ds, Fmt(QStringLiteral("select s.step_no, s.name, v.param_name, v.par_value from test_steps s "
                                          "left outer join test_step_par_value v on v.test_step_id = s.test_step_id "
                                          "where s.test_case_id = %d order by s.step_no, v.par_value_id"),
                           test));
    QStringList out;
    // Example: step "1" with value login=v1 gives "1 Шаг 1: login=v1".
    for (int r = 0; r < ds.rowCount(); ++r)
        out << QStringLiteral("%1 %2: %3=%4").arg(ds.value(r, 0).toString(), ds.value(r, 1).toString(),
                                                 ds.value(r, 2).toString(), ds.value(r, 3).toString());
    return out;
}

} // namespace

class TstStoreMasterDetail : public QObject
{
    Q_OBJECT

private slots:
    // A fixed clock makes the lu_time of a copy predictable: 2024-05-06 07:08:09 is read back in
    // copiesTreeUnderNewParent.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))); }
    // Passes a null QDateTime to undo init's fixed time after each test.
    void cleanup() { Clock::setFixed(QDateTime()); }

    void copiesTreeUnderNewParent();
    void failedInsertUndoesWholeCopy_data();
    void failedInsertUndoesWholeCopy();
    void malformedSubChildList();
};

// Copies the loaded test under toGroup, checks every new row against the source, then copies the
// same snapshot a second time.
void TstStoreMasterDetail::copiesTreeUnderNewParent()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const Source src(dm);
    // This login, not the source's 'creator', must become the user_id of the copy.
    dm.SetSqlLogin(QStringLiteral("copier"));
    // Taken after the fixture rows exist, so the differences below are only what SaveCopy added.
    const QList<int> before = counts(dm);

    TStoreMasterDetail store;
    src.load(dm, store);
    QVERIFY(store.loaded());
    // One parameter and two steps; child(2), the second step, holds its single value.
    QCOMPARE(store.childCount(), 3);
    QCOMPARE(store.child(2).childCount(), 1);

    // SaveCopy returns the key of the new test row, which the store also keeps as newKey().
    const int copy = store.SaveCopy(src.toGroup);
    QVERIFY(!dm.InTransaction());
    QVERIFY(copy != src.test);
    QCOMPARE(store.newKey(), copy);
    // Expected growth: one test, one parameter, two steps, three values, and no log_events rows.
    QCOMPARE(counts(dm), (QList<int>{before[0] + 1, before[1] + 1, before[2] + 2, before[3] + 3, before[4]}));

    const QVariantList row = dm.GetOneRecordFmt(
        QStringLiteral("select test_case_tree_id, test_no, name, description, version, user_id, lu_time "
                       "from test_cases where test_case_id = %d"),
        copy);
    QCOMPARE(row[0].toInt(), src.toGroup);
    QCOMPARE(row[1].toString(), QStringLiteral("7"));
    QCOMPARE(row[2].toString(), QStringLiteral("Вход"));
    QCOMPARE(row[3].toString(), QStringLiteral("{\\rtf1 Описание}"));
    QCOMPARE(row[4].toInt(), 3);
    QCOMPARE(row[5].toString(), QStringLiteral("copier"));
    // lu_time comes from the fixed clock, not from the source row.
    QCOMPARE(TDM::LogValue(row[6]).toString(), QStringLiteral("2024-05-06 07:08:09"));

    // Children hang from the new keys, the source keeps its own.
    QCOMPARE(stepLines(dm, copy), stepLines(dm, src.test));
    QCOMPARE(stepLines(dm, copy),
             (QStringList{QStringLiteral("1 Шаг 1: login=v1"), QStringLiteral("1 Шаг 1: password=v2"),
                          QStringLiteral("2 Шаг 2: login=v3")}));
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select param_name from test_params where test_case_id = %d"), copy).toString(),
             QStringLiteral("login"));
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from test_steps where test_case_id = %d"), src.test).toInt(), 2);
    // Each node keeps the key its row got in the copy; child(1) is step "1".
    QCOMPARE(store.child(1).newKey(),
             dm.GetOneValueFmt(QStringLiteral("select test_step_id from test_steps where test_case_id = %d and step_no = '1'"),
                               copy)
                 .toInt());

    // The snapshot survives the save: a second paste makes a second copy.
    const int second = store.SaveCopy(src.fromGroup);
    QVERIFY(second != copy);
    QCOMPARE(stepLines(dm, second), stepLines(dm, src.test));
}

// Each row installs a trigger that aborts one insert of the copy: the very first one, one after
// step "1" is already written, and the last value after everything else is in.
void TstStoreMasterDetail::failedInsertUndoesWholeCopy_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("the master") << "create trigger fail_copy before insert on test_cases "
                                   "begin select raise(abort, 'no test'); end";
    QTest::newRow("the second step") << "create trigger fail_copy before insert on test_steps when new.step_no = '2' "
                                        "begin select raise(abort, 'no step'); end";
    QTest::newRow("the last value") << "create trigger fail_copy before insert on test_step_par_value "
                                       "when new.par_value = 'v3' begin select raise(abort, 'no value'); end";
}

// Whichever insert fails, SaveCopy must throw, leave no open transaction and leave every count as
// it was, so rows written before the failure are undone as well.
void TstStoreMasterDetail::failedInsertUndoesWholeCopy()
{
    QFETCH(QString, trigger);
    TestDatabase db;
    TDM &dm = db.dm();
    const Source src(dm);
    TStoreMasterDetail store;
    src.load(dm, store);
    // The trigger is created after Source so it cannot stop the fixture's own inserts, and after
    // load, which only reads.
    SqliteNative::run(db.connection(), trigger);
    const QList<int> before = counts(dm);

    QVERIFY_THROWS_EXCEPTION(DbError, store.SaveCopy(src.toGroup));
    QVERIFY(!dm.InTransaction());
    QCOMPARE(counts(dm), before);
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from test_cases where test_case_tree_id = %d"), src.toGroup)
                 .toInt(),
             0);
}

void TstStoreMasterDetail::malformedSubChildList()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const Source src(dm);
    // Five texts where the sub-child description takes four per child.
    const QStringList five{QStringLiteral("select * from test_step_par_value where test_step_id = %d"),
                           QStringLiteral("test_step_par_value"), QStringLiteral("par_value_id"),
                           QStringLiteral("test_step_id"), QStringLiteral("extra")};
    TStoreMasterDetail store;
    // No rows: the list is never looked at.
    store.AddChildRows(QStringLiteral("select * from test_steps where 1 = 2"), QStringLiteral("test_steps"), five,
                       QStringLiteral("test_case_id"), QStringLiteral("test_step_id"));
    QCOMPARE(store.childCount(), 0);
    // With step rows to process, the same list is refused with an mErrorException whose message
    // states the four-texts rule.
    try {
        store.AddChildRows(Fmt(QStringLiteral("select * from test_steps where test_case_id = %d"), src.test),
                           QStringLiteral("test_steps"), five, QStringLiteral("test_case_id"),
                           QStringLiteral("test_step_id"));
        QFAIL("a list of five texts was accepted");
    } catch (const mErrorException &e) {
        QCOMPARE(e.message(), QStringLiteral("SubChildSQL должен содержать по 4 строки на каждого детеныша"));
    }
    // ClearNodes leaves the store with no children and not loaded, whatever the refused call had
    // added.
    store.ClearNodes();
    QCOMPARE(store.childCount(), 0);
    QVERIFY(!store.loaded());
}

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TstStoreMasterDetail)
#include "tst_store_master_detail.moc"
