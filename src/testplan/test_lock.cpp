#include "testplan/test_lock.h"

#include "data/dm.h"

#include <QCoreApplication>

namespace {

QList<int> &heldLocks()
{
    static QList<int> held;
    return held;
}

// Editors release their lock when they close, and the launcher closes them first;
// this catches a lock whose window was never closed before the event loop ended.
void releaseAtQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        if (DM)
            TestLock::ReleaseAll(*DM);
    });
}

} // namespace

void TestLock::SetTestLock(TDM &dm, int testId, const QString &flag)
{
    const bool lock = flag == QLatin1String("Y");
    dm.RunSQLFmt(QStringLiteral("update test_cases set locked = '%s', locked_user = '%s'  where test_case_id = %d"),
                 lock ? QStringLiteral("Y") : QStringLiteral("N"), lock ? QuoteSQL(dm.CurrentLogin()) : QString(),
                 testId);
    heldLocks().removeAll(testId);
    if (lock) {
        heldLocks().append(testId);
        releaseAtQuit();
    }
}

TestLock::State TestLock::Read(TDM &dm, int testId)
{
    QVariantList record;
    State state;
    if (dm.TryGetOneRecordFmt(record, QStringLiteral("select locked, locked_user from test_cases where test_case_id = %d"),
                              testId)) {
        state.locked = record.value(0).toString() == QLatin1String("Y");
        state.user = record.value(1).toString();
    }
    return state;
}

QList<int> TestLock::Held()
{
    return heldLocks();
}

void TestLock::ReleaseAll(TDM &dm)
{
    const QList<int> held = heldLocks();
    heldLocks().clear();
    for (int id : held) {
        try {
            dm.RunSQLFmt(QStringLiteral("update test_cases set locked = 'N', locked_user = ''  where test_case_id = %d "
                                        "and locked = 'Y' and locked_user = '%s'"),
                         id, QuoteSQL(dm.CurrentLogin()));
        } catch (const std::exception &) {
            // A lost connection cannot be helped at exit; the other tests are still tried.
        }
    }
}
