// Opening the bug editor of a bug with 200 events and 50 notes (in a database of
// 5,000 other bugs) until the window is shown and painted, against loading the
// same bug into the editor's logic alone. Target: under 100 ms median.
#include "test_database.h"

#include "bugs/bug_editor_model.h"
#include "bugs/bug_editor_window.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "widgets/unsaved_work.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

constexpr int kOtherBugs = 5000;
constexpr int kEvents = 200;
constexpr int kNotes = 50;
constexpr int kRepeats = 9;
constexpr double kTargetMs = 100;

// The processor time of this process: on a machine shared with other work it tells
// what the opening itself costs, apart from the waits for the processor.
double cpuMs()
{
    // CLOCK_PROCESS_CPUTIME_ID counts the processor time of the whole process; for example 2 s and
    // 500,000,000 ns gives 2000 + 500 = 2500 ms.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// With kRepeats = 9, the median is the fifth smallest value (index 4).
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The category that holds every bug, and the bug the editor opens.
struct Generated
{
    int folder = 0;
    int bug = 0;
};

// `currentUser` receives read marks on some of the notes, so the editor finds both read and unread
// notes for that user.
Generated generate(DbConnection &c, int currentUser)
{
    Generated g;
    c.beginTransaction();
    QList<int> users;
    for (int u = 0; u < 10; ++u) {
        c.executeBound(QStringLiteral("insert into users (login, name, user_type) values (?, ?, ?)"),
                       {QStringLiteral("user%1").arg(u), QStringLiteral("Сотрудник %1").arg(u),
                        u % 2 ? QStringLiteral("T") : QStringLiteral("D")});
        // `users[0]` becomes the developer and `users[1]` the tester of every bug.
        users << c.lastIdentity().toInt();
    }
    c.executeBound(QStringLiteral("insert into bug_severities (caption, status) values (?, 'A')"), {QStringLiteral("Среднее")});
    const int severity = c.lastIdentity().toInt();
    c.executeBound(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (0, ?, 'A')"),
                   {QStringLiteral("Проект")});
    const int project = c.lastIdentity().toInt();
    c.executeBound(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status) values (?, ?, 'A')"),
                   {project, QStringLiteral("Категория")});
    g.folder = c.lastIdentity().toInt();
    // 500 test steps over test cases 0 to 49: `s / 10` gives the case and `s % 10 + 1` the step
    // number, so s = 123 gives case 12, step "4".
    for (int s = 0; s < 500; ++s)
        c.executeBound(QStringLiteral("insert into test_steps (test_case_id, step_no, name) values (?, ?, ?)"),
                       {s / 10, QString::number(s % 10 + 1), QStringLiteral("Шаг %1").arg(s)});

    const QString bugSql = QStringLiteral("insert into bugs (caption, version, folder_id, severity_id, developer_id, "
                                          "tester_id, priority_dev, priority_test) values (?, '1.0', ?, ?, ?, ?, "
                                          "'Высокий', 'Средний')");
    const QString eventSql = QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, "
                                            "description, description_eng) values (?, ?, ?, ?, ?, ?, ?)");
    // The first event of a bug is "Создан" and the others are "Передан"; only the last has
    // is_current 'Y', and the authors cycle through the ten users.
    auto addBug = [&](int n, int events) {
        c.executeBound(bugSql, {QStringLiteral("Ошибка %1").arg(n), g.folder, severity, users[0], users[1]});
        const int bug = c.lastIdentity().toInt();
        for (int e = 0; e < events; ++e)
            c.executeBound(eventSql, {bug, users[e % users.size()], e == 0 ? QStringLiteral("Создан") : QStringLiteral("Передан"),
                                      QStringLiteral("2026-01-01 10:00:00"), e == events - 1 ? QStringLiteral("Y") : QStringLiteral("N"),
                                      QStringLiteral("Комментарий %1 к событию %2\r\nвторая строка описания").arg(n).arg(e),
                                      QStringLiteral("Comment %1 on event %2").arg(n).arg(e)});
        return bug;
    };
    for (int b = 0; b < kOtherBugs / 2; ++b)
        addBug(b, 5);
    // The measured bug, with caption "Ошибка -1", is inserted between the two halves of the other
    // bugs, so its rows are neither first nor last in the tables.
    g.bug = addBug(-1, kEvents);
    for (int b = kOtherBugs / 2; b < kOtherBugs; ++b)
        addBug(b, 5);

    // Ten threads of five: a note, its answer, the answer's answer, ...
    const QString noteSql = QStringLiteral("insert into bug_notes (bug_id, parent_note_id, note, user_id, status, "
                                           "create_date) values (?, ?, ?, ?, 'A', ?)");
    // 10 threads of 5 notes make kNotes = 50. Thread t is dated on day 10 + t at minute d, for
    // example t = 3 and d = 2 give "2026-02-13 10:02:00".
    for (int t = 0; t < kNotes / 5; ++t) {
        // A null parent makes the first note of each thread a root; every later note hangs under
        // the one before it.
        QVariant parent;
        for (int d = 0; d < 5; ++d) {
            c.executeBound(noteSql, {g.bug, parent, QStringLiteral("Заметка %1.%2\r\nс продолжением").arg(t).arg(d),
                                     users[d % users.size()], QStringLiteral("2026-02-%1 10:0%2:00").arg(10 + t).arg(d)});
            parent = c.lastIdentity();
            // Notes at depths 0, 2 and 4 are marked read, so 30 of the 50 are read and 20 are
            // unread.
            if (d % 2 == 0)
                c.executeBound(QStringLiteral("insert into bug_read_notes (bug_note_id, user_id) values (?, ?)"),
                               {parent, currentUser});
        }
    }
    c.commitTransaction();
    return g;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestDatabase db;
    const Generated g = generate(db.connection(), db.dm().CurrentUserId());

    std::vector<double> logic, shown, shownCpu;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        BugEditorModel m(db.dm());
        m.Load(g.folder, g.bug, 0);
        logic.push_back(t.nsecsElapsed() / 1e6);
        // If the model does not hold all 50 notes, the run stops, because the timing would
        // describe a different load.
        if (m.notes().DepthFirst().size() != kNotes) {
            std::fprintf(stderr, "notes loaded: %d, expected %d\n", int(m.notes().DepthFirst().size()), kNotes);
            return 1;
        }
    }
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        // Processor time is taken over the same span as the wall-clock timer: the opening and the
        // event processing that follows it.
        const double cpu = cpuMs();
        TfrmEditBug *w = TfrmEditBug::OpenBugEditor(db.dm(), -1, g.bug, 0);
        QApplication::processEvents(); // laid out and painted
        shown.push_back(t.nsecsElapsed() / 1e6);
        shownCpu.push_back(cpuMs() - cpu);
        // Closing the window and delivering the pending deferred deletions ensures no earlier
        // window remains when the next repeat opens.
        UnsavedWork::CloseAgreed({w});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double ms = median(shown);
    const double base = median(logic);
    std::printf("bug_editor_open_until_shown_ms: %.1f (200 events, 50 notes; median of %d)\n", ms, kRepeats);
    std::printf("bug_editor_open_until_shown_cpu_ms: %.1f\n", median(shownCpu));
    std::printf("bug_editor_load_logic_only_ms: %.1f\n", base);
    // The ratio is guarded against a zero logic time.
    std::printf("bug_editor_window_vs_logic_ratio: %.2f\n", base > 0 ? ms / base : 0.0);
    std::printf("bug_editor_open_target_100ms: %s\n", ms < kTargetMs ? "met" : "MISSED");
    // Returns 0 even when the 100 ms target is missed; the result is only printed.
    return 0;
}
