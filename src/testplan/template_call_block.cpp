/*
 * A panel that links a step to a template test. setStep supplies the database and the step, and
 * Refresh reads the step's test_template_id and the template's number and name, then enables the
 * buttons to match. Choosing, clearing and editing parameter values each write through
 * TemplateParams or the values dialog, then call Refresh and emit signals the step editor uses to
 * lock the texts and reload generated ones. Each action runs inside guarded, which reports errors
 * instead of letting them leave a slot.
 */
#include "testplan/template_call_block.h"

#include "data/dm.h"
#include "data/du.h"
#include "testplan/plan_tree_editors.h"
#include "testplan/plan_tree_window.h"
#include "testplan/template_param_values_dialog.h"
#include "testplan/template_params.h"
#include "testplan/test_editor_errors.h"
#include "testplan/test_editor_window.h"
#include "ui_template_call_block.h"

#include <QPointer>
#include <QPushButton>

TemplateCallBlock::TemplateCallBlock(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TemplateCallBlock>()),
      m_pick([](TDM &dm, int &templateId, QWidget *p) { return TTestCase_TreeF::SelectTemplateTest(dm, templateId, p); }),
      m_editValues(&TemplateParamValuesDialog::Edit)
{
    ui->setupUi(this);
    connect(ui->btnDefineTemplate, &QPushButton::clicked, this, [this] { btnDefineTemplateClick(); });
    connect(ui->btnClearTemplate, &QPushButton::clicked, this, [this] { btnClearTemplateClick(); });
    connect(ui->btnOpenTemplate, &QPushButton::clicked, this, [this] { btnOpenTemplateClick(); });
    connect(ui->btnCallParams, &QPushButton::clicked, this, [this] { btnCallParamsClick(); });
    // Stays disabled until setStep supplies a database.
    setEnabled(false);
}

TemplateCallBlock::~TemplateCallBlock() = default;

void TemplateCallBlock::setStep(TDM &dm, int testId, int stepId)
{
    m_dm = &dm;
    m_testId = testId;
    m_stepId = stepId;
    setEnabled(true);
    guarded([this] { Refresh(); });
}

void TemplateCallBlock::Refresh()
{
    // Reset first, so with no step or no template the fields are empty and the link buttons are
    // off.
    m_templateId = 0;
    QString number;
    QString name;
    if (m_dm && m_stepId > 0) {
        m_templateId = VarToIntOrZero(
            m_dm->GetOneValueFmt(QStringLiteral("select test_template_id from test_steps where test_step_id = %d"), m_stepId));
        if (m_templateId > 0) {
            QVariant v;
            if (m_dm->TryGetOneValueFmt(v, QStringLiteral("select test_no from test_cases where test_case_id = %d"), m_templateId))
                number = v.toString();
            if (m_dm->TryGetOneValueFmt(v, QStringLiteral("select name from test_cases where test_case_id = %d"), m_templateId))
                name = v.toString();
        }
    }
    const bool calling = m_templateId > 0;
    ui->edTemplateNo->setText(number);
    ui->edTemplateName->setText(name);
    ui->btnClearTemplate->setEnabled(calling);
    ui->btnOpenTemplate->setEnabled(calling);
    // Values can be edited only when the linked template has at least one parameter; the && keeps
    // m_dm from being used when nothing is linked.
    ui->btnCallParams->setEnabled(calling && TemplateParams::ParamCount(*m_dm, m_templateId) > 0);
    // A change reported by RefreshGeneratedTexts makes the editor re-read the step's name and
    // description.
    if (calling && TemplateParams::RefreshGeneratedTexts(*m_dm, m_stepId))
        emit generatedTextsChanged();
}

int TemplateCallBlock::ensureSaved(bool checkTexts)
{
    // An unsaved step (id 0) is first saved through the editor's callback; a result of 0 means the
    // save was refused, and callers stop.
    if (m_stepId <= 0 && m_saveStep)
        m_stepId = m_saveStep(checkTexts);
    return m_stepId;
}

void TemplateCallBlock::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TemplateCallBlock::btnDefineTemplateClick()
{
    if (!m_dm)
        return;
    guarded([this] {
        // false skips the empty-text check, since a calling step gets its texts from the template.
        if (!ensureSaved(false))
            return;
        int chosen = m_templateId;
        // Cancelling the picker, or choosing the template already linked, writes nothing.
        if (!m_pick || !m_pick(*m_dm, chosen, this) || chosen == m_templateId)
            return;
        TemplateParams::SetTemplate(*m_dm, m_stepId, chosen);
        Refresh();
        emit templateChanged(m_templateId);
    });
}

void TemplateCallBlock::btnClearTemplateClick()
{
    if (!m_dm || m_stepId <= 0)
        return;
    guarded([this] {
        TemplateParams::ClearTemplate(*m_dm, m_stepId);
        Refresh();
        emit templateChanged(m_templateId);
        emit generatedTextsChanged();
    });
}

void TemplateCallBlock::btnOpenTemplateClick()
{
    if (!m_dm)
        return;
    if (m_templateId <= 0) {
        TDU::ShowMessageBox(QStringLiteral("Нельзя открыть шаблон теста - Вы его еще не сопоставили!"), nullptr,
                            UserInteraction::Critical);
        return;
    }
    QPointer<TemplateCallBlock> self(this);
    // The test editor may outlive this block, so the refresh callback holds a QPointer and does
    // nothing once the block is gone.
    auto refresh = [self](int) {
        if (self)
            self->guarded([self] { self->Refresh(); });
    };
    guarded([&] {
        if (PlanTreeEditors *editors = PlanTreeEditors::instance())
            editors->OpenTestEditor(false, m_templateId, 0, refresh, this);
        else
            TTestCase_TestEditF::OpenTestEditor(false, m_templateId, 0, refresh, this);
    });
}

void TemplateCallBlock::btnCallParamsClick()
{
    if (!m_dm || m_templateId <= 0)
        return;
    guarded([this] {
        if (!ensureSaved(true))
            return;
        if (m_editValues)
            m_editValues(*m_dm, m_templateId, m_stepId, this);
        // Refresh runs afterwards so the step's generated texts are rebuilt from the new values.
        Refresh();
    });
}
