#pragma once

#include <QList>
#include <QString>

class TDM;

// The edit lock of a test (test_cases.locked / locked_user). The locks this
// process takes are remembered, so that those still held when the program quits
// normally are released even if a window holding one never got to close.
class TestLock
{
public:
    // flag "Y" locks the test for the current login, "N" clears the lock.
    static void SetTestLock(TDM &dm, int testId, const QString &flag);

    // Whether the test is locked, and by whom.
    struct State
    {
        bool locked = false;
        QString user;
    };
    static State Read(TDM &dm, int testId);

    // The tests this process locked and has not released yet.
    static QList<int> Held();
    // Releases every held lock that still carries the current login (a lock another
    // user broke and took over is theirs now). Errors are swallowed: the program is ending.
    static void ReleaseAll(TDM &dm);
};
