#pragma once

#include <QString>
#include <QStringList>

// The run states of run cases and step records, and how the state of a run
// case follows from the newest state of each of its listed steps.
namespace RunCaseState {

// The state of a run case whose listed steps stand at these states. A state
// that is not a run state throws with "Не известное состояние <state> шага!".
QString Derive(const QStringList &stepStates);
// The state a calling step takes from its nested run case's state.
QString CallingStepState(const QString &runCaseState);
// Neither empty, "NEW" nor "STRT".
bool IsFinished(const QString &state);

} // namespace RunCaseState
