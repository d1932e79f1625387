/*
 * Writes a new run of a package together with one run case per linked test that is neither
 * archived nor a template. It then hands the run id to a window opener registered from elsewhere
 * in the program. The opener lives in a function-local static, so it starts empty and persists for
 * the whole program.
 */
#include "execution/package_run.h"

#include "data/clock.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"

namespace {
PackageRun::RunWindowOpener &runWindowOpener()
{
    static PackageRun::RunWindowOpener opener;
    return opener;
}
} // namespace

void PackageRun::SetRunWindowOpener(RunWindowOpener opener)
{
    runWindowOpener() = std::move(opener);
}

int PackageRun::CreateRun(TDM &dm, int packageId)
{
    const QString now = DateTimeToSQLText(Clock::now());
    const QString login = QuoteSQL(dm.CurrentLogin());
    // A run without its cases would look finished to the completion check: both or neither.
    const bool own = !dm.InTransaction();
    if (own)
        dm.BeginTransaction();
    try {
        dm.RunSQLFmt(QStringLiteral("insert into runs (test_lab_id, start_run, state, user_id, lu_time)  "
                                    "values (%d, '%s', 'NEW', '%s', '%s') "),
                     packageId, now, login, now);
        // Read right after the runs insert, so it is the id of that new row.
        const int runId = dm.LastIdentity();
        // A single insert-select copies every qualifying link, so a package with no live tests
        // gets a run with no cases.
        dm.RunSQLFmt(QStringLiteral("insert into run_cases (test_run_id, test_case_id, state, user_id, lu_time)  "
                                    "select %d, tc.test_case_id, 'NEW', '%s', '%s' from test_lab2case tc, test_cases t "
                                    "    where tc.test_lab_id = %d      and t.test_case_id = tc.test_case_id      "
                                    "and t.is_archive = 'N'      and t.is_template = 'N' "),
                     runId, login, now, packageId);
        if (own)
            dm.CommitTransaction();
        return runId;
    } catch (...) {
        if (own)
            dm.RollbackTransaction();
        throw;
    }
}

int PackageRun::StartPackageRun(TDM &dm, int packageId)
{
    // A package id of 0 or less means the package has not been saved yet.
    if (packageId <= 0)
        TDU::WarnAndAbort(QStringLiteral("Необходимо предварительно сохранить новый пакет тестов"));
    if (!TDU::AskYesNo(QStringLiteral("Перейти в режим выполнения тестов?")))
        return 0;
    const int runId = CreateRun(dm, packageId);
    // With no registered opener, the run is only written.
    if (runWindowOpener())
        runWindowOpener()(runId);
    return runId;
}
