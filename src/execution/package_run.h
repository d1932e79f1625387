#pragma once

#include <functional>

class TDM;

// Starting a run of a package: the run and one "NEW" run case per live,
// non-template test of the package, written together or not at all.
class PackageRun
{
public:
    // Asks "Перейти в режим выполнения тестов?"; 0 when declined, else the new run's
    // id, after which the registered run window is opened for it.
    static int StartPackageRun(TDM &dm, int packageId);
    // The same without the question and without opening a window.
    static int CreateRun(TDM &dm, int packageId);

    // The run window registers itself here; until one does, a started run is only
    // written and waits in the list of runs.
    using RunWindowOpener = std::function<void(int runId)>;
    static void SetRunWindowOpener(RunWindowOpener opener);
};
