#pragma once

#include "testplan/plan_tree_editors.h"

#include <functional>

// The plan tree's way to the group and test editors of this program. The step
// editor and the text-document export are reached through openers set by the
// code that provides them; while one is unset its command does nothing.
class PlanEditors : public PlanTreeEditors
{
public:
    using StepOpener = std::function<void(int stepId, QWidget *caller)>;
    using GroupExporter = std::function<void(int groupId, const ClientDataSet *rows, QWidget *caller)>;

    StepOpener stepOpener;
    GroupExporter groupExporter;

    void OpenTestEditor(bool isNew, int testId, int groupId, Done done, QWidget *caller) override;
    void OpenGroupEditor(bool isNew, int groupId, QWidget *caller, Done done) override;
    void OpenStepEditor(int stepId, QWidget *caller) override;
    void ExportGroup(int groupId, const ClientDataSet *rows, QWidget *caller) override;

    // The one the program registers at start-up.
    static PlanEditors &programEditors();
};
