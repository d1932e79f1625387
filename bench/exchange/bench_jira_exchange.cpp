// One exchange run over 2,000 exported bugs with nothing changed on either side:
// against the in-memory JIRA of the tests, and through the REST and SOAP bindings
// over loopback HTTPS to the same JIRA behind the tests' fake server (target: under
// 10 s). Prints the time of the run, the JIRA calls and HTTP requests it makes, the
// fake server's own share of the time, and the time of the run's database lookups
// alone as the baseline.
#include "exchange/fake_jira.h"
#include "exchange/fake_jira_wire.h"
#include "test_database.h"

#include "data/dm.h"
#include "exchange/jira_exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBugs = 2000;
constexpr int kRepeats = 5;
constexpr int kWireRepeats = 3;

// Takes the vector by value, so sorting leaves the caller's samples in their original order. For
// an even count it returns the upper middle value: four samples sorted give index 2, the third.
// Callers must pass at least one sample, and the wire loop skips its median when no run finished.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt's test mode sends standard locations to test-only directories, so the benchmark does not
    // touch the user's real settings or data.
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    TDM &dm = db.dm();
    FakeJira jira;

    // One transaction around all 6,000 inserts keeps the setup from committing each row on its
    // own.
    dm.BeginTransaction();
    dm.RunSQL(QStringLiteral("insert into users (login, name) values ('tester', 'Тестер')"));
    const int user = dm.LastIdentity();
    dm.RunSQL(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) values (0, 'Проект', 'A', 'Y')"));
    const int folder = dm.LastIdentity();
    for (int i = 0; i < kBugs; ++i) {
        // The key returned by addIssue becomes the bug's external_id and the comment id becomes
        // the current event's external_id. This links every bug and its current event to an issue
        // and a comment on the JIRA side.
        const QString key = jira.addIssue(QStringLiteral("Передан в ПЛВ"), QStringLiteral("Ошибка %1").arg(i));
        const QString comment = jira.addJiraComment(key, QStringLiteral("tester"), QStringLiteral("tester: Передаю %1").arg(i));
        dm.RunSQLFmt(QStringLiteral("insert into bugs (caption, folder_id, tester_id, priority_test, external_id) "
                                    "values ('Ошибка %d', %d, %d, 'Средний', '%s')"),
                     i, folder, user, key);
        const int bug = dm.LastIdentity();
        // Each bug gets two events marked 'E'. Only the second is current and carries the comment
        // id, so the table starts with exactly 2 × kBugs = 4,000 events.
        dm.RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, description, "
                                    "ReplicationState) values (%d, %d, 'Создан', '2026-03-01 10:00:00', 'N', 'Найдено', 'E')"),
                     bug, user);
        dm.RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, description, "
                                    "ReplicationState, external_id) values (%d, %d, 'Передан', '2026-03-02 10:00:00', 'Y', "
                                    "'Передаю %d', 'E', '%s')"),
                     bug, user, i, comment);
    }
    dm.CommitTransaction();

    std::vector<double> runs;
    int calls = 0;
    for (int r = 0; r < kRepeats; ++r) {
        // Clearing the call log before each repeat makes the count read after the run belong to
        // that run alone. The printed figure is the one from the last repeat.
        jira.calls.clear();
        JiraExchange x(dm, jira, JiraSettings(), nullptr);
        x.setPassword(QStringLiteral("secret"));
        QElapsedTimer t;
        t.start();
        x.RunJiraExchange();
        // nsecsElapsed divided by 1e6 gives milliseconds with a fraction, for example 1,234,567 ns
        // becomes 1.2 ms.
        runs.push_back(t.nsecsElapsed() / 1e6);
        calls = int(jira.calls.size());
    }

    // The same run through each binding over loopback HTTPS.
    FakeJiraWire wire(jira);
    qint64 serverNs = 0;
    // The original handler is copied before it is replaced. The wrapper then calls it and adds
    // only the time spent inside it to serverNs, which the lambda captures by reference and each
    // repeat resets.
    const auto timedServer = wire.server->handler;
    wire.server->handler = [&](const FakeHttpServer::Request &request) {
        QElapsedTimer t;
        t.start();
        FakeHttpServer::Response answer = timedServer(request);
        serverNs += t.nsecsElapsed();
        return answer;
    };
    bool failed = false;
    for (const JiraSettings::Binding binding : {JiraSettings::Rest, JiraSettings::Soap}) {
        JiraSettings settings;
        settings.binding = binding;
        wire.configure(settings);
        std::vector<double> times;
        std::vector<double> serverTimes;
        int wireCalls = 0;
        int requests = 0;
        for (int r = 0; r < kWireRepeats; ++r) {
            jira.calls.clear();
            wire.clearCounts();
            serverNs = 0;
            const std::unique_ptr<JiraService> service = FakeJiraWire::service(settings);
            JiraExchange x(dm, *service, settings, nullptr);
            x.setPassword(QStringLiteral("secret"));
            QElapsedTimer t;
            t.start();
            // An exception ends the repeats for this binding and marks the whole benchmark as
            // failed. If the first repeat throws, times stays empty and nothing is printed for
            // that binding. If a later repeat throws, the median of the repeats that finished is
            // printed.
            try {
                x.RunJiraExchange();
            } catch (const std::exception &e) {
                std::printf("run over %s failed: %s\n", binding == JiraSettings::Rest ? "REST" : "SOAP", e.what());
                failed = true;
                break;
            }
            times.push_back(t.nsecsElapsed() / 1e6);
            serverTimes.push_back(serverNs / 1e6);
            wireCalls = int(jira.calls.size());
            requests = wire.requests();
        }
        if (times.empty())
            continue;
        const double ms = median(times);
        std::printf("over %s (loopback HTTPS), %d exported bugs, nothing changed: %.1f ms (median of %d), "
                    "%d HTTP requests, %d JIRA calls; fake server's own time %.1f ms; target 10 s %s\n",
                    binding == JiraSettings::Rest ? "REST" : "SOAP", kBugs, ms, kWireRepeats, requests, wireCalls,
                    median(serverTimes), ms < 10000 ? "met" : "MISSED");
    }
    // The events are counted after the in-memory runs and both wire bindings. Any event added by
    // any of those runs pushes the count past 4,000 and turns the exit code to 1.
    const int events = dm.GetOneValue(QStringLiteral("select count(*) from bug_events")).toInt();

    // Baseline: the per-issue lookups of the import alone.
    std::vector<double> lookups;
    // The baseline looks up keys WKP-1 through WKP-kBugs. The second query takes its bug id from
    // the first query's result left in v.
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= kBugs; ++i) {
            QVariant v;
            dm.TryGetOneValueFmt(v, QStringLiteral("select bug_id from bugs where external_id = '%s' "),
                                 QStringLiteral("WKP-%1").arg(i));
            dm.TryGetOneValueFmt(v, QStringLiteral("select top 1 status from bug_events where ReplicationState in ('E', 'I') "
                                                   "and bug_id = %d  order by bug_events_id desc "),
                                 v.toInt());
        }
        lookups.push_back(t.nsecsElapsed() / 1e6);
    }

    const double run = median(runs);
    const double base = median(lookups);
    std::printf("exchange run, %d exported bugs, nothing changed: %.1f ms (median of %d), %d JIRA calls per run\n", kBugs,
                run, kRepeats, calls);
    std::printf("  its two lookups per issue alone: %.1f ms; run / lookups = %.2f\n", base, run / base);
    std::printf("  events before and after: %d (no event may be added)\n", events);
    // Exit code 0 needs both conditions: still exactly two events per bug, and no wire run that
    // threw.
    return events == 2 * kBugs && !failed ? 0 : 1;
}
