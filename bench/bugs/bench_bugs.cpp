// The bug list on generated data (100,000 bugs, 600,000 events, 200 folders):
// BuildBugList until the rows are in the grid's model against the same SELECT run
// alone on SQLite, moving to the next row (history text and status commands), and the
// list with criteria on every page of the bug filter, key words over all event texts.
#include "test_database.h"

#include "bugs/bug_filter.h"
#include "bugs/bug_folder_view.h"
#include "bugs/bug_list_statement.h"
#include "bugs/bug_list_window.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "widgets/data_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kBugs = 100000;
constexpr int kEventsPerBug = 6;
constexpr int kFolders = 200; // one project and its categories
constexpr int kUsers = 12;
constexpr int kRepeats = 5;
constexpr int kMoves = 300;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Event e > 0 of bug b takes `kStatuses[(b + e) % 7]`; for example b = 0 and e = 1 give "Передан".
const char *const kStatuses[] = {"Создан", "Передан", "Установлен", "Закрыт", "Снят", "Отменим?", "Дубль"};

int generate(DbConnection &c)
{
    c.beginTransaction();
    for (int u = 0; u < kUsers; ++u)
        c.executeBound(QStringLiteral("insert into users (login, name, user_type) values (?, ?, ?)"),
                       {QStringLiteral("user%1").arg(u), QStringLiteral("Сотрудник %1").arg(u),
                        u % 2 ? QStringLiteral("T") : QStringLiteral("D")});
    // Assumes the twelve users got consecutive ids ending at the last one inserted, so `firstUser
    // + k` is the k-th of them.
    const int firstUser = c.lastIdentity().toInt() - kUsers + 1;
    c.executeBound(QStringLiteral("insert into bug_severities (caption, status) values (?, 'A')"), {QStringLiteral("Среднее")});
    const int severity = c.lastIdentity().toInt();
    c.executeBound(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) values (0, ?, 'A', 'Y')"),
                   {QStringLiteral("Большой проект")});
    const int project = c.lastIdentity().toInt();
    QList<int> folders{project};
    for (int i = 1; i < kFolders; ++i) {
        // Categories, some of them with sub-categories.
        const int parent = i < 100 ? project : folders[1 + (i % 99)];
        c.executeBound(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) values (?, ?, 'A', 'Y')"),
                       {parent, QStringLiteral("Категория %1").arg(i)});
        folders << c.lastIdentity().toInt();
    }
    const QString bugSql = QStringLiteral(
        "insert into bugs (caption, version, bug_type, folder_id, severity_id, developer_id, tester_id, priority_dev, "
        "priority_test, change_date, external_id) values (?, ?, 'T', ?, ?, ?, ?, 'Высокий', 'Средний', '2026-01-01 10:00:00', ?)");
    const QString eventSql = QStringLiteral(
        "insert into bug_events (bug_id, user_id, status, date_event, is_current, description) values (?, ?, ?, ?, ?, ?)");
    for (int b = 0; b < kBugs; ++b) {
        // Bug b goes to `folders[b % 200]`, gets developer `firstUser + b % 12`, tester `firstUser
        // + (b + 5) % 12` and version "1.(b % 40)". The external id is zero-padded to 8 digits: b
        // = 42 gives "WKP00000042".
        c.executeBound(bugSql, {QStringLiteral("Ошибка номер %1 в модуле %2").arg(b).arg(b % 311), QStringLiteral("1.%1").arg(b % 40),
                                folders[b % kFolders], severity, firstUser + b % kUsers, firstUser + (b + 5) % kUsers,
                                QStringLiteral("WKP%1").arg(b, 8, 10, QLatin1Char('0'))});
        const int bug = c.lastIdentity().toInt();
        for (int e = 0; e < kEventsPerBug; ++e) {
            const QString status = e == 0 ? QStringLiteral("Создан") : QString::fromUtf8(kStatuses[(b + e) % 7]);
            // Month 1 + e and day 10 + b % 18 always form a valid date in January to June; for
            // example b = 20 and e = 2 give "2026-03-12 12:00:00".
            c.executeBound(eventSql, {bug, firstUser + (b + e) % kUsers, status,
                                      QStringLiteral("2026-0%1-%2 1%3:00:00").arg(1 + e).arg(10 + b % 18).arg(e),
                                      e == kEventsPerBug - 1 ? QStringLiteral("Y") : QStringLiteral("N"),
                                      QStringLiteral("Комментарий %1 к событию %2\r\nвторая строка").arg(b).arg(e)});
        }
    }
    c.commitTransaction();
    return project;
}

// The SELECT of the batch run alone on SQLite, every column of every row read.
double bareSelect(DbConnection &c, const QString &sqliteSelect, int *rows)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    const QByteArray utf8 = sqliteSelect.toUtf8();
    // Prepared directly on the SQLite handle, bypassing the connection layer; a prepare failure
    // returns -1 ms.
    if (sqlite3_prepare_v2(c.sqliteHandle(), utf8.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(c.sqliteHandle()));
        return -1;
    }
    int n = 0;
    qint64 sink = 0;
    // Each column is fetched by its type, and integers, text lengths and first bytes are added to
    // `sink`, so every value is actually read.
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int cols = sqlite3_column_count(st);
        for (int i = 0; i < cols; ++i)
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(st, i); break;
            case SQLITE_TEXT: sink += sqlite3_column_bytes(st, i); sink += sqlite3_column_text(st, i)[0]; break;
            default: break;
            }
        ++n;
    }
    sqlite3_finalize(st);
    *rows = n + int(sink % 1 == 7);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    QElapsedTimer gen;
    gen.start();
    const int project = generate(db.connection());
    std::printf("generated %d bugs, %d events, %d folders in %.1f s\n", kBugs, kBugs * kEventsPerBug, kFolders,
                gen.elapsed() / 1000.0);
    // The project is stored as the active node before the window is built; the check after
    // ShowBugList requires all kBugs rows, which means the whole folder tree.
    db.dm().WriteActiveNode(QString::number(project));

    QTemporaryDir dir;
    TfrmMain w(db.dm());
    // The grid's layout file goes into the temporary directory, which is removed on exit.
    w.grid()->setLayoutFileName(dir.filePath(QStringLiteral("bench.grd")));
    w.resize(1200, 800);
    w.ShowBugList(0, 0);
    QApplication::processEvents();
    if (w.grid()->dataModel()->rowCount() != kBugs) {
        std::fprintf(stderr, "the list holds %d rows, expected %d\n", w.grid()->dataModel()->rowCount(), kBugs);
        return 1;
    }

    // The SELECT of the batch as the translator makes it for SQLite, without "into".
    BugListStatement::Options o;
    o.userId = db.dm().CurrentUserId();
    o.folderIds = BugListStatement::FolderIds(db.dm(), project, false);
    // The SELECT is written out by hand to match the batch; `nativeStatements` translates it, and
    // its last statement is taken as the query.
    QString select = QStringLiteral("select bl.*,   dbo.sp_has_unread_notes(bl.bug_id,  %1) as has_unread_notes,   "
                                    "sv.caption severity  from q_bugs_list bl    left outer join bug_severities sv on "
                                    "bl.severity_id = sv.severity_id  where bl.folder_id in (%2) ")
                         .arg(o.userId)
                         .arg(o.folderIds);
    const QStringList native = db.connection().nativeStatements(select);
    const QString bare = native.last();

    std::vector<double> build, base;
    int bareRows = 0;
    for (int r = 0; r < kRepeats; ++r) {
        // The bare read runs in the same repeat as the build, and both row counts must equal kBugs
        // before the times are compared.
        base.push_back(bareSelect(db.connection(), bare, &bareRows));
        QElapsedTimer t;
        t.start();
        w.BuildBugList(QString());
        const int shown = w.grid()->dataModel()->rowCount();
        build.push_back(t.nsecsElapsed() / 1e6);
        if (shown != kBugs || bareRows != kBugs) {
            std::fprintf(stderr, "rows: list %d, bare %d\n", shown, bareRows);
            return 1;
        }
    }
    // Where the time goes: the batch loaded into a record set without the grid, and
    // each SQLite statement of the batch stepped through on its own.
    std::vector<double> loadOnly;
    for (int r = 0; r < kRepeats; ++r) {
        // Times OpenQuerySQL on the batch the last BuildBugList produced, so the grid's share can
        // be told apart.
        TVXTADOQuery q;
        QElapsedTimer t;
        t.start();
        db.dm().OpenQuerySQL(q, w.lastStatement());
        loadOnly.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("bug_list_batch_into_record_set_ms: %.1f\n", median(loadOnly));
    // For a statement that returns no rows, sqlite3_step does not give SQLITE_ROW, so the report
    // shows 0 rows and only its execution time.
    for (const QString &stmt : db.connection().nativeStatements(w.lastStatement())) {
        int rows = 0;
        const double ms = bareSelect(db.connection(), stmt, &rows);
        std::printf("  native step %.1f ms, %d rows: %s\n", ms, rows, qPrintable(stmt.left(160).simplified()));
    }
    const double mb = median(build), ms = median(base);
    std::printf("bug_list_build_ms: %.1f (median of %d, %d rows into the grid's model)\n", mb, kRepeats, kBugs);
    std::printf("bug_list_bare_select_ms: %.1f (the same SELECT alone on SQLite)\n", ms);
    // The 2.00 target is only printed and does not affect the exit code.
    std::printf("bug_list_build_ratio: %.2f (target <= 2.00)\n", mb / ms);

    std::vector<double> moves;
    // A current row of -1 means no row is current, so the moves then start from row 0.
    const int start = w.grid()->currentRow() < 0 ? 0 : w.grid()->currentRow();
    for (int i = 1; i <= kMoves; ++i) {
        QElapsedTimer t;
        t.start();
        w.grid()->setCurrentRow(start + i);
        moves.push_back(t.nsecsElapsed() / 1e6);
    }
    // An empty history pane after the moves means row changes never reached the bug details, so
    // the timings would be meaningless.
    if (w.historyPane()->toPlainText().isEmpty()) {
        std::fprintf(stderr, "the history pane stayed empty\n");
        return 1;
    }
    // Sorted once here for the 90th percentile, index 270 of 300; `median` sorts its own copy.
    std::sort(moves.begin(), moves.end());
    std::printf("bug_list_next_row_ms: median %.2f, p90 %.2f (of %d moves; target median < 30)\n", median(moves),
                moves[moves.size() * 9 / 10], kMoves);

    // Every page of the filter holds something, so the condition has every kind of
    // part: lists, the three periods, the two event subqueries and key words that
    // have to be looked for in the 600,000 event descriptions (and the captions).
    BugFilter bf;
    bf.FillFilterLists(db.dm());
    // Each checkText result is ANDed in, so one value missing from the lists stops the run before
    // any timing.
    bool found = true;
    for (const char *s : {"Передан", "Установлен", "Закрыт", "Дубль"})
        found &= bf.statuses.checkText(QString::fromUtf8(s));
    // Users 1, 3, 5 and 7 are the odd ones, which were inserted with type "T".
    for (int u : {1, 3, 5, 7})
        found &= bf.testers.checkText(QStringLiteral("Сотрудник %1").arg(u));
    found &= bf.priorities.checkText(QStringLiteral("Средний"));
    found &= bf.severities.checkText(QStringLiteral("Среднее"));
    bf.SetPeriod(0, BugFilter::Range);
    // Events are dated from January to June, days 10 to 27, so these ranges each catch part of the
    // generated events.
    bf.periods[0].from = QDate(2026, 6, 12);
    bf.periods[0].to = QDate(2026, 6, 25);
    for (int u = 0; u < 8; ++u)
        found &= bf.enterPersons.checkText(QStringLiteral("Сотрудник %1").arg(u));
    bf.SetPeriod(1, BugFilter::Range);
    bf.periods[1].from = QDate(2026, 1, 1);
    bf.periods[1].to = QDate(2026, 1, 31);
    for (int u : {2, 4, 6, 8, 10})
        found &= bf.changedPersons.checkText(QStringLiteral("Сотрудник %1").arg(u));
    found &= bf.passedStatuses.checkText(QStringLiteral("Установлен"));
    found &= bf.passedStatuses.checkText(QStringLiteral("Закрыт"));
    bf.SetPeriod(2, BugFilter::Range);
    bf.periods[2].from = QDate(2026, 2, 1);
    bf.periods[2].to = QDate(2026, 6, 30);
    bf.keywordChoice = 1;
    bf.keywords = QStringLiteral("Комментарий 7\r\nномер 12");
    // All four pages must report criteria, so the condition has every kind of part.
    for (int page = 0; page < 4; ++page)
        found &= bf.PageHasCriteria(page);
    if (!found) {
        std::fprintf(stderr, "the filter lists lack a generated value\n");
        return 1;
    }
    const QString condition = bf.GetFilterCondition(db.dm());
    std::vector<double> filtered;
    int filteredRows = 0;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        w.BuildBugList(condition);
        filteredRows = w.grid()->dataModel()->rowCount();
        filtered.push_back(t.nsecsElapsed() / 1e6);
    }
    // No row, or every row, would mean the criteria never reached the statement.
    if (filteredRows <= 0 || filteredRows >= kBugs) {
        std::fprintf(stderr, "the filtered list holds %d rows\n", filteredRows);
        return 1;
    }
    const double mf = median(filtered);
    // The 2000 ms target is printed but, unlike the row check, does not change the exit code.
    std::printf("bug_list_filtered_build_ms: %.1f (median of %d, %d rows; target < 2000: %s)\n", mf, kRepeats,
                filteredRows, mf < 2000 ? "met" : "MISSED");
    w.close();
    return 0;
}
