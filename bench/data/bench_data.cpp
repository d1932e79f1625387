// Loading and saving client record sets against the bare driver, in one run.
#include "data/db_connection.h"
#include "data/dm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kChanged = 10000;
constexpr int kRepeats = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// From glibc's mallinfo2: `uordblks` counts bytes in allocated chunks and `hblkhd` counts bytes in
// mmapped blocks, so large allocations are counted too.
size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void fill(DbConnection &c)
{
    // Twelve columns, the count the report prints.
    c.execute(QStringLiteral(
        "create table bench_rows (row_id integer primary key autoincrement, name varchar(100), "
        "descr varchar(255), state char(4), n1 int, n2 int, amount float, created datetime, "
        "flag char(1), memo text, owner varchar(50), prio int)"));
    c.beginTransaction();
    const QString ins = QStringLiteral(
        "insert into bench_rows (name, descr, state, n1, n2, amount, created, flag, memo, owner, prio) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        // For i = 5 the row gets n1 5, n2 5, amount 6.25, created "2026-06-15 10:20:30" and flag
        // "Y".
        c.executeBound(ins, {QStringLiteral("Ошибка номер %1").arg(i), QStringLiteral("Описание ошибки %1 в модуле").arg(i % 977),
                             QStringLiteral("NEW"), i, i % 13, i * 1.25,
                             QStringLiteral("2026-0%1-1%2 10:20:30").arg(1 + i % 9).arg(i % 10),
                             (i % 2) ? QStringLiteral("Y") : QStringLiteral("N"),
                             QStringLiteral("{\\rtf1 text %1}").arg(i), QStringLiteral("tester%1").arg(i % 20), i % 5});
    }
    c.commitTransaction();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DbConnection conn(QStringLiteral("bench"));
    conn.setSettings(ConnectionSettings{QStringLiteral("sqlite"), dir.filePath(QStringLiteral("bench.sqlite")), {}});
    TDM dm(&conn);
    conn.open();
    fill(conn);

    const QString sql = QStringLiteral("select * from bench_rows order by row_id");
    std::vector<double> bare, load;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        {
            // The baseline is a forward-only query that reads every value; comparing `sink` with
            // 42 keeps those reads from being dropped as unused.
            QSqlQuery q(conn.database());
            q.setForwardOnly(true);
            q.exec(sql);
            const int n = q.record().count();
            qint64 sink = 0;
            while (q.next())
                for (int i = 0; i < n; ++i) {
                    const QVariant v = q.value(i);
                    sink += v.isNull() ? 0 : 1;
                }
            if (sink == 42)
                std::puts("");
        }
        bare.push_back(t.nsecsElapsed() / 1e6);

        // A new set on each repeat, so every load starts from empty.
        ClientDataSet ds;
        t.restart();
        dm.LoadDataSet(ds, sql);
        load.push_back(t.nsecsElapsed() / 1e6);
    }

    ClientDataSet measured;
    // Free heap is handed back before the first reading, and `measured` is still alive at the
    // second, so the difference is what the loaded rows hold.
    malloc_trim(0);
    const size_t before = heapInUse();
    dm.LoadDataSet(measured, sql);
    const size_t after = heapInUse();

    std::printf("LoadDataSet rows: %d x 12 columns\n", kRows);
    std::printf("bare forward-only QSqlQuery read: %.1f ms\n", median(bare));
    std::printf("LoadDataSet: %.1f ms\n", median(load));
    std::printf("LoadDataSet / bare ratio: %.2f (target <= 1.5)\n", median(load) / median(bare));
    std::printf("memory per loaded row: %.0f bytes\n", double(after - before) / kRows);

    // ApplyDataSet of changed rows against the same UPDATEs as one prepared statement.
    std::vector<double> prepared, apply;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        conn.beginTransaction();
        for (int i = 0; i < kChanged; ++i)
            conn.executeBound(QStringLiteral("update bench_rows set n2 = ? where row_id = ?"), {r * 100 + i, i + 1});
        conn.commitTransaction();
        prepared.push_back(t.nsecsElapsed() / 1e6);

        ClientDataSet ds;
        dm.LoadDataSet(ds, QStringLiteral("select * from bench_rows where row_id <= %1 order by row_id").arg(kChanged));
        // Column 5 is n2 (row_id, name, descr, state, n1, n2). `r * 1000 + i` differs from the
        // prepared run's `r * 100 + i`, for example 1000 against 100 at r = 1 and i = 0, so every
        // row really changes.
        for (int i = 0; i < ds.rowCount(); ++i)
            ds.setValue(i, 5, r * 1000 + i);
        t.restart();
        // Only ApplyDataSet is timed; loading the rows and editing them stay outside the
        // measurement.
        dm.ApplyDataSet(ds, QStringLiteral("select * from bench_rows"));
        apply.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("prepared UPDATE x %d in one transaction: %.1f ms\n", kChanged, median(prepared));
    std::printf("ApplyDataSet of %d changed rows: %.1f ms\n", kChanged, median(apply));
    std::printf("ApplyDataSet / prepared ratio: %.2f (target <= 2)\n", median(apply) / median(prepared));
    return 0;
}
