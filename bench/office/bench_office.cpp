// The spreadsheet report and the status import on generated data: a report of
// 10,000 bugs with their whole history (60,000 events) against reading the same
// histories alone, its peak memory; an import of 10,000 QNT rows against the same
// statements sent alone.
#include "test_database.h"

#include "bugs/bug_workflow.h"
#include "data/client_data_set.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "office/bug_report.h"
#include "office/bug_status_import.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kBugs = 10000;
// kBugs × kEventsPerBug gives 60,000 history events.
constexpr int kEventsPerBug = 6;

// Only the events between the first and the last take these statuses.
const char *const kStatuses[] = {"Передан", "Установлен", "Закрыт", "Снят", "Отменим?"};

// Dividing ru_maxrss by 1024 treats it as kilobytes, the unit Linux reports. The value is the
// process peak so far, not the report's share alone.
long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Uses one transaction and bound parameters for every bug and its six events. The date's month is
// 1 + e and its day is 10 + b % 9: bug 12, event 3 gives month 04, day 13.
void generate(DbConnection &c, int folder, int user)
{
    c.beginTransaction();
    const QString bugSql = QStringLiteral("insert into bugs (caption, version, folder_id, tester_id, developer_id) "
                                          "values (?, '1.0', ?, ?, ?)");
    const QString eventSql = QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, "
                                            "description) values (?, ?, ?, ?, ?, ?)");
    for (int b = 0; b < kBugs; ++b) {
        c.executeBound(bugSql, {QStringLiteral("Ошибка номер %1: окно не закрывается после сохранения документа").arg(b),
                                folder, user, user});
        const int bug = c.lastIdentity().toInt();
        for (int e = 0; e < kEventsPerBug; ++e) {
            // The last event leaves every bug in "Создан", so the import may move it on.
            const QString status = e == 0 || e == kEventsPerBug - 1 ? QStringLiteral("Создан")
                                                                     : QString::fromUtf8(kStatuses[(b + e) % 5]);
            // Only the last event is current, so each bug has exactly one current event.
            c.executeBound(eventSql, {bug, user, status, QStringLiteral("2026-0%1-1%2 10:00:00").arg(1 + e).arg(b % 9),
                                      e == kEventsPerBug - 1 ? QStringLiteral("Y") : QStringLiteral("N"),
                                      QStringLiteral("Комментарий %1 к событию %2\r\nвторая строка описания").arg(b).arg(e)});
        }
    }
    c.commitTransaction();
}

// Counts the lines the import writes and leaves the progress and close-wait calls empty, so the
// import runs without waiting for a person.
struct QuietSink : MessageListSink
{
    int lines = 0;
    void addLine(const QString &, int) override { ++lines; }
    void waitForClose() override {}
    void showProgress(int, const QString &) override {}
    void hideProgress() override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    TDM &dm = db.dm();
    dm.RunSQL(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) values (0, 'Проект', 'A', 'Y')"));
    const int folder = dm.LastIdentity();
    QElapsedTimer t;
    t.start();
    generate(db.connection(), folder, dm.CurrentUserId());
    std::printf("generated %d bugs, %d events in %.1f s\n", kBugs, kBugs * kEventsPerBug, t.elapsed() / 1000.0);

    ClientDataSet list;
    dm.LoadDataSet(list, QStringLiteral("select * from q_bugs_list order by bug_id"));
    // Every row of the list is selected, so both the report and the import cover all bugs.
    QList<int> rows;
    for (int r = 0; r < list.rowCount(); ++r)
        rows << r;

    // Baseline: every bug's history read, nothing written.
    t.restart();
    ClientDataSet events;
    qint64 seen = 0;
    for (int r : rows) {
        // One dataset is reused for every bug, and seen adds up the history rows read.
        BugWorkflow::OpenBugHistory(dm, events, list.value(r, QStringLiteral("bug_id")).toInt(), true);
        seen += events.rowCount();
    }
    const double historiesOnly = t.elapsed() / 1000.0;

    QTemporaryDir dir;
    BugReport::Options o;
    o.columns = {{QStringLiteral("bug_id"), QStringLiteral("bug_id"), 60, true},
                 {QStringLiteral("Название"), QStringLiteral("caption"), 260, true},
                 {QStringLiteral("Статус"), QStringLiteral("status"), 100, true},
                 {QStringLiteral("Время"), QStringLiteral("date_event"), 120, true},
                 {QStringLiteral("Описание"), QStringLiteral("description"), 200, true},
                 {QStringLiteral("Описание English"), QStringLiteral("description_eng"), 150, true}};
    o.project = QStringLiteral("Проект");
    const QString path = dir.filePath(QStringLiteral("report.xlsx"));
    BugReport report(dm);
    QString error;
    t.restart();
    // Build returns false and fills error when the file is not written, and the benchmark then
    // exits with 1.
    const bool written = report.Build(list, rows, o, path, &error);
    const double reportTime = t.elapsed() / 1000.0;
    if (!written) {
        std::fprintf(stderr, "report failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("report of %d bugs with %lld events: %.2f s (target < 10 s), the histories read one bug at a time %.2f s, ratio %.2f; "
                "file %.1f MB; peak memory of the process %ld MB (target < 500 MB)\n",
                kBugs, seen, reportTime, historiesOnly, reportTime / historiesOnly,
                QFileInfo(path).size() / 1048576.0, peakRssMb());

    // The same report without the histories: the sheet alone.
    o.printHistory = false;
    t.restart();
    if (!report.Build(list, rows, o, dir.filePath(QStringLiteral("plain.xlsx")), &error))
        return 1;
    std::printf("the same report without histories: %.2f s\n", t.elapsed() / 1000.0);

    // The import: every bug moved from "Создан" to "Передан" by QNT.
    QByteArray csv("Bug_ID;Статус ВХТ;Название;Статус QNT;Комментарий\r\n");
    for (int r : rows)
        csv += QStringLiteral("%1;Создан;;Передан;Проверено QNT, строка %2\r\n")
                   .arg(list.value(r, QStringLiteral("bug_id")).toInt())
                   .arg(r)
                   .toUtf8();
    const QString csvPath = dir.filePath(QStringLiteral("qnt.csv"));
    QFile f(csvPath);
    // A short write counts as failure, just like a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size())
        return 1;
    f.close();
    QuietSink sink;
    // The sink is attached only for the import and detached right after it.
    db.du().setMessageSink(&sink);
    BugStatusImport import(dm, db.du());
    t.restart();
    import.ImportBugStatuses(csvPath, true);
    const double importTime = t.elapsed() / 1000.0;
    db.du().setMessageSink(nullptr);
    // Any row not imported makes the benchmark exit with 1 before the baseline runs.
    if (import.importedRows() != kBugs) {
        std::fprintf(stderr, "imported %d rows of %d\n", import.importedRows(), kBugs);
        return 1;
    }

    // Baseline: the lookups and the two statements of each row sent alone, one
    // transaction per row as the import does.
    t.restart();
    QVariant v;
    for (int r : rows) {
        const int bug = list.value(r, QStringLiteral("bug_id")).toInt();
        dm.TryGetOneValueFmt(v, QStringLiteral("select status from q_bugs_list where bug_id = %d "), bug);
        // The same constant query is sent on every row, just as the import repeats it.
        dm.TryGetOneValueFmt(v, QStringLiteral("select status from bug_statuses where upper(status) = 'ЗАКРЫТ' "));
        dm.BeginTransaction();
        dm.RunSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), bug);
        dm.RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, description, "
                                    "description_eng) values (%d, %d, 'Закрыт', GetDate(), 'Y', 'x', 'x')"),
                     bug, dm.CurrentUserId());
        dm.CommitTransaction();
    }
    const double statementsOnly = t.elapsed() / 1000.0;
    std::printf("import of %d QNT rows: %.2f s (target < 10 s), the statements alone %.2f s, ratio %.2f\n", kBugs,
                importTime, statementsOnly, importTime / statementsOnly);
    return 0;
}
