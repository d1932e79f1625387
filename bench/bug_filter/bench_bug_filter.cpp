// Saving and loading a stored bug filter (every list with items checked, key words
// on), against reading the same bytes back from the database alone; also through
// the filter pane, as the menus do it (the pages read from and shown in their
// controls). Target: each under 5 ms.
#include "test_database.h"

#include "bugs/bug_filter.h"
#include "bugs/bug_filter_frame.h"
#include "bugs/bug_filter_storage.h"
#include "data/db_connection.h"
#include "data/dm.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRepeats = 200;

// Takes the vector by value, so sorting leaves the caller's runs alone; for 200 runs it returns
// index 100, the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `f` kRepeats times, timing each call alone, and keeps the median, so a few runs slowed by
// other work do not move the result.
template <typename F> double timeMs(F &&f)
{
    std::vector<double> runs;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(runs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestDatabase db;
    TDM &dm = db.dm();
    // One transaction around the 60 inserts; the users give the person lists enough items for the
    // filter.
    dm.Lumdax->beginTransaction();
    for (int u = 0; u < 60; ++u)
        dm.Lumdax->executeBound(QStringLiteral("insert into users (login, name, user_type) values (?, ?, ?)"),
                                {QStringLiteral("user%1").arg(u), QStringLiteral("Сотрудник %1").arg(u),
                                 u % 2 ? QStringLiteral("T") : QStringLiteral("D")});
    dm.Lumdax->commitTransaction();

    BugFilter filter;
    filter.FillFilterLists(dm);
    // Checks items 0, 2, 4, ... of six lists, so each stored list holds both checked and unchecked
    // entries.
    for (BugFilterList *l : {&filter.statuses, &filter.priorities, &filter.testers, &filter.enterPersons,
                             &filter.changedPersons, &filter.passedStatuses})
        for (int i = 0; i < l->items.size(); i += 2)
            l->items[i].checked = true;
    filter.SetPeriod(0, BugFilter::Range);
    filter.periods[0].from = QDate(2026, 1, 1);
    filter.SetPeriod(1, BugFilter::Week);
    QStringList words;
    for (int i = 0; i < 20; ++i)
        words << QStringLiteral("ключевое слово %1").arg(i);
    filter.keywords = words.join(QLatin1Char('\n'));

    // The first save, with -1 and a caption, gives the id that every timed save and load reuses,
    // so all timed runs work on one stored row.
    const int id = BugFilterStorage::SaveFilter(dm, filter, -1, QStringLiteral("Замер"));
    const double save = timeMs([&] { BugFilterStorage::SaveFilter(dm, filter, id, QString()); });
    BugFilter loaded;
    loaded.FillFilterLists(dm);
    const double load = timeMs([&] { BugFilterStorage::LoadFilter(dm, loaded, id); });
    // The floor for the ratios below: only the stored bytes fetched from bug_filters, with nothing
    // parsed.
    const double bare = timeMs([&] {
        dm.GetOneValueFmt(QStringLiteral("select filter_data from bug_filters where filter_id = %d"), id).toByteArray();
    });
    TBugFilterFrame pane;
    pane.FillFilterLists(dm);
    pane.setFilter(filter);
    const double paneSave = timeMs([&] { pane.SaveFilter(dm, id, QString()); });
    const double paneLoad = timeMs([&] { pane.LoadFilter(dm, id); });
    const QByteArray bytes = BugFilterStorage::Write(filter);
    std::printf("stored filter: %lld bytes\n", static_cast<long long>(bytes.size()));
    std::printf("save filter   %8.3f ms  (%.1fx the bare read; target under 5 ms: %s)\n", save, save / bare,
                save < 5 ? "met" : "MISSED");
    std::printf("load filter   %8.3f ms  (%.1fx the bare read; target under 5 ms: %s)\n", load, load / bare,
                load < 5 ? "met" : "MISSED");
    std::printf("pane save     %8.3f ms  (%.1fx the bare read; target under 5 ms: %s)\n", paneSave, paneSave / bare,
                paneSave < 5 ? "met" : "MISSED");
    std::printf("pane load     %8.3f ms  (%.1fx the bare read; target under 5 ms: %s)\n", paneLoad, paneLoad / bare,
                paneLoad < 5 ? "met" : "MISSED");
    std::printf("bare read     %8.3f ms\n", bare);
    // The exit code depends on the four timed paths only; the bare read sets no target.
    return save < 5 && load < 5 && paneSave < 5 && paneLoad < 5 ? 0 : 1;
}
