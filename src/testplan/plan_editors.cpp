/*
 * Forwards each PlanTreeEditors request to the test, group or step editor window, and hands group
 * export to the exportGroup function set from outside.
 */
#include "testplan/plan_editors.h"

#include "testplan/group_editor_window.h"
#include "testplan/step_editor_window.h"
#include "testplan/test_editor_window.h"

void PlanEditors::OpenTestEditor(bool isNew, int testId, int groupId, Done done, QWidget *caller)
{
    TTestCase_TestEditF::OpenTestEditor(isNew, testId, groupId, std::move(done), caller);
}

void PlanEditors::OpenGroupEditor(bool isNew, int groupId, QWidget *caller, Done done)
{
    TTestCase_TreeEditF::OpenGroupEditor(isNew, groupId, caller, std::move(done));
}

void PlanEditors::OpenStepEditor(int stepId, QWidget *caller)
{
    // The step editor opens by id alone; the caller is not used.
    Q_UNUSED(caller)
    TtestStep_EditF::OpenStepById(stepId);
}

void PlanEditors::ExportGroup(int groupId, const ClientDataSet *rows, QWidget *caller)
{
    // Until exportGroup is assigned, an export request is silently dropped.
    if (exportGroup)
        exportGroup(groupId, rows, caller);
}

PlanEditors &PlanEditors::programEditors()
{
    // A function-local static, created on the first call and shared by every caller.
    static PlanEditors editors;
    return editors;
}
