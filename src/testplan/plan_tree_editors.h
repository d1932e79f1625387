#pragma once

#include <functional>

class QWidget;
class ClientDataSet;

// What the plan tree asks of the windows that edit and export its rows. The
// editors and the export register one implementation at start-up; the tree
// only calls through it, so it needs none of them to build. Without an
// implementation the commands do nothing.
class PlanTreeEditors
{
public:
    // Called back with the saved id (a group after a successful OK; a test
    // whenever its editor closes, 0 for a new test never saved; -1 = nothing).
    using Done = std::function<void(int id)>;

    virtual ~PlanTreeEditors() = default;
    virtual void OpenTestEditor(bool isNew, int testId, int groupId, Done done, QWidget *caller) = 0;
    // For a new group groupId is its parent (0 = top level).
    virtual void OpenGroupEditor(bool isNew, int groupId, QWidget *caller, Done done) = 0;
    virtual void OpenStepEditor(int stepId, QWidget *caller) = 0;
    // The text document of a group; rows is the tree's row set when the export
    // follows the window's filter, else nullptr.
    virtual void ExportGroup(int groupId, const ClientDataSet *rows, QWidget *caller) = 0;

    static PlanTreeEditors *instance();
    // Does not take ownership.
    static void setInstance(PlanTreeEditors *editors);
};
