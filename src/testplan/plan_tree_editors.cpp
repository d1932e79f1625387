/*
 * Keeps one process-wide PlanTreeEditors pointer, which setInstance replaces and instance returns;
 * it is nullptr until one is set.
 */
#include "testplan/plan_tree_editors.h"

namespace {
PlanTreeEditors *g_editors = nullptr;
}

PlanTreeEditors *PlanTreeEditors::instance()
{
    return g_editors;
}

void PlanTreeEditors::setInstance(PlanTreeEditors *editors)
{
    g_editors = editors;
}
