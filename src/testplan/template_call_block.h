#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class TDM;

namespace Ui {
class TemplateCallBlock;
}

// The template block of the step editor: which template the step calls, and
// the commands that set, clear and open it and give the call its values. While
// a template is set the step's name and description are generated from it;
// the host disables its name and description editors (isCalling()) and
// reloads them on generatedTextsChanged.
class TemplateCallBlock : public QWidget
{
    Q_OBJECT

public:
    // Saves a new step before a command needs its id (checkTexts: with the
    // name/description check); returns the step's id, 0 when not saved.
    using SaveStep = std::function<int(bool checkTexts)>;
    // The template picker: true on OK; templateId in: current, out: chosen (0 = none).
    using PickTemplate = std::function<bool(TDM &dm, int &templateId, QWidget *parent)>;
    // Edits the values a step gives the template.
    using EditValues = std::function<void(TDM &dm, int templateId, int stepId, QWidget *parent)>;

    explicit TemplateCallBlock(QWidget *parent = nullptr);
    ~TemplateCallBlock() override;

    // stepId 0: a new step, not saved yet.
    void setStep(TDM &dm, int testId, int stepId);
    int stepId() const { return m_stepId; }
    int templateId() const { return m_templateId; }
    bool isCalling() const { return m_templateId > 0; }

    void setSaveStep(SaveStep save) { m_saveStep = std::move(save); }
    void setTemplatePicker(PickTemplate pick) { m_pick = std::move(pick); }
    void setValuesEditor(EditValues edit) { m_editValues = std::move(edit); }

    // Rereads the link, shows it and regenerates the step's texts.
    void Refresh();

    void btnDefineTemplateClick();
    void btnClearTemplateClick();
    void btnOpenTemplateClick();
    void btnCallParamsClick();

signals:
    // The step now calls another template, or none.
    void templateChanged(int templateId);
    // The generated name or description was written to the step.
    void generatedTextsChanged();

private:
    // The step's id, saving a new step first; 0 when that did not happen.
    int ensureSaved(bool checkTexts);
    void guarded(const std::function<void()> &action);

    std::unique_ptr<Ui::TemplateCallBlock> ui;
    TDM *m_dm = nullptr;
    int m_testId = 0;
    int m_stepId = 0;
    int m_templateId = 0;
    SaveStep m_saveStep;
    PickTemplate m_pick;
    EditValues m_editValues;
};
