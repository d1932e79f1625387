/*
 * A modeless editor window over a StepEditorModel. Line edits and text frames feed the model
 * through textEdited and DataChanged connections, and showRecord copies the model back into the
 * widgets. SaveStep flushes the rich-text frames, validates, saves and refreshes the owning step
 * list. Each step shown emits StepLoaded, which hands the step to the embedded TemplateCallBlock;
 * the block asks the window to save through a callback and reports template changes back. The
 * window deletes itself on close, and open editors are found by scanning top-level widgets.
 */
#include "testplan/step_editor_window.h"
#include "ui_step_editor_window.h"

#include "data/dm.h"
#include "data/du.h"
#include "security/log_viewer_window.h"
#include "testplan/run_history_window.h"
#include "testplan/template_call_block.h"
#include "testplan/template_param_list_dialog.h"
#include "testplan/test_editor_errors.h"
#include "testplan/test_steps_frame.h"
#include "widgets/form_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QSignalBlocker>
#include <QTextEdit>

TtestStep_EditF::TtestStep_EditF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TtestStep_EditF>()), m_dm(dm), m_model(dm)
{
    ui->setupUi(this);
    // The window frees itself when closed, so a pointer returned by OpenStepEditor must not be
    // used after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);
    for (TframeTextEditF *frame : {ui->frDescription, ui->frResult, ui->frComment})
        frame->SetControlBar(ui->barText);
    ui->splText->setStretchFactor(0, 3);
    ui->splText->setStretchFactor(1, 2);
    ui->splText->setStretchFactor(2, 1);

    connect(ui->btnOK, &QPushButton::clicked, this, &TtestStep_EditF::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TtestStep_EditF::btnCancelClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TtestStep_EditF::btnAddClick);
    connect(ui->btnPrior, &QToolButton::clicked, this, &TtestStep_EditF::btnPriorClick);
    connect(ui->btnNext, &QToolButton::clicked, this, &TtestStep_EditF::btnNextClick);
    connect(ui->btnCopy, &QPushButton::clicked, this, &TtestStep_EditF::btnCopyClick);
    connect(ui->btnPaste, &QPushButton::clicked, this, &TtestStep_EditF::btnPasteClick);
    connect(ui->btnBugs, &QPushButton::clicked, this, &TtestStep_EditF::btnBugsClick);
    connect(ui->btnHistory, &QPushButton::clicked, this, &TtestStep_EditF::btnHistoryClick);
    connect(ui->btnRunHistory, &QPushButton::clicked, this, &TtestStep_EditF::btnRunHistoryClick);
    connect(ui->btnStepParams, &QPushButton::clicked, this, &TtestStep_EditF::btnStepParamsClick);
    // activated fires only for choices the user makes, so setting the index in showRecord does not
    // write auto_test.
    connect(ui->cbAutoTest, &QComboBox::activated, this, &TtestStep_EditF::cbAutoTestChange);
    // textEdited, unlike textChanged, ignores setText, so showRecord filling the fields does not
    // mark the record modified.
    connect(ui->edStepNo, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("step_no"), text); });
    connect(ui->edName, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("name"), text); });
    connect(ui->edAutoStepNo, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("auto_step_no"), text); });
    connect(ui->frDescription, &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("description"), value); });
    connect(ui->frResult, &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("result"), value); });
    connect(ui->frComment, &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("comment"), value); });

    m_templateBlock = new TemplateCallBlock(ui->gbTemplate);
    m_templateBlock->setObjectName(QStringLiteral("frmTemplate"));
    ui->gbTemplate->layout()->addWidget(m_templateBlock);
    // The block's save request returns the saved step id, or 0 when the save is refused or fails;
    // the block treats 0 as a reason to stop.
    m_templateBlock->setSaveStep([this](bool checkTexts) { return SaveStep(checkTexts) ? m_model.stepId() : 0; });
    connect(m_templateBlock, &TemplateCallBlock::templateChanged, this, [this] { applyTemplateLink(); });
    connect(m_templateBlock, &TemplateCallBlock::generatedTextsChanged, this, [this] { takeGeneratedTexts(); });
    // Connected once the block exists, so each showRecord hands the block the current step and
    // then re-applies the read-only state of the texts.
    connect(this, &TtestStep_EditF::StepLoaded, this, [this](int stepId, int testId) {
        m_templateBlock->setStep(m_dm, testId, stepId);
        applyTemplateLink();
    });
}

void TtestStep_EditF::applyTemplateLink()
{
    // A calling step's name and description are made from the template: not typed.
    const bool calling = m_templateBlock->isCalling();
    ui->edName->setReadOnly(calling);
    ui->frDescription->RichEdit()->setReadOnly(calling);
}

void TtestStep_EditF::takeGeneratedTexts()
{
    // A new step has no database row to read generated texts from.
    if (m_model.isNew())
        return;
    try {
        // The texts are read back from the database and put into the model directly, because
        // setText on the name field does not emit textEdited and so would not reach the model.
        const QVariantList row = m_dm.GetOneRecordFmt(
            QStringLiteral("select name, description from test_steps where test_step_id = %d"), m_model.stepId());
        m_model.setValue(QStringLiteral("name"), row.value(0));
        m_model.setValue(QStringLiteral("description"), row.value(1));
        ui->edName->setText(row.value(0).toString());
        ui->frDescription->SetData(row.value(1));
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

TtestStep_EditF::~TtestStep_EditF() = default;

std::function<void(int, int)> &TtestStep_EditF::bugListOpener()
{
    // A function-local static, so the hook exists before anything assigns it; while it is empty,
    // showRecord disables the Bugs button and btnBugsClick does nothing.
    static std::function<void(int, int)> opener;
    return opener;
}

std::function<void(int, QWidget *)> &TtestStep_EditF::stepParamsOpener()
{
    static std::function<void(int, QWidget *)> opener;
    return opener;
}

void TtestStep_EditF::showStepParams()
{
    // The list inserts a chosen parameter into the text being edited.
    QTextEdit *target = nullptr;
    // If the control bar throws instead of giving an editor, the parameter goes into the
    // description instead.
    try {
        target = ui->barText->RichEdit();
    } catch (const std::exception &) {
        target = ui->frDescription->RichEdit();
    }
    TemplateParamListDialog::ShowList(m_dm, m_model.testId(), target, this);
}

QWidget *TtestStep_EditF::templateBlockHost() const
{
    return ui->gbTemplate;
}

TtestStep_EditF *TtestStep_EditF::FindEditor(int stepId)
{
    // Zero is the id of an unsaved step, so several new-step editors are never mistaken for one
    // another.
    if (stepId == 0)
        return nullptr;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *editor = qobject_cast<TtestStep_EditF *>(w); editor && editor->stepId() == stepId)
            return editor;
    return nullptr;
}

TtestStep_EditF *TtestStep_EditF::OpenStepEditor(int stepId, int testId, bool isNew, Callback callback,
                                                 TtestSteps_List *list, QWidget *owner, bool isTemplate)
{
    Q_UNUSED(isTemplate) // the model reads it with the step's test
    if (TtestStep_EditF *open = isNew ? nullptr : FindEditor(stepId)) {
        ShowFormRestored(open);
        return open;
    }
    auto *editor = new TtestStep_EditF(*DM);
    // If opening fails, for example on an unknown step id, the unparented window is deleted before
    // the error goes on to the caller.
    try {
        if (isNew)
            editor->openNew(testId);
        else
            editor->openStep(stepId);
    } catch (...) {
        delete editor;
        throw;
    }
    // Set only after a successful open, so a failed open never reaches the callback.
    editor->m_callback = std::move(callback);
    editor->m_list = list;
    editor->m_owner = owner;
    PrepareNewForm(editor);
    CascadeForm(editor);
    ShowFormRestored(editor);
    if (isNew)
        editor->ui->edStepNo->setFocus();
    return editor;
}

TtestStep_EditF *TtestStep_EditF::OpenStepById(int stepId)
{
    // TestOfStep gives 0 for a missing step, which becomes an error here instead of an editor for
    // test 0.
    const int testId = StepEditorModel::TestOfStep(*DM, stepId);
    if (testId == 0)
        TDU::RaiseProgramError(QStringLiteral("Шаг с ID = ") + QString::number(stepId) + QStringLiteral(" не найден."));
    return OpenStepEditor(stepId, testId, false, nullptr, nullptr, nullptr, StepEditorModel::IsTemplateStep(*DM, stepId));
}

void TtestStep_EditF::openNew(int testId)
{
    m_model.OpenNew(testId);
    showRecord();
    ui->edStepNo->setFocus();
}

void TtestStep_EditF::openStep(int stepId)
{
    m_model.Open(stepId);
    showRecord();
}

void TtestStep_EditF::showRecord()
{
    setWindowTitle(m_model.Caption());
    ui->edStepNo->setText(m_model.value(QStringLiteral("step_no")).toString());
    ui->edName->setText(m_model.value(QStringLiteral("name")).toString());
    ui->edAutoStepNo->setText(m_model.value(QStringLiteral("auto_step_no")).toString());
    ui->frDescription->SetData(m_model.value(QStringLiteral("description")));
    ui->frResult->SetData(m_model.value(QStringLiteral("result")));
    ui->frComment->SetData(m_model.value(QStringLiteral("comment")));
    const StepEditorModel::Kind kind = m_model.kind();
    {
        // The combo index equals the Kind value (0 Manual, 1 Gui, 2 Functional); the blocker keeps
        // other listeners quiet while it is set.
        const QSignalBlocker block(ui->cbAutoTest);
        ui->cbAutoTest->setCurrentIndex(int(kind));
    }
    applyKind(kind);
    // An empty frame until the template block is placed in it.
    ui->gbTemplate->setVisible(ui->gbTemplate->layout()->count() > 0);
    ui->btnStepParams->setVisible(m_model.isTemplateTest());
    // Paste depends on the process-wide buffer, which another editor may have filled since this
    // window last showed a step.
    ui->btnPaste->setEnabled(StepEditorModel::BufferHoldsStep());
    ui->btnBugs->setEnabled(bool(bugListOpener()));
    ui->btnHistory->setEnabled(!m_model.isNew());
    ui->btnRunHistory->setEnabled(!m_model.isNew());
    ui->btnCopy->setEnabled(true);
    emit StepLoaded(m_model.stepId(), m_model.testId());
}

void TtestStep_EditF::cbAutoTestChange(int index)
{
    // Relies on the combo items staying in Kind order; index 1, for example, becomes Gui and
    // writes "G".
    const auto kind = StepEditorModel::Kind(index);
    m_model.SetKind(kind);
    applyKind(kind);
}

void TtestStep_EditF::applyKind(StepEditorModel::Kind kind)
{
    const bool on = StepEditorModel::HasAutoStepNo(kind);
    ui->edAutoStepNo->setEnabled(on);
    // The colour says at a glance whether the number belongs to this kind of step.
    QPalette p = ui->edAutoStepNo->palette();
    // Example: Manual has no auto step number, so the field is disabled and painted in the Button
    // colour; Gui or Functional restore the Base colour.
    p.setColor(QPalette::Base, palette().color(on ? QPalette::Base : QPalette::Button));
    ui->edAutoStepNo->setPalette(p);
}

void TtestStep_EditF::pullEdits()
{
    // The rich-text frames are flushed here, before the check and the save, since their content
    // reaches the model only through DataChanged.
    ui->frDescription->SaveIfModified();
    ui->frResult->SaveIfModified();
    ui->frComment->SaveIfModified();
}

bool TtestStep_EditF::SaveStep(bool checkName)
{
    pullEdits();
    if (checkName) {
        if (const auto failure = m_model.Validate()) {
            TDU::Warn(*failure, ui->edName);
            return false;
        }
    }
    try {
        // Save itself skips writing when RecordModified is false, and an unchanged step still
        // counts as saved here.
        m_model.Save();
    } catch (const std::exception &e) {
        ReportPlanError(e);
        return false;
    }
    setWindowTitle(m_model.Caption());
    // After the first save of a new step these buttons turn on, since the step now has an id.
    ui->btnHistory->setEnabled(!m_model.isNew());
    ui->btnRunHistory->setEnabled(!m_model.isNew());
    refreshList();
    return true;
}

void TtestStep_EditF::refreshList()
{
    // m_list is a QPointer, so it is null both when no list was given and when the list has been
    // destroyed.
    if (!m_list)
        return;
    try {
        m_list->Refresh();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

bool TtestStep_EditF::HasUnsavedWork() const
{
    // The frames are checked as well because their edits may not have reached the model yet.
    return m_model.RecordModified() || ui->frDescription->IsModified() || ui->frResult->IsModified()
           || ui->frComment->IsModified();
}

QString TtestStep_EditF::UnsavedWorkQuestion() const
{
    return QStringLiteral("Пропадут внесенные в описание шага изменения. Продолжать?");
}

void TtestStep_EditF::btnOKClick()
{
    // Edits still in a field are taken before anything is checked.
    ui->btnOK->setFocus();
    if (!SaveStep())
        return;
    close();
}

void TtestStep_EditF::btnCancelClick()
{
    close();
}

void TtestStep_EditF::closeEvent(QCloseEvent *event)
{
    // Whether unsaved work may be lost was asked before this point.
    if (m_callback)
        m_callback(m_model.stepId());
    m_callback = nullptr;
    event->accept();
}

void TtestStep_EditF::btnAddClick()
{
    if (!SaveStep())
        return;
    try {
        // The test id is taken before openNew replaces the step, which keeps the new step in the
        // same test.
        openNew(m_model.testId());
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestStep_EditF::btnPriorClick()
{
    move(false);
}

void TtestStep_EditF::btnNextClick()
{
    move(true);
}

void TtestStep_EditF::move(bool forward)
{
    // Moving needs the list to still exist and to sit in the window given as owner; otherwise the
    // test form is treated as closed.
    if (!m_owner || !m_list || m_list->window() != m_owner) {
        TDU::Warn(QStringLiteral("Форма с тестом закрыта."));
        return;
    }
    try {
        // The list is refreshed first so the neighbour is taken from the current order; a target
        // of 0 means there is no step in that direction.
        m_list->Refresh();
        const int target = m_list->steps().neighbour(m_model.stepId(), forward);
        if (target == 0) {
            TDU::Warn(QStringLiteral("Редактируется последний шаг!"));
            return;
        }
        // Another editor already holding the target would give two windows on one step, so the
        // move is refused.
        if (TtestStep_EditF *other = FindEditor(target); other && other != this) {
            TDU::Warn(QStringLiteral("Уже открыта форма с редактирование шага ") + QString::number(target)
                      + QStringLiteral(" Используйте F11 для получения списка открытых окон."));
            return;
        }
        // The current step is saved only once the target is known to be free, so a refused move
        // writes nothing.
        if (!SaveStep())
            return;
        openStep(target);
        m_list->SetCurrentStep(target);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestStep_EditF::btnCopyClick()
{
    // Copy needs a saved step, and CopyToBuffer reads the row from the database, so saving first
    // puts the pending edits into the copy.
    if (!SaveStep())
        return;
    try {
        m_model.CopyToBuffer();
    } catch (const std::exception &e) {
        ReportPlanError(e);
        return;
    }
    ui->btnPaste->setEnabled(StepEditorModel::BufferHoldsStep());
}

void TtestStep_EditF::btnPasteClick()
{
    if (!StepEditorModel::BufferHoldsStep())
        return;
    // The pasted step replaces the one shown: its unsaved edits are not dropped silently.
    if (HasUnsavedWork() && !TDU::AskYesNo(UnsavedWorkQuestion(), this))
        return;
    try {
        // PasteFromBuffer reloads the model with the new copy, so showRecord then shows the pasted
        // step, not the one edited before.
        m_model.PasteFromBuffer();
    } catch (const std::exception &e) {
        ReportPlanError(e);
        return;
    }
    showRecord();
    refreshList();
    TDU::Info(QStringLiteral("Шаг скопирован успешно."));
}

void TtestStep_EditF::btnBugsClick()
{
    if (!bugListOpener())
        return;
    // A new step is saved first because the bug list works by step id; the same id serves both as
    // the step for new bugs and as the list filter.
    if (m_model.isNew() && !SaveStep())
        return;
    bugListOpener()(m_model.stepId(), m_model.stepId());
}

void TtestStep_EditF::btnHistoryClick()
{
    try {
        if (m_model.isNew())
            TDU::RaiseProgramError(QStringLiteral("История изменений не доступна, запись еще не сохранена в БД!"));
        TLogEventDtlViewF::ShowRecordHistory(QStringLiteral("test_steps"), m_model.stepId(), m_model.record(), this);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestStep_EditF::btnRunHistoryClick()
{
    try {
        TtestRun_History::ShowStepHistory(m_model.stepId(), this);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestStep_EditF::btnStepParamsClick()
{
    if (m_model.isNew())
        return;
    // A registered opener takes precedence; without one, the window shows the parameter list that
    // inserts into the text being edited.
    if (stepParamsOpener())
        stepParamsOpener()(m_model.stepId(), this);
    else
        showStepParams();
}
