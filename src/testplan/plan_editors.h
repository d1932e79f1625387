#pragma once

#include "testplan/plan_tree_editors.h"

#include <functional>

// The plan tree's editors as this library provides them: the test, group and step
// editors. The text-document export lives in a later library and is handed in.
class PlanEditors : public PlanTreeEditors
{
public:
    void OpenTestEditor(bool isNew, int testId, int groupId, Done done, QWidget *caller) override;
    void OpenGroupEditor(bool isNew, int groupId, QWidget *caller, Done done) override;
    void OpenStepEditor(int stepId, QWidget *caller) override;
    void ExportGroup(int groupId, const ClientDataSet *rows, QWidget *caller) override;

    // Until one is set the export does nothing.
    std::function<void(int groupId, const ClientDataSet *rows, QWidget *caller)> exportGroup;

    // The one the program registers at start-up.
    static PlanEditors &programEditors();
};
