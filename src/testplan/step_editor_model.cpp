/*
 * Keeps one row of test_steps in a ClientDataSet, and a step id of 0 marks it as new. OpenNew
 * builds an empty row from a query that matches nothing. Open and both save paths go through load,
 * which re-reads the row from the database, so a new step turns into an existing one under its
 * identity value. Copy and paste go through a single function-static TStoreMasterDetail that every
 * model in the process shares.
 */
#include "testplan/step_editor_model.h"

#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/store_master_detail.h"
#include "data/velmora_exception.h"
#include "richtext/rich_text.h"

namespace {
const QString kTable = QStringLiteral("test_steps");
const QString kKey = QStringLiteral("test_step_id");
} // namespace

StepEditorModel::StepEditorModel(TDM &dm) : m_dm(dm) {}

void StepEditorModel::OpenNew(int testId)
{
    // "where 1 =2" returns no rows, so the set gets the table's columns without data; appendRow
    // then adds the single row that is edited.
    m_dm.LoadDataSet(m_record, QStringLiteral("select * from test_steps where 1 =2"));
    m_record.appendRow();
    m_record.SetFieldValue(QStringLiteral("test_case_id"), testId);
    m_record.SetFieldValue(QStringLiteral("is_archive"), QStringLiteral("N"));
    m_stepId = 0;
    m_testId = testId;
    // Read from the test directly because a new step has no id to join through, unlike load, which
    // uses IsTemplateStep.
    m_templateTest = m_dm.GetOneValueFmt(QStringLiteral("select is_template from test_cases where test_case_id = %d"), testId)
                         .toString()
                     == QLatin1String("Y");
}

void StepEditorModel::Open(int stepId)
{
    load(stepId);
}

QString StepEditorModel::recordSql() const
{
    return QStringLiteral("select * from test_steps where test_step_id = ") + QString::number(m_stepId);
}

void StepEditorModel::load(int stepId)
{
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, QStringLiteral("select * from test_steps where test_step_id = ") + QString::number(stepId));
    // An unknown id raises an error before any member is replaced, so the model still holds the
    // step it had before.
    if (ds.isEmpty())
        TDU::RaiseProgramError(QStringLiteral("Шаг с ID = ") + QString::number(stepId) + QStringLiteral(" не найден."));
    ds.first();
    m_record = std::move(ds);
    m_stepId = stepId;
    m_testId = m_record.FieldInt(QStringLiteral("test_case_id"));
    m_templateTest = IsTemplateStep(m_dm, stepId);
}

QString StepEditorModel::Caption() const
{
    if (isNew())
        return QStringLiteral("Тест ") + QString::number(m_testId) + QStringLiteral(". ") + QStringLiteral("Добавление шага");
    return QStringLiteral("Шаг ") + QString::number(m_stepId);
}

void StepEditorModel::setValue(const QString &column, const QVariant &value)
{
    const QVariant old = m_record.FieldValue(column);
    // Nullness is compared as well as the value, so a change between null and a non-null value is
    // written even when == alone would call the two equal.
    if (old.isNull() == value.isNull() && old == value)
        return;
    m_record.SetFieldValue(column, value);
}

StepEditorModel::Kind StepEditorModel::KindOf(const QVariant &autoTest)
{
    const QString v = autoTest.toString();
    if (v == QLatin1String("G"))
        return Kind::Gui;
    if (v == QLatin1String("F"))
        return Kind::Functional;
    return Kind::Manual;
}

StepEditorModel::Kind StepEditorModel::kind() const
{
    return KindOf(value(QStringLiteral("auto_test")));
}

void StepEditorModel::SetKind(Kind kind)
{
    // G for GUI, F for functional, M for manual; KindOf maps the letters back, and it reads any
    // other letter, null included, as manual.
    const QString letter = kind == Kind::Gui ? QStringLiteral("G") : kind == Kind::Functional ? QStringLiteral("F")
                                                                                              : QStringLiteral("M");
    if (value(QStringLiteral("auto_test")).toString() != letter)
        m_record.SetFieldValue(QStringLiteral("auto_test"), letter);
}

bool StepEditorModel::RecordModified() const
{
    if (!isNew())
        return m_record.hasChanges();
    // A new step holds only its test and live flag until the user types something.
    const QStringList columns = m_record.columnNames();
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].compare(QLatin1String("test_case_id"), Qt::CaseInsensitive) != 0
            && columns[c].compare(QLatin1String("is_archive"), Qt::CaseInsensitive) != 0
            && !m_record.value(m_record.recNo(), c).isNull())
            return true;
    return false;
}

std::optional<QString> StepEditorModel::Validate() const
{
    const QString text = value(QStringLiteral("name")).toString()
                         + RichText::plainText(value(QStringLiteral("description")));
    if (text.trimmed().isEmpty())
        return EmptyStepText();
    return std::nullopt;
}

void StepEditorModel::Save()
{
    if (!RecordModified())
        return;
    if (isNew()) {
        // A new row is posted against the empty-result query, and LastIdentity is read right after
        // to learn the key the insert got; reloading by that key switches the model from new to
        // existing.
        m_dm.PostWithLog(m_record, QStringLiteral("select * from test_steps where 1 =2"), false, kKey, kTable);
        const int id = m_dm.LastIdentity();
        load(id);
        return;
    }
    m_dm.PostWithLog(m_record, recordSql(), false, kKey, kTable);
    // The row is re-read after posting so the model holds the stored values.
    load(m_stepId);
}

TStoreMasterDetail &StepEditorModel::CopyBuffer()
{
    // Function-local static, created on first use and shared by every editor, so a copy made in
    // one window can be pasted in another.
    static TStoreMasterDetail buffer;
    return buffer;
}

bool StepEditorModel::BufferHoldsStep()
{
    return CopyBuffer().loaded();
}

void StepEditorModel::CopyToBuffer()
{
    if (isNew())
        TDU::RaiseProgramError(QStringLiteral("Шаг еще не сохранен в БД!"));
    TStoreMasterDetail &buffer = CopyBuffer();
    // Old nodes are cleared before the step row is loaded as master and its test_step_par_value
    // rows as leaf children.
    buffer.ClearNodes();
    buffer.LoadMaster(recordSql(), kTable, QStringLiteral("test_case_id"), kKey);
    buffer.AddLeafChildren(Fmt(QStringLiteral("select * from test_step_par_value where test_step_id = %d"), m_stepId),
                           QStringLiteral("test_step_par_value"), QStringLiteral("test_step_id"),
                           QStringLiteral("par_value_id"));
}

int StepEditorModel::PasteFromBuffer()
{
    // SaveCopy gets this model's test id, so the copy lands in the test being edited, not
    // necessarily the one it came from; the model then opens the copy.
    const int id = CopyBuffer().SaveCopy(m_testId);
    load(id);
    return id;
}

int StepEditorModel::TestOfStep(TDM &dm, int stepId)
{
    QVariant v;
    if (!dm.TryGetOneValueFmt(v, QStringLiteral("select test_case_id from test_steps where test_step_id = %d "), stepId))
        return 0;
    return v.toInt();
}

bool StepEditorModel::IsTemplateStep(TDM &dm, int stepId)
{
    QVariant v;
    dm.TryGetOneValueFmt(v,
                         QStringLiteral("select is_template from test_cases c, test_steps s  where c.test_case_id = "
                                        "s.test_case_id and s.test_step_id = %d "),
                         stepId);
    return v.toString() == QLatin1String("Y");
}
