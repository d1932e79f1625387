/*
 * Folds the states of a run case's steps into one run-case state, and decides which states count
 * as finished. Derive first raises a flag for each step state it meets, then ranks the flags:
 * unfinished work first, then skipped, mixed, failed, not implemented, and passed last.
 */
#include "execution/run_case_state.h"

#include "data/velmora_exception.h"

namespace RunCaseState {

QString Derive(const QStringList &stepStates)
{
    bool unfinished = false, good = false, bad = false, notImpl = false, skipped = false;
    for (const QString &state : stepStates) {
        if (state.isEmpty() || state == QLatin1String("NEW")) {
            unfinished = true;
        } else if (state == QLatin1String("STRT")) {
            unfinished = good = bad = true;
        } else if (state == QLatin1String("PASS")) {
            good = true;
        } else if (state == QLatin1String("FAIL")) {
            bad = true;
        } else if (state == QLatin1String("MIX")) {
            good = bad = true;
        } else if (state == QLatin1String("NT_I")) {
            notImpl = true;
        } else if (state == QLatin1String("SKIP")) {
            skipped = true;
        } else {
            throw TVelmoraException(QStringLiteral("Не известное состояние ") + state + QStringLiteral(" шага!"));
        }
    }
    // Any unfinished step decides the result. {"PASS","NEW"} gives "STRT" and {"NEW","NEW"} gives
    // "NEW". An empty list raises no flag and falls through to "PASS".
    if (unfinished)
        return (good || bad) ? QStringLiteral("STRT") : QStringLiteral("NEW");
    // A step in NT_I does not stop this. {"SKIP","NT_I"} still gives "SKIP", because no step
    // passed or failed.
    if (skipped && !good && !bad)
        return QStringLiteral("SKIP");
    if (good && bad)
        return QStringLiteral("MIX");
    if (bad)
        return QStringLiteral("FAIL");
    return notImpl ? QStringLiteral("NT_I") : QStringLiteral("PASS");
}

QString CallingStepState(const QString &runCaseState)
{
    static const QStringList taken = {QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("MIX"),
                                      QStringLiteral("NT_I"), QStringLiteral("STRT"), QStringLiteral("SKIP")};
    // Every other value, including empty and "NEW", becomes "NEW".
    return taken.contains(runCaseState) ? runCaseState : QStringLiteral("NEW");
}

bool IsFinished(const QString &state)
{
    return !state.isEmpty() && state != QLatin1String("NEW") && state != QLatin1String("STRT");
}

} // namespace RunCaseState
