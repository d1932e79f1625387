// Bug statistics on generated data (100,000 bugs, 600,000 events over three years):
// the weekly report for all dates with the events read once, against the four
// statements per row timed on a few rows and scaled to the whole report. Then the
// memory a 50 MB stored attachment costs while it is added.
#include "test_database.h"

#include "bugs/attachments_list.h"
#include "bugs/bug_statistics.h"
#include "data/clock.h"
#include "data/db_connection.h"
#include "data/dm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kBugs = 100000;
constexpr int kEventsPerBug = 6;
constexpr int kFolders = 60;
constexpr int kDays = 3 * 365;
constexpr int kStatementRows = 4;

const char *const kStatuses[] = {"Передан", "Принят", "Установлен", "Закрыт", "Снят", "Отложен", "Дубль"};

int generate(DbConnection &c)
{
    c.beginTransaction();
    c.executeBound(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) values (0, ?, 'A', 'Y')"),
                   {QStringLiteral("Проект")});
    const int project = c.lastIdentity().toInt();
    QList<int> folders{project};
    for (int i = 1; i < kFolders; ++i) {
        const int parent = i < 30 ? project : folders[1 + i % 29];
        c.executeBound(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) values (?, ?, 'A', 'Y')"),
                       {parent, QStringLiteral("Категория %1").arg(i)});
        folders << c.lastIdentity().toInt();
    }
    const QString bugSql = QStringLiteral(
        "insert into bugs (caption, version, bug_type, folder_id, severity_id, priority_dev, priority_test, test_step_id) "
        "values (?, '1.0', 'T', ?, ?, 'Высокий', 'Средний', ?)");
    const QString eventSql = QStringLiteral(
        "insert into bug_events (bug_id, user_id, status, date_event, is_current) values (?, 1, ?, ?, ?)");
    const QDateTime start(QDate(2023, 12, 1), QTime(9, 0));
    for (int b = 0; b < kBugs; ++b) {
        c.executeBound(bugSql, {QStringLiteral("Ошибка %1").arg(b), folders[b % kFolders], 1 + b % 5,
                                b % 3 == 0 ? QVariant(100 + b % 50) : QVariant()});
        const int bug = c.lastIdentity().toInt();
        QDateTime when = start.addSecs(qint64(b) * kDays * 86400 / kBugs);
        for (int e = 0; e < kEventsPerBug; ++e) {
            const QString status = e == 0 ? QStringLiteral("Создан") : QString::fromUtf8(kStatuses[(b + e) % 7]);
            c.executeBound(eventSql, {bug, status, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                      e == kEventsPerBug - 1 ? QStringLiteral("Y") : QStringLiteral("N")});
            when = when.addSecs(3600 * (5 + (b * 7 + e * 13) % 200));
        }
    }
    c.commitTransaction();
    return project;
}

long rssKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    QElapsedTimer t;
    t.start();
    const int project = generate(db.connection());
    std::printf("generated %d bugs, %d events over three years in %.1f s\n", kBugs, kBugs * kEventsPerBug,
                t.elapsed() / 1000.0);
    Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(12, 0)));

    BugStatistics events(db.dm());
    events.setFolder(project);
    events.setRoute(BugStatistics::Route::Events);
    events.options.onlyFolder = true;
    events.options.onlyTestPlan = false;
    t.restart();
    events.ComputeStatistics();
    const double eventsMs = t.nsecsElapsed() / 1e6;
    const int rows = events.result().rowCount();
    std::printf("weekly, all dates, events read once:   %d rows in %8.0f ms\n", rows, eventsMs);

    // The statements per row on the last few weeks (the costliest: every event lies before them).
    BugStatistics statements(db.dm());
    statements.setFolder(project);
    statements.setRoute(BugStatistics::Route::Statements);
    statements.options.allDates = false;
    statements.options.first = QDate(2026, 11, 16);
    statements.options.last = QDate(2026, 11, 16).addDays(7 * kStatementRows - 1);
    t.restart();
    statements.ComputeStatistics();
    const double perRow = t.nsecsElapsed() / 1e6 / statements.result().rowCount();
    std::printf("four statements per row:               %d rows in %8.0f ms, %.0f ms a row, about %.0f s for the report\n",
                statements.result().rowCount(), perRow * statements.result().rowCount(), perRow, perRow * rows / 1000);
    std::printf("ratio statements / events for the report: %.1f\n", perRow * rows / eventsMs);
    // The same weeks must give the same numbers (the first row's open and closed
    // counts start at the range here and at 2000 there, so they are left out).
    int differences = 0;
    for (int r = 1; r < statements.result().rowCount(); ++r) {
        const int er = rows - statements.result().rowCount() + r;
        for (int c = 0; c < statements.result().columnCount(); ++c)
            if (statements.result().value(r, c).toString() != events.result().value(er, c).toString())
                ++differences;
    }
    std::printf("cells differing between the two ways: %d\n", differences);

    // A 50 MB stored attachment: the peak resident memory while it is added.
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1024 * 1024, 'x');
        for (int i = 0; i < 50; ++i) {
            chunk[i] = char(i);
            f.write(chunk);
        }
    }
    const long before = rssKb("VmRSS:");
    // The peak so far belongs to the statistics; only growth above the current use counts.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    AttachmentList list(db.dm());
    list.setOwner(QLatin1Char('B'), 1);
    t.restart();
    list.AddAttachment(big, false);
    const long peak = rssKb("VmHWM:");
    std::printf("50 MB attachment stored in %.0f ms; resident memory grew by at most %.1f MB (%.2f × the file)\n",
                t.nsecsElapsed() / 1e6, (peak - before) / 1024.0, (peak - before) / 1024.0 / 50.0);
    return differences == 0 && rows > 150 ? 0 : 1;
}
