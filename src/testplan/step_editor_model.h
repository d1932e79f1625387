#pragma once

#include "data/client_data_set.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

class TDM;
class TStoreMasterDetail;

// The step editor without its window: one step of a test loaded for editing (or a
// new one), its kind, the check and the logged save, and the copy and paste of a
// step with its parameter values through the program's one step copy buffer.
class StepEditorModel
{
public:
    explicit StepEditorModel(TDM &dm);

    // A new step of the test: nothing is written until Save.
    void OpenNew(int testId);
    // An existing step; an unknown id raises an error.
    void Open(int stepId);

    int stepId() const { return m_stepId; }
    int testId() const { return m_testId; }
    bool isNew() const { return m_stepId == 0; }
    // The step's test is a template (its steps then carry parameters).
    bool isTemplateTest() const { return m_templateTest; }
    QString Caption() const;

    const ClientDataSet &record() const { return m_record; }
    QVariant value(const QString &column) const { return m_record.FieldValue(column); }
    // A value equal to the current one changes nothing.
    void setValue(const QString &column, const QVariant &value);

    enum class Kind { Manual, Gui, Functional };
    Kind kind() const;
    // Writes the kind's letter into auto_test when it differs.
    void SetKind(Kind kind);
    static Kind KindOf(const QVariant &autoTest);
    // The automatic kinds carry their own step number.
    static bool HasAutoStepNo(Kind kind) { return kind != Kind::Manual; }

    bool RecordModified() const;
    // The name followed by the description's plain text must not be empty.
    std::optional<QString> Validate() const;
    static QString EmptyStepText() { return QStringLiteral("Необходимо заполнить название шага или его описание!"); }

    // Writes the step with its change-log rows (nothing when unchanged). A new step
    // becomes the existing one it was saved as.
    void Save();

    // Replaces the step copy buffer by this (saved) step and its parameter values.
    void CopyToBuffer();
    // Inserts the buffered step into this step's test in one transaction and opens
    // the copy; returns its id.
    int PasteFromBuffer();

    // The program's step copy buffer: at most one step, kept for the run.
    static TStoreMasterDetail &CopyBuffer();
    static bool BufferHoldsStep();

    // The test of a step (0 when there is no such step) and whether it is a template.
    static int TestOfStep(TDM &dm, int stepId);
    static bool IsTemplateStep(TDM &dm, int stepId);

private:
    void load(int stepId);
    QString recordSql() const;

    TDM &m_dm;
    ClientDataSet m_record;
    int m_stepId = 0;
    int m_testId = 0;
    bool m_templateTest = false;
};
