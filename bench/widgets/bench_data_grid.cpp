// The data grid over a large record set: loading, reloading, typing into the filter
// row and exporting, against a plain pass over the same rows measured in the same run.
#include "data/client_data_set.h"
#include "widgets/data_grid.h"
#include "widgets/data_grid_header.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 100000;
// With five repeats, median() takes the third fastest value.
constexpr int kRepeats = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// The names and kinds arrays run in parallel, and the loop bound of 13 must match their length.
void fill(ClientDataSet &ds)
{
    const char *names[] = {"bug_id", "version", "caption", "status", "date_event", "priority_dev",
                           "priority_test", "tester_name", "Developer_name", "user_name", "external_id",
                           "severity", "amount"};
    const DataColumn::Kind kinds[] = {DataColumn::Integer, DataColumn::Text, DataColumn::Text, DataColumn::Text,
                                      DataColumn::DateTime, DataColumn::Integer, DataColumn::Integer,
                                      DataColumn::Text, DataColumn::Text, DataColumn::Text, DataColumn::Text,
                                      DataColumn::Text, DataColumn::Float};
    QList<DataColumn> cols;
    for (int i = 0; i < 13; ++i) {
        DataColumn c;
        c.name = QString::fromLatin1(names[i]);
        c.kind = kinds[i];
        cols << c;
    }
    ds.setColumns(cols);
    // Room for all 100,000 rows is reserved before appending.
    ds.reserveRows(kRows);
    const QStringList statuses{QStringLiteral("Создан"), QStringLiteral("Передан"), QStringLiteral("Исправлен"),
                               QStringLiteral("Закрыт"), QStringLiteral("Снят")};
    const QStringList people{QStringLiteral("Иванов"), QStringLiteral("Петрова"), QStringLiteral("Сидоров"),
                             QStringLiteral("Кузнецова"), QStringLiteral("Smith")};
    // Dates as the data layer reads them: with a fixed offset, not the local zone.
    const QDateTime base(QDate(2024, 1, 1), QTime(9, 0), Qt::OffsetFromUTC, 3 * 3600);
    // Each row is built from its index. For example, row 14 has bug_id 15, version 1.14 and
    // external_id WKP00000014, because only every seventh row gets an id and the rest are null.
    // Dates step by 317 s, so the last row is 99,999 × 317 ≈ 31.7 million s, a little over a year
    // after the base date.
    for (int i = 0; i < kRows; ++i) {
        ds.appendLoadedRow({i + 1, QStringLiteral("1.%1").arg(i % 40),
                            QStringLiteral("Ошибка %1: не открывается окно отчёта %2").arg(i).arg(i % 977),
                            statuses[i % 5], base.addSecs(qint64(i) * 317), i % 4, i % 3, people[i % 5],
                            people[(i + 2) % 5], people[(i + 3) % 5],
                            i % 7 ? QVariant() : QVariant(QStringLiteral("WKP%1").arg(i, 8, 10, QLatin1Char('0'))),
                            i % 2 ? QStringLiteral("Высокое") : QStringLiteral("Низкое"), i * 0.25});
    }
}

// What any view pays at least: reading every cell of one column once as text.
double baselineScan(const ClientDataSet &ds, int column, const QString &needle)
{
    QElapsedTimer t;
    t.start();
    int hits = 0;
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, column).toString().contains(needle, Qt::CaseInsensitive))
            ++hits;
    const double e = ms(t);
    std::printf("    (baseline matches: %d)\n", hits);
    return e;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QElapsedTimer t;

    ClientDataSet ds;
    t.start();
    fill(ds);
    std::printf("rows: %d, columns: %d; filling the set: %.1f ms\n", ds.rowCount(), ds.columnCount(), ms(t));

    TDataGrid grid;
    grid.resize(1200, 700);
    // The key column is what reload() uses below to find the current row again.
    grid.setKeyColumn(QStringLiteral("bug_id"));
    grid.show();
    app.processEvents();

    std::vector<double> load;
    for (int i = 0; i < kRepeats; ++i) {
        t.restart();
        // Clearing the set first makes each repeat load from no set instead of setting the same
        // pointer again.
        grid.setDataSet(nullptr);
        grid.setDataSet(&ds);
        app.processEvents(); // the first paint belongs to loading
        load.push_back(ms(t));
    }
    std::printf("setDataSet + first paint: median %.1f ms (%d runs)\n", median(load), kRepeats);

    std::vector<double> reload;
    // Row 50,000 holds bug_id 50,001, and the printout after the reloads shows which bug_id is
    // current.
    grid.setCurrentRow(kRows / 2);
    for (int i = 0; i < kRepeats; ++i) {
        t.restart();
        grid.reload();
        app.processEvents();
        reload.push_back(ms(t));
    }
    std::printf("reload keeping the row by key: median %.1f ms, current bug_id %d\n", median(reload),
                ds.value(grid.currentRow(), 0).toInt());

    const int caption = ds.indexOf(QStringLiteral("caption"));
    // The editor of the caption column in the filter row. Setting its text is what drives
    // filtering, and processEvents() lets the result show before the time is read.
    QLineEdit *captionFilter = grid.header()->filterEditor(caption);
    const double base = baselineScan(ds, caption, QStringLiteral("отчёта 97"));
    std::printf("baseline: one case-insensitive pass over the caption column: %.1f ms\n", base);

    // Typing "отчёта 97" key by key: every key filters all rows again.
    const QString typed = QStringLiteral("отчёта 97");
    std::vector<double> keys;
    // The text has nine characters, so nine prefixes are timed: first "о", last the whole text.
    for (int i = 1; i <= typed.size(); ++i) {
        t.restart();
        captionFilter->setText(typed.left(i));
        app.processEvents();
        keys.push_back(ms(t));
    }
    std::printf("filter row, typing %lld keys into \"caption\": median %.1f ms, worst %.1f ms per key, %d rows left\n",
                qlonglong(typed.size()), median(keys), *std::max_element(keys.begin(), keys.end()),
                grid.shownRowCount());

    t.restart();
    // Clearing the filter brings back all 100,000 rows.
    captionFilter->clear();
    app.processEvents();
    std::printf("clearing it: %.1f ms, %d rows\n", ms(t), grid.shownRowCount());

    QLineEdit *dateFilter = grid.header()->filterEditor(ds.indexOf(QStringLiteral("date_event")));
    std::vector<double> dates;
    for (int i = 0; i < kRepeats; ++i) {
        t.restart();
        // Alternates a month-and-year text and a full date, so both forms are timed against the
        // per-row formatted dates.
        dateFilter->setText(i % 2 ? QStringLiteral("03.2024") : QStringLiteral("15.03.2024"));
        app.processEvents();
        dates.push_back(ms(t));
    }
    std::printf("filter row on a date column (dates formatted per row): median %.1f ms, %d rows\n", median(dates),
                grid.shownRowCount());
    dateFilter->clear();
    app.processEvents();

    // The temporary directory and the exported file in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    t.restart();
    QString error;
    const bool ok = grid.exportToFile(dir.filePath(QStringLiteral("grid.xlsx")), &error);
    std::printf("export of %d rows x %lld columns to .xlsx: %.1f ms%s\n", grid.shownRowCount(),
                qlonglong(grid.visibleColumns().size()), ms(t), ok ? "" : " FAILED");
    // The exit code shows only whether the export succeeded; the timings do not affect it.
    return ok ? 0 : 1;
}
