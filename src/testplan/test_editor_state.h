#pragma once

#include <QString>

class TDM;

// State operations on tests and groups shared by the editors and the plan tree.
namespace TestState {

// Sets the state of a test or group when one of the user's roles may move it from
// its current state to the new one, writing the state event and the logged save in
// one transaction. A refused change raises an error, or when silent is only
// reported by the result (so a subtree can be changed as far as the rights go).
bool ChangeTestState(TDM &dm, int objectId, int newStateId, bool isGroup, bool silent);

// The id of the state with this name; an unknown name raises TVelmoraException.
int StateIdByName(TDM &dm, const QString &name);

} // namespace TestState
