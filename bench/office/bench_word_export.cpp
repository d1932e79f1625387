// The text-document export on generated data: a group of 2,000 tests with 20 steps each and
// rich-text fields (load + document + .docx file), the comparison of two versions of it, and
// the past-version rollback over 1,000,000 change details. The baseline is the bare load of
// the three row sets the export reads.
#include "test_database.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "office/docx_compare.h"
#include "office/docx_writer.h"
#include "office/plan_rollback.h"
#include "office/plan_word_export.h"
#include "schema/sqlite_native.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Sizes of the generated plan: kTests tests in a single group with kSteps steps each, which gives
// 40,000 step rows. kDetails is the number of change-detail rows that are built in memory for the
// rollback.
constexpr int kTests = 2000;
constexpr int kSteps = 20;
constexpr int kDetails = 1000000;

// Returns the process's peak resident set in MB, read from the VmHWM line of /proc/self/status,
// which is given in kB. Returns -1 when no such line is found, for example where /proc does not
// exist.
long peakRssMb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return -1;
}

// Fills the database with one group (id 1), kTests tests in it, and kTests * kSteps steps, all
// from one SQL script.
void generate(TestDatabase &db)
{
    // This is an SQL string expression, not a plain value. The quotes close around ' || i || ', so
    // once it is spliced into the statements below, each row's RTF carries that row's own counter
    // value i.
    const QString rtf = QStringLiteral("'{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                                       "\\pard\\f0\\fs20 Действие \\b номер\\b0  ' || i || ' \\cf1 важно\\cf0\\par "
                                       "\\pard\\qc\\i вторая строка\\i0\\par}'");
    QString script = QStringLiteral("insert into test_case_tree (test_case_tree_id, parent_tree_id, number, name, name_rtf, "
                                    "description, is_archive, test_case_state_id, user_id, lu_time) "
                                    "values (1, null, '1', 'Группа', 'Группа', null, 'N', 1, 'bench', '2026-01-01 10:00:00');\n");
    // Each test's id and number equal i (1..kTests) and its tree id is 1. The RTF expression fills
    // the description column.
    script += QStringLiteral("insert into test_cases (test_case_id, test_case_tree_id, test_no, name, description, comment, "
                             "test_case_state_id, is_template, is_archive, locked, locked_user, version, coverage_sort, user_id, lu_time) "
                             "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                             "select i, 1, i, 'Тест ' || i, %2, 'Комментарий ' || i, 1, 'N', 'N', 'N', '', 1, 'M', 'bench', "
                             "'2026-01-02 10:00:00' from n;\n")
                  .arg(kTests)
                  .arg(rtf);
    // Here i runs from 0 to 39,999. i / kSteps + 1 is the test and i % kSteps + 1 is the step
    // number, so i = 45 gives test 3, step 6.
    script += QStringLiteral("insert into test_steps (test_case_id, step_no, name, description, result, is_archive, user_id, lu_time) "
                             "with recursive n(i) as (select 0 union all select i + 1 from n where i < %1 - 1) "
                             "select i / %2 + 1, i % %2 + 1, 'Шаг ' || i, %3, 'Ожидаемый результат ' || i, 'N', 'bench', "
                             "'2026-01-03 10:00:00' from n;\n")
                  .arg(kTests * kSteps)
                  .arg(kSteps)
                  .arg(rtf);
    // Every tenth test renamed later, so the past version differs.
    script += QStringLiteral("insert into log_events (log_event_id, table_name, operation, table_key, lu_time, user_id) "
                             "select test_case_id, 'test_cases', 'U', test_case_id, '2026-02-01 00:00:00', 'bench' "
                             "from test_cases where test_case_id % 10 = 0;\n"
                             "insert into log_event_dtl (log_event_id, field_name, old_value) "
                             "select log_event_id, 'name', 'Старое имя ' || table_key from log_events;\n");
    // begin/commit wrap the whole script, so the bulk inserts run as one transaction instead of
    // one per statement.
    SqliteNative::run(db.connection(), QStringLiteral("begin;\n") + script + QStringLiteral("commit;"));
}

} // namespace

int main(int argc, char **argv)
{
    // stdout is unbuffered so each result line appears as soon as it is printed, even when a later
    // step runs long.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    TestDatabase db;
    generate(db);
    TDM &dm = db.dm();

    // The baseline times only the three selects that the export reads. Every later time is also
    // printed as a ratio to it.
    QElapsedTimer t;
    t.start();
    ClientDataSet g, c, s;
    dm.LoadDataSet(g, QStringLiteral("select * from test_case_tree order by number"));
    dm.LoadDataSet(c, QStringLiteral("select * from test_cases order by test_no"));
    dm.LoadDataSet(s, QStringLiteral("select * from test_steps order by test_case_id, step_no, test_step_id"));
    const double load = t.elapsed() / 1000.0;

    QTemporaryDir dir;
    PlanWordExport e(dm);
    t.restart();
    // Exports group 1, the only group generate creates, as it stands now. The timed section also
    // covers saving the .docx.
    const DocxDocument now = e.ExportGroupToWord(1, true, {}, true, true, true);
    DocxWriter::save(now, dir.filePath(QStringLiteral("plan.docx")));
    const double exportTime = t.elapsed() / 1000.0;
    std::printf("export of %d tests x %d steps: %.2f s (bare load of the rows %.2f s, ratio %.1f); file %lld KB\n", kTests,
                kSteps, exportTime, load, exportTime / load, QFile(dir.filePath(QStringLiteral("plan.docx"))).size() / 1024);
    std::printf("peak memory after the export: %ld MB\n", peakRssMb());

    t.restart();
    // The same group as it stood at a moment after the rows' lu_time but before the logged renames
    // of every tenth test.
    const DocxDocument past = e.ExportGroupToWord(1, false, QDateTime(QDate(2026, 1, 15), QTime(0, 0)), true, true, true);
    const DocxDocument diff = DocxCompare::compare(past, now);
    DocxWriter::save(diff, dir.filePath(QStringLiteral("compare.docx")));
    // exportTime is added because the current document "now" came from the earlier timed section
    // and is reused here instead of being exported again.
    const double compareTime = t.elapsed() / 1000.0 + exportTime;
    std::printf("comparison of two versions (both exports, diff, file): %.2f s (ratio to the bare load %.1f)\n", compareTime,
                compareTime / load);

    // Rollback over generated change details, all in memory.
    ClientDataSet details;
    // The columns are declared in the same order as the values that appendLoadedRow receives
    // below.
    details.setColumns({DataColumn{QStringLiteral("table_name"), {}, DataColumn::Text},
                        DataColumn{QStringLiteral("table_key"), {}, DataColumn::Integer},
                        DataColumn{QStringLiteral("log_event_dtl_id"), {}, DataColumn::Integer},
                        DataColumn{QStringLiteral("log_event_id"), {}, DataColumn::Integer},
                        DataColumn{QStringLiteral("field_name"), {}, DataColumn::Text},
                        DataColumn{QStringLiteral("old_value"), {}, DataColumn::Memo}});
    details.reserveRows(kDetails);
    const char *tables[] = {"test_case_tree", "test_cases", "test_steps"};
    const char *fields[] = {"name", "description", "lu_time", "is_archive"};
    // For row i, the table cycles through three names and table_key is (i * 7919) mod 40,000 + 1.
    // Three details share each log_event_id, and the field cycles through four names, with lu_time
    // getting a timestamp. Example: i = 10 gives test_cases, key 39,191, event 4, field lu_time.
    // qint64 keeps i * 7919 (up to about 7.9e9) from overflowing int.
    for (int i = 0; i < kDetails; ++i)
        details.appendLoadedRow({QString::fromLatin1(tables[i % 3]), int(1 + (qint64(i) * 7919) % (kTests * kSteps)), i + 1, i / 3 + 1,
                                 QString::fromLatin1(fields[i % 4]),
                                 i % 4 == 2 ? QStringLiteral("2026-01-01 00:00:00") : QStringLiteral("старое значение")});
    t.restart();
    PlanRollback rb;
    // Details is built inside the timed section, so its construction counts toward rollbackTime.
    // All three table rollbacks share it.
    const PlanRollback::Details d(details);
    const QDateTime moment(QDate(2026, 1, 15), QTime(0, 0));
    // Each call names a table and its key column. The calls act on the g, c and s sets that were
    // loaded for the baseline.
    rb.RollBackTable(g, QStringLiteral("test_case_tree"), QStringLiteral("test_case_tree_id"), d, moment);
    rb.RollBackTable(c, QStringLiteral("test_cases"), QStringLiteral("test_case_id"), d, moment);
    rb.RollBackTable(s, QStringLiteral("test_steps"), QStringLiteral("test_step_id"), d, moment);
    const double rollbackTime = t.elapsed() / 1000.0;
    std::printf("rollback over %d change details: %.2f s (ratio to the bare load %.1f)\n", kDetails, rollbackTime,
                rollbackTime / load);
    // This is read after the million detail rows exist, so the peak includes them on top of the
    // export's own.
    std::printf("peak memory with the change details loaded: %ld MB\n", peakRssMb());
    return 0;
}
