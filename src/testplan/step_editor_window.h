#pragma once

#include "testplan/step_editor_model.h"
#include "widgets/unsaved_work.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class TemplateCallBlock;
class TDM;
class TtestSteps_List;
namespace Ui {
class TtestStep_EditF;
}

// The editor of one step ("Шаг теста"): modeless, one per step, able to move to the
// neighbouring steps of its test and to start a new step in the same window. The
// callback receives the step id when the window closes.
class TtestStep_EditF : public QWidget, public UnsavedWork
{
    Q_OBJECT

public:
    using Callback = std::function<void(int stepId)>;

    explicit TtestStep_EditF(TDM &dm, QWidget *parent = nullptr);
    ~TtestStep_EditF() override;

    // Opens the step (or a new step of the test) in an editor, or brings forward the
    // editor already open for it. list and owner are the step list and the window it
    // sits in, used to move between steps; both may be nullptr.
    static TtestStep_EditF *OpenStepEditor(int stepId, int testId, bool isNew, Callback callback, TtestSteps_List *list,
                                           QWidget *owner, bool isTemplate);
    // Opens a step known only by its id (its test and template flag are looked up).
    static TtestStep_EditF *OpenStepById(int stepId);
    // The open editor of the step, if any.
    static TtestStep_EditF *FindEditor(int stepId);

    // ---- filled in at start-up by the parts that come later
    // The bug list restricted to a step, with the step for new bugs; without it
    // "Ошибки" is off.
    static std::function<void(int newBugStep, int listStep)> &bugListOpener();
    // The parameters of a step of a template test.
    static std::function<void(int stepId, QWidget *parent)> &stepParamsOpener();

    const StepEditorModel &model() const { return m_model; }
    int stepId() const { return m_model.stepId(); }
    int testId() const { return m_model.testId(); }
    // Where the template block of the step is placed (an empty layout until then).
    QWidget *templateBlockHost() const;

    // Saves the step; checkName false skips the check of an empty step (a save made
    // before a template is chosen). False when refused or failed (already reported).
    bool SaveStep(bool checkName = true);

    bool HasUnsavedWork() const override;
    QString UnsavedWorkQuestion() const override;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnAddClick();
    void btnPriorClick();
    void btnNextClick();
    void btnCopyClick();
    void btnPasteClick();
    void btnBugsClick();
    void btnHistoryClick();
    void btnRunHistoryClick();
    void btnStepParamsClick();
    void cbAutoTestChange(int index);

signals:
    // Another step (or a new one) is now shown.
    void StepLoaded(int stepId, int testId);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void openNew(int testId);
    void openStep(int stepId);
    void showRecord();
    void applyKind(StepEditorModel::Kind kind);
    void pullEdits();
    void move(bool forward);
    void refreshList();
    void applyTemplateLink();
    void takeGeneratedTexts();
    void showStepParams();

    std::unique_ptr<Ui::TtestStep_EditF> ui;
    TDM &m_dm;
    StepEditorModel m_model;
    Callback m_callback;
    QPointer<TtestSteps_List> m_list;
    QPointer<QWidget> m_owner;
    TemplateCallBlock *m_templateBlock = nullptr;
};
