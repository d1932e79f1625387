#pragma once

#include "testplan/plan_tree_window.h"

// The use of templates ("Использование шаблонов"): the plan tree window in
// TemplateRelation mode, a class of its own so that it and the plan window are
// two separate windows.
class TTestCase_TemplateTreeF : public TTestCase_TreeF
{
    Q_OBJECT

public:
    explicit TTestCase_TemplateTreeF(TDM &dm, QWidget *parent = nullptr)
        : TTestCase_TreeF(dm, PlanTreeMode::TemplateRelation, 0, parent)
    {
    }
};
