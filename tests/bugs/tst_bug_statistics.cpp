// Bug counts per period on a real database: the walk over the periods, the counts
// of one row, the folder and test-plan conditions, the messages, and the in-memory
// count of the embedded database against the four statements per row.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_statistics.h"
#include "bugs/statistics_form.h"
#include "widgets/data_grid.h"
#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Route = BugStatistics::Route;

QString day(int y, int m, int d, const QString &time = QStringLiteral("12:00:00"))
{
    // A "yyyy-MM-dd hh:mm:ss" string, at noon unless a time is given.
    return QDate(y, m, d).toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

// The value of a column in a result row; -1 stands for empty.
int cell(const BugStatistics &s, int row, const QString &column)
{
    // The column is looked up by name. A null becomes -1 so an empty cell stays distinct from a
    // count of 0.
    const QVariant v = s.result().value(row, column);
    return v.isNull() ? -1 : v.toInt();
}

int statusCell(const BugStatistics &s, int row, const QString &status)
{
    // The position in statuses() picks the column, so the third status reads "Fld2". -2 means the
    // caption is not in the list, so a misspelt status cannot pass as an empty cell.
    const int i = s.statuses().indexOf(status);
    return i < 0 ? -2 : cell(s, row, QStringLiteral("Fld%1").arg(i));
}

int severityCell(const BugStatistics &s, int row, const QString &caption)
{
    // Same scheme for severities, whose columns are named "Priorit" plus the position in
    // severities().
    const int i = s.severities().indexOf(caption);
    return i < 0 ? -2 : cell(s, row, QStringLiteral("Priorit%1").arg(i));
}

QStringList dates(const BugStatistics &s)
{
    QStringList list;
    for (int r = 0; r < s.result().rowCount(); ++r)
        list << s.result().value(r, QStringLiteral("wDate")).toDate().toString(Qt::ISODate);
    return list;
}

} // namespace

class TstBugStatistics : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function so a time fixed by one test does not carry into the next.
    void cleanup() { Clock::setFixed({}); }
    void periods_data();
    void periods();
    void countsOfOneRow_data();
    void countsOfOneRow();
    void folderAndTestPlanConditions_data();
    void folderAndTestPlanConditions();
    void messages_data();
    void messages();
    void unknownStatusKeepsTheRowsBefore_data();
    void unknownStatusKeepsTheRowsBefore();
    void routesGiveTheSameNumbers_data();
    void routesGiveTheSameNumbers();
    void windowGridChartAndMessages();
};

void TstBugStatistics::periods_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("allDates");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<bool>("onlyCurrent");
    QTest::addColumn<QDate>("firstEvent");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("expected"); // "from..to" of each row, to exclusive

    // Today is passed to Periods directly, so the walk does not depend on the clock.
    const QDate today(2026, 5, 6);
    // 2007-03-07 is a Wednesday, so the first row runs to the next Monday, 03-12. The last row
    // ends at 03-21, the day after last, because ends are exclusive.
    QTest::newRow("weeks of a range end on Sundays and at the clamped end")
        << int(BugStatistics::Weeks) << false << QDate(2007, 3, 7) << QDate(2007, 3, 20) << false << QDate() << today
        << QStringList{"2007-03-07..2007-03-12", "2007-03-12..2007-03-19", "2007-03-19..2007-03-21"};
    // With today 2026-05-06, a last date of 2030 is cut to tomorrow, 05-07. The second row
    // therefore runs 05-04 to 05-07, shorter than a week.
    QTest::newRow("the end never passes tomorrow")
        << int(BugStatistics::Weeks) << false << QDate(2026, 4, 29) << QDate(2030, 1, 1) << false << QDate() << today
        << QStringList{"2026-04-29..2026-05-04", "2026-05-04..2026-05-07"};
    // The first event, 2026-04-26, is a Sunday in the week starting 04-20. The first row spans
    // 2000-01-01 up to 04-27, and weekly rows follow.
    QTest::newRow("all dates start on the Monday and count the first row from 2000")
        << int(BugStatistics::Weeks) << true << QDate() << QDate() << false << QDate(2026, 4, 26) << today
        << QStringList{"2000-01-01..2026-04-27", "2026-04-27..2026-05-04", "2026-05-04..2026-05-07"};
    // A first event on Monday 05-04 starts a week that would end 05-11. Cut to tomorrow, that
    // leaves the single row from 2000.
    QTest::newRow("a Monday starts its own week")
        << int(BugStatistics::Weeks) << true << QDate() << QDate() << false << QDate(2026, 5, 4) << today
        << QStringList{"2000-01-01..2026-05-07"};
    // Days count last inclusively: a last date of 05-05 gives a row ending 05-06.
    QTest::newRow("days") << int(BugStatistics::Days) << false << QDate(2026, 5, 4) << QDate(2026, 5, 5) << false << QDate()
                          << today << QStringList{"2026-05-04..2026-05-05", "2026-05-05..2026-05-06"};
    // The first event on 02-15 sets the first row's end to 03-01, the first day of the next month.
    QTest::newRow("months from the first of the month")
        << int(BugStatistics::Months) << true << QDate() << QDate() << false << QDate(2026, 2, 15) << today
        << QStringList{"2000-01-01..2026-03-01", "2026-03-01..2026-04-01", "2026-04-01..2026-05-01",
                       "2026-05-01..2026-05-07"};
    // A range starting on 01-31 gets a one-day first row up to 02-01, then whole months, with the
    // end at 03-11.
    QTest::newRow("months of a range beginning mid-month")
        << int(BugStatistics::Months) << false << QDate(2026, 1, 31) << QDate(2026, 3, 10) << false << QDate() << today
        << QStringList{"2026-01-31..2026-02-01", "2026-02-01..2026-03-01", "2026-03-01..2026-03-11"};
    // onlyCurrent ignores the range and gives one row from 2000 to tomorrow.
    QTest::newRow("the present state is one row ending tomorrow")
        << int(BugStatistics::Weeks) << false << QDate(2007, 3, 7) << QDate(2007, 3, 20) << true << QDate() << today
        << QStringList{"2000-01-01..2026-05-07"};
    // A range that starts after tomorrow yields no periods at all.
    QTest::newRow("a range after tomorrow gives no rows")
        << int(BugStatistics::Days) << false << QDate(2026, 6, 1) << QDate(2026, 6, 3) << false << QDate() << today
        << QStringList{};
}

void TstBugStatistics::periods()
{
    QFETCH(int, unit);
    QFETCH(bool, allDates);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(bool, onlyCurrent);
    QFETCH(QDate, firstEvent);
    QFETCH(QDate, today);
    QFETCH(QStringList, expected);

    TestDatabase db;
    // Periods works only from the options, the first event and today, so an empty database is
    // enough.
    BugStatistics s(db.dm());
    s.options.unit = BugStatistics::Unit(unit);
    s.options.allDates = allDates;
    s.options.first = first;
    s.options.last = last;
    s.options.onlyCurrent = onlyCurrent;
    QStringList got;
    for (const BugStatistics::Period &p : s.Periods(firstEvent, today))
        got << p.from.toString(Qt::ISODate) + QStringLiteral("..") + p.to.toString(Qt::ISODate);
    QCOMPARE(got, expected);
}

void TstBugStatistics::countsOfOneRow_data()
{
    QTest::addColumn<int>("route");
    // Both rows run the same expectations, so both routes must give the same counts.
    QTest::newRow("statements") << int(Route::Statements);
    QTest::newRow("events") << int(Route::Events);
}

void TstBugStatistics::countsOfOneRow()
{
    QFETCH(int, route);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    // Fixes now so the onlyCurrent row below is dated 2026-05-06.
    Clock::setFixed(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    const int severe = f.severity; // "Критично"

    // Created and closed in the first week, reopened in the third.
    const int reopened = f.addBug(f.windows, QStringLiteral("a"));
    // Drops the events addBug wrote, so only the events below count for this bug.
    dm.RunSQLFmt(QStringLiteral("delete from bug_events where bug_id = %d"), reopened);
    // Only each bug's last addEvent passes true.
    f.addEvent(reopened, f.tester, QStringLiteral("Создан"), day(2026, 4, 6), false, {});
    f.addEvent(reopened, f.tester, QStringLiteral("Закрыт"), day(2026, 4, 8), false, {});
    f.addEvent(reopened, f.tester, QStringLiteral("Передан"), day(2026, 4, 21), true, {});
    // Created and closed in the first week for good.
    const int closed = f.addBug(f.windows, QStringLiteral("b"));
    dm.RunSQLFmt(QStringLiteral("delete from bug_events where bug_id = %d"), closed);
    f.addEvent(closed, f.tester, QStringLiteral("Создан"), day(2026, 4, 7), false, {});
    f.addEvent(closed, f.tester, QStringLiteral("Снят"), day(2026, 4, 9), true, {});
    // Created in the second week, still open; two events on one day, the later id counts.
    const int open = f.addBug(f.reports, QStringLiteral("c"));
    dm.RunSQLFmt(QStringLiteral("delete from bug_events where bug_id = %d"), open);
    f.addEvent(open, f.tester, QStringLiteral("Создан"), day(2026, 4, 14, QStringLiteral("15:00:00")), false, {});
    // "Принят" has the higher id but an earlier time than "Создан" on the same day.
    f.addEvent(open, f.tester, QStringLiteral("Принят"), day(2026, 4, 14, QStringLiteral("09:00:00")), true, {});

    BugStatistics s(dm);
    s.setRoute(Route(route));
    s.setFolder(f.project);
    s.options.allDates = false;
    s.options.first = QDate(2026, 4, 6);
    s.options.last = QDate(2026, 4, 26);
    QCOMPARE(s.ComputeStatistics(), QString());
    // The range gives weeks 04-06..04-13, 04-13..04-20 and 04-20..04-27. wDate is the last day
    // inside each row.
    QCOMPARE(dates(s), (QStringList{"2026-04-12", "2026-04-19", "2026-04-26"}));

    // Two bugs were created in the first week and one in the second, so OpenBugCnt counts bugs
    // created within the row.
    QCOMPARE(cell(s, 0, "OpenBugCnt"), 2);
    QCOMPARE(cell(s, 0, "CloseBugCnt"), 1); // the reopened bug's close is no longer current
    QCOMPARE(statusCell(s, 0, "Закрыт"), 1);
    QCOMPARE(statusCell(s, 0, "Снят"), 1);
    QCOMPARE(statusCell(s, 0, "Передан"), -1);
    QCOMPARE(severityCell(s, 0, "Критично"), -1); // both are closed at the week's end

    QCOMPARE(cell(s, 1, "OpenBugCnt"), 1);
    QCOMPARE(cell(s, 1, "CloseBugCnt"), 0);
    QCOMPARE(statusCell(s, 1, "Принят"), 1); // highest id before the end, not latest time
    QCOMPARE(statusCell(s, 1, "Создан"), -1);
    QCOMPARE(severityCell(s, 1, "Критично"), 1);

    // Status columns give each bug's state at the row's end. Row 2 still counts the bug removed in
    // the first week as "Снят".
    QCOMPARE(statusCell(s, 2, "Передан"), 1);
    QCOMPARE(statusCell(s, 2, "Закрыт"), -1);
    QCOMPARE(statusCell(s, 2, "Снят"), 1);
    // Two bugs are not closed at the end of the third week: the reopened one and the open one.
    QCOMPARE(severityCell(s, 2, "Критично"), 2);

    // The closed ones count by severity too when asked.
    s.options.severitiesWithoutClosed = false;
    QCOMPARE(s.ComputeStatistics(), QString());
    QCOMPARE(severityCell(s, 0, "Критично"), 2);
    QCOMPARE(severityCell(s, 2, "Критично"), 3);
    (void)severe;

    // The present state: one row dated today.
    s.options.onlyCurrent = true;
    QCOMPARE(s.ComputeStatistics(), QString());
    QCOMPARE(dates(s), QStringList{"2026-05-06"});
    QCOMPARE(cell(s, 0, "OpenBugCnt"), 3);
    QCOMPARE(cell(s, 0, "CloseBugCnt"), 1);
    QCOMPARE(statusCell(s, 0, "Передан"), 1);
}

void TstBugStatistics::folderAndTestPlanConditions_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("onlyFolder");
    QTest::addColumn<bool>("onlyTestPlan");
    QTest::addColumn<int>("expected");
    // Every case is built once per route, and the expected counts do not depend on the route.
    for (int route : {int(Route::Statements), int(Route::Events)}) {
        const QByteArray r = route == int(Route::Statements) ? "statements" : "events";
        // There are 6 bugs in all. 2 lie in the project and its active direct subfolder. The 2
        // with a fourth argument are counted under test plan only, and just 1 of those lies in the
        // folder list.
        QTest::newRow(r + ", folder and its direct active subfolders") << route << true << false << 2;
        QTest::newRow(r + ", every folder") << route << false << false << 6;
        QTest::newRow(r + ", test plan only") << route << false << true << 2;
        QTest::newRow(r + ", both") << route << true << true << 1;
    }
}

void TstBugStatistics::folderAndTestPlanConditions()
{
    QFETCH(int, route);
    QFETCH(bool, onlyFolder);
    QFETCH(bool, onlyTestPlan);
    QFETCH(int, expected);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Clock::setFixed(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    // A subfolder of f.windows, so it is not a direct subfolder of the project and stays out of
    // the folder list.
    const int third = f.addFolder(f.windows, QStringLiteral("Третий уровень"));
    f.addBug(f.project, QStringLiteral("project"));
    f.addBug(f.windows, QStringLiteral("category"), QStringLiteral("Создан"), 77);
    f.addBug(f.deletedChild, QStringLiteral("deleted subfolder of a category"));
    f.addBug(third, QStringLiteral("third level"), QStringLiteral("Создан"), 78);
    f.addBug(f.otherProject, QStringLiteral("other project"));
    // The deleted folder is a direct subfolder of "Отчёты", not of the project.
    f.addBug(f.reports, QStringLiteral("category 2"));
    // The folder is deleted after its bug is added, so the bug remains but its folder leaves the
    // list.
    dm.RunSQLFmt(QStringLiteral("update bug_folders set status = 'D' where folder_id = %d"), f.reports);

    BugStatistics s(dm);
    s.setRoute(Route(route));
    s.setFolder(f.project);
    // Only the project and f.windows are in the list: the deleted folder and the third level are
    // left out.
    QCOMPARE(s.folderList(), QStringLiteral("%1,%2").arg(f.project).arg(f.windows));
    s.options.onlyFolder = onlyFolder;
    s.options.onlyTestPlan = onlyTestPlan;
    // A single current row, so each case is checked with one count.
    s.options.onlyCurrent = true;
    QCOMPARE(s.ComputeStatistics(), QString());
    QCOMPARE(cell(s, 0, "OpenBugCnt"), expected);
    // Every bug here is in "Создан", so that column equals the open count.
    QCOMPARE(statusCell(s, 0, "Создан"), expected);
}

void TstBugStatistics::messages_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("withEvents");
    QTest::addColumn<bool>("allDates");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("message");
    for (int route : {int(Route::Statements), int(Route::Events)}) {
        const QByteArray r = route == int(Route::Statements) ? "statements" : "events";
        // With no events the message comes before any date check.
        QTest::newRow(r + ", no events at all") << route << false << true << QDate() << QDate()
                                                << BugStatistics::NoEventsText();
        // Events exist, so the missing date is the only fault.
        QTest::newRow(r + ", range without its end")
            << route << true << false << QDate(2026, 1, 1) << QDate() << BugStatistics::PeriodMissingText();
        QTest::newRow(r + ", range without its start")
            << route << true << false << QDate() << QDate(2026, 1, 1) << BugStatistics::PeriodMissingText();
    }
}

void TstBugStatistics::messages()
{
    QFETCH(int, route);
    QFETCH(bool, withEvents);
    QFETCH(bool, allDates);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QString, message);
    TestDatabase db;
    BugFixture f(db.dm());
    if (withEvents)
        f.addBug(f.windows, QStringLiteral("a"));
    BugStatistics s(db.dm());
    s.setRoute(Route(route));
    s.setFolder(f.project);
    s.options.allDates = allDates;
    s.options.first = first;
    s.options.last = last;
    // The message comes back as the return value, not as an exception, and no rows are produced.
    QCOMPARE(s.ComputeStatistics(), message);
    QCOMPARE(s.result().rowCount(), 0);
}

void TstBugStatistics::unknownStatusKeepsTheRowsBefore_data() { countsOfOneRow_data(); }

void TstBugStatistics::unknownStatusKeepsTheRowsBefore()
{
    QFETCH(int, route);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Clock::setFixed(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    const int bug = f.addBug(f.windows, QStringLiteral("a"));
    // Moves every event addBug wrote for this bug to 04-01.
    dm.RunSQLFmt(QStringLiteral("update bug_events set date_event = '%s' where bug_id = %d"), day(2026, 4, 1), bug);
    // A status that is not in the statuses list.
    f.addEvent(bug, f.tester, QStringLiteral("Исчезнувший"), day(2026, 4, 3), false, {});
    f.addEvent(bug, f.tester, QStringLiteral("закрыт"), day(2026, 4, 5), false, {}); // known, other letter case

    BugStatistics s(dm);
    s.setRoute(Route(route));
    s.setFolder(f.project);
    s.options.unit = BugStatistics::Days;
    s.options.allDates = false;
    s.options.first = QDate(2026, 4, 1);
    s.options.last = QDate(2026, 4, 6);
    // Caught by hand so the exception's message can be checked, not only its type.
    try {
        s.ComputeStatistics();
        QFAIL("no error");
    } catch (const TVelmoraException &e) {
        QCOMPARE(e.message(), QStringLiteral("Не нашел статус Исчезнувший"));
    }
    // The daily rows before the unknown status, 04-01 and 04-02, stay in the result. The row for
    // 04-03, where the unknown status appears, fails.
    QCOMPARE(dates(s), (QStringList{"2026-04-01", "2026-04-02"}));
    QCOMPARE(statusCell(s, 1, "Создан"), 1);
}

void TstBugStatistics::routesGiveTheSameNumbers_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("allDates");
    QTest::addColumn<bool>("onlyFolder");
    QTest::addColumn<bool>("onlyTestPlan");
    QTest::addColumn<bool>("withoutClosed");
    QTest::newRow("weeks, all dates, folder") << int(BugStatistics::Weeks) << true << true << false << true;
    QTest::newRow("days, range, every folder") << int(BugStatistics::Days) << false << false << false << false;
    QTest::newRow("months, test plan") << int(BugStatistics::Months) << true << false << true << true;
    QTest::newRow("weeks, range, both conditions") << int(BugStatistics::Weeks) << false << true << true << false;
}

void TstBugStatistics::routesGiveTheSameNumbers()
{
    QFETCH(int, unit);
    QFETCH(bool, allDates);
    QFETCH(bool, onlyFolder);
    QFETCH(bool, onlyTestPlan);
    QFETCH(bool, withoutClosed);
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(10, 0)));
    // The list holds a repeat and spellings that differ only in letter case.
    const QStringList statuses{"Создан", "Передан", "Закрыт", "Снят", "Принят", "Дубль", "ДУБЛЬ", "создан"};
    const QList<int> folders{f.project, f.windows, f.reports, f.deletedChild, f.otherProject};
    const QList<int> severities{f.severity, 1, 2, 3};
    // One transaction around the inserts of 60 bugs and their events.
    dm.BeginTransaction();
    // Deterministic variety: several events per bug, equal times, out-of-order ids,
    // a bug without events and an event without a bug.
    quint32 seed = 7;
    // A linear congruential generator seeded with 7, so every run builds the same data. The result
    // is taken from the upper bits modulo n.
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int b = 0; b < 60; ++b) {
        dm.RunSQLFmt(QStringLiteral("insert into bugs (caption, version, folder_id, severity_id, test_step_id) "
                                    "values ('b%d', '1', %d, %d, %s)"),
                     b, folders[rnd(folders.size())], severities[rnd(severities.size())],
                     rnd(3) == 0 ? QStringLiteral("5") : QStringLiteral("null"));
        const int bug = dm.LastIdentity();
        // 0 to 4 events per bug, where 0 leaves a bug without events.
        const int n = rnd(5);
        for (int e = 0; e < n; ++e) {
            // Offsets −10 to 79 place events from 2025-12-22 to 2026-03-21, partly outside the
            // range 01-03..03-02 and up to tomorrow.
            const QDate d = QDate(2026, 1, 1).addDays(rnd(90) - 10);
            // The first event is always "Создан", and only the last passes true. Two fixed times
            // make equal timestamps common.
            f.addEvent(bug, f.tester, e == 0 ? QStringLiteral("Создан") : statuses[rnd(statuses.size())],
                       d.toString(QStringLiteral("yyyy-MM-dd ")) + (rnd(2) ? QStringLiteral("00:00:00") : QStringLiteral("17:30:00")),
                       e == n - 1, {});
        }
    }
    // Written with bug id 0 and then set to null, which gives an event without a bug.
    f.addEvent(0, f.tester, QStringLiteral("Создан"), day(2026, 1, 5), true, {});
    dm.RunSQL(QStringLiteral("update bug_events set bug_id = null where bug_id = 0"));
    dm.CommitTransaction();

    auto run = [&](Route route) {
        auto s = std::make_unique<BugStatistics>(dm);
        s->setRoute(route);
        s->setFolder(f.project);
        s->options.unit = BugStatistics::Unit(unit);
        s->options.allDates = allDates;
        s->options.first = QDate(2026, 1, 3);
        s->options.last = QDate(2026, 3, 2);
        s->options.onlyFolder = onlyFolder;
        s->options.onlyTestPlan = onlyTestPlan;
        s->options.severitiesWithoutClosed = withoutClosed;
        // QCOMPARE returns from the enclosing function on failure, so it runs inside a void lambda
        // called at once. The outer lambda has to return s.
        [&] { QCOMPARE(s->ComputeStatistics(), QString()); }();
        return s;
    };
    const auto statements = run(Route::Statements);
    const auto events = run(Route::Events);
    // More than three rows, so the comparison covers several periods.
    QVERIFY(statements->result().rowCount() > 3);
    QCOMPARE(events->result().rowCount(), statements->result().rowCount());
    QCOMPARE(events->result().columnNames(), statements->result().columnNames());
    int nonEmpty = 0;
    for (int r = 0; r < statements->result().rowCount(); ++r)
        for (int c = 0; c < statements->result().columnCount(); ++c) {
            const QVariant a = statements->result().value(r, c);
            const QVariant b = events->result().value(r, c);
            if (!a.isNull() && a.toInt() != 0)
                ++nonEmpty;
            // Compares both null-ness and text, so an empty cell against a 0 counts as a mismatch.
            QVERIFY2(a.isNull() == b.isNull() && a.toString() == b.toString(),
                     qPrintable(QStringLiteral("row %1, %2: %3 against %4")
                                    .arg(r)
                                    .arg(statements->result().columns()[c].name, a.toString(), b.toString())));
        }
    // Makes sure the routes agree on real counts, not only on empty cells.
    QVERIFY(nonEmpty > 20);
}

void TstBugStatistics::windowGridChartAndMessages()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(10, 0)));
    f.addBug(f.windows, QStringLiteral("a"), QStringLiteral("Передан")); // 2026-03-01, 03-02
    f.addBug(f.reports, QStringLiteral("b"), QStringLiteral("Закрыт"));

    // The form computes on its own once shown, so the checks below wait with QTRY.
    TStatisticsF form(dm, f.project);
    form.resize(1000, 700);
    form.show();
    QTRY_COMPARE(form.statistics().result().rowCount(), 4); // weeks ending 03-01, 03-08, 03-15, 03-21
    TDataGrid *g = form.grid();
    QCOMPARE(g->columnCaption("wDate"), QStringLiteral("Дата"));
    QCOMPARE(g->columnCaption("OpenBugCnt"), QStringLiteral("Открытые ошибки"));
    // Status columns take their captions from statuses() and severity columns from severities(),
    // by position.
    QCOMPARE(g->columnCaption("Fld1"), form.statistics().statuses()[1]);
    QCOMPARE(g->columnCaption("Priorit0"), form.statistics().severities()[0]);
    QVERIFY(g->isFilterRowVisible());
    QCOMPARE(g->exportAction()->text(), QStringLiteral("Экспорт в Excel"));
    QTRY_COMPARE(form.chartCategories().size(), 4);
    QCOMPARE(form.chartView()->chart()->series().size(), 3); // status bars, open, closed

    // The chart shows what the grid's filter leaves.
    g->setFilterText("wDate", QStringLiteral("08.03"));
    // Dates appear as dd.MM.yy, so the filter keeps the single row shown as 08.03.26, and the
    // chart follows it.
    QTRY_COMPARE(form.chartCategories(), QStringList{"08.03.26"});
    g->clearFilters();
    QTRY_COMPARE(form.chartCategories().size(), 4);

    // The exported workbook.
    QTemporaryDir dir;
    QString error;
    // On failure the error text is shown as the message of the check.
    QVERIFY2(g->exportToFile(dir.filePath("stat.xlsx"), &error), qPrintable(error));
    QVERIFY(QFileInfo(dir.filePath("stat.xlsx")).size() > 0);

    // The chart can be switched off.
    form.findChild<QCheckBox *>("cbChart")->setChecked(false);
    // The chart view is hidden as soon as the box is cleared.
    QVERIFY(!form.chartView()->isVisible());

    // A range without dates.
    form.findChild<QRadioButton *>("rbPeriod")->click();
    QCOMPARE(form.statistics().result().rowCount(), 4); // choosing the range alone computes nothing
    form.findChild<QPushButton *>("btnRefresh")->click();
    // Refreshing a range with no dates reports through db.ui and adds no rows.
    QCOMPARE(db.ui.texts(), QStringList{BugStatistics::PeriodMissingText()});
    // Cleared so the next check sees only the message that follows.
    db.ui.messages.clear();

    // A status missing from the list: the error, and the rows before stay.
    f.addEvent(f.addBug(f.windows, QStringLiteral("c")), f.tester, QStringLiteral("Неизвестный"), QStringLiteral("2026-03-10 10:00:00"),
               false, {});
    // Choosing all dates recomputes at once, unlike choosing the range.
    form.findChild<QRadioButton *>("rbAllDates")->click();
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Не нашел статус Неизвестный")});
    QCOMPARE(db.ui.messages[0].icon, UserInteraction::Critical);
    // The first event, 03-01, is a Sunday. Rows 2000..03-02 and 03-02..03-09 complete, and the row
    // holding 03-10 fails, so 2 rows remain.
    QCOMPARE(form.statistics().result().rowCount(), 2);
}

QTEST_MAIN(TstBugStatistics)
#include "tst_bug_statistics.moc"
