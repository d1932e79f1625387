/*
 * Implements TemplateParams on TDM queries and ClientDataSet records: parameters live in
 * test_params, a step's values in test_step_par_value, and the template link and generated texts
 * in test_steps. BuildValueRows merges a step's stored values with a recursive walk over its
 * template and that template's nested calls. RefreshGeneratedTexts turns those rows into the
 * step's name and description. SetTemplate checks a new link against cycles with WouldCycle before
 * posting it. Substitute and SubstituteChain apply stored values to plain or rich text, taking the
 * chain's steps innermost first.
 */
#include "testplan/template_params.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QTextCursor>
#include <QTextDocument>

namespace TemplateParams {

namespace {

const QString kStepKey = QStringLiteral("test_step_id");
const QString kStepTable = QStringLiteral("test_steps");

QString stepSql(int stepId)
{
    return Fmt(QStringLiteral("select * from test_steps where test_step_id = %d"), stepId);
}

QString valuesSql(int stepId)
{
    return Fmt(QStringLiteral("select pv.*   from test_step_par_value pv  where pv.test_step_id = %d"), stepId);
}

// Step 2 and 3 of the rows: the template's own parameters not yet known, then
// what its nested calls leave open. `path` holds the templates being walked.
void addTemplateRows(TDM &dm, int templateId, QSet<QString> known, QSet<int> &path, QList<ParamValueRow> &rows)
{
    // The template goes on the path before its calls are walked and comes off at the end, so the
    // path holds only the current chain. A template reached through two different branches is
    // therefore walked both times.
    path.insert(templateId);
    ClientDataSet params;
    dm.LoadDataSet(params, ParamListSql(templateId));
    const int cName = params.indexOf(QStringLiteral("param_name"));
    for (int r = 0; r < params.rowCount(); ++r) {
        const QString name = params.value(r, cName).toString();
        // known is a per-call copy, so a name already listed is skipped on this branch while
        // sibling branches keep their own sets.
        if (known.contains(name))
            continue;
        rows.append({name, QString()});
        known.insert(name);
    }
    ClientDataSet calls;
    dm.LoadDataSet(calls, Fmt(QStringLiteral("select test_step_id, test_template_id from test_steps  where is_archive = 'N' "
                                             "and test_case_id = %d"),
                              templateId));
    for (int r = 0; r < calls.rowCount(); ++r) {
        // Column 1 is test_template_id. A step without a template reads as 0 here and is skipped.
        const int nested = calls.value(r, 1).toInt();
        // A template already on the path would repeat the walk for ever.
        if (nested <= 0 || path.contains(nested))
            continue;
        // Values already stored by the nested calling step count as known, so only the parameters
        // it leaves open are added. Example: the outer template has parameter A, and its step
        // calling T stores B. T has B and C, so the rows get A, then C.
        QSet<QString> nestedKnown = known;
        for (const ParamValueRow &v : StoredValues(dm, calls.value(r, 0).toInt()))
            nestedKnown.insert(v.name);
        addTemplateRows(dm, nested, nestedKnown, path, rows);
    }
    path.remove(templateId);
}

// Replaces the leftmost token until none is left. Every new occurrence is made
// of characters of the original text next to an inserted value, so the count of
// those characters bounds the rounds even for values built to recreate it.
template <typename FindReplace> void replaceAll(int bound, FindReplace findReplace)
{
    // Runs at most bound + 1 rounds, and stops earlier once the callback reports that no token is
    // left.
    for (int round = 0; round <= bound; ++round)
        if (!findReplace())
            return;
}

} // namespace

QString Placeholder(const QString &paramName)
{
    // The token sits inside the placeholder, so substitution turns <<<p>>> into <value>.
    return QStringLiteral("<<<") + paramName + QStringLiteral(">>>");
}

QString Token(const QString &paramName)
{
    // The name is trimmed, so a parameter stored as " p " is matched by the token <<p>>.
    return QStringLiteral("<<") + paramName.trimmed() + QStringLiteral(">>");
}

QString ParamListSql(int templateId)
{
    return Fmt(QStringLiteral("select * from test_params where test_case_id = %d"), templateId);
}

int AddParam(TDM &dm, int templateId, const QString &name)
{
    ClientDataSet ds;
    const QString sql = ParamListSql(templateId);
    dm.LoadDataSet(ds, sql);
    ds.appendRow();
    ds.SetFieldValue(QStringLiteral("test_case_id"), templateId);
    ds.SetFieldValue(QStringLiteral("param_name"), name);
    ds.SetFieldValue(QStringLiteral("user_id"), dm.CurrentLogin());
    ds.SetFieldValue(QStringLiteral("lu_time"), NowSQLText());
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_param_id"), QStringLiteral("test_params"));
    // The new id is read right after the post, so no other insert may run between the two calls.
    return dm.LastIdentity();
}

void RenameParam(TDM &dm, int paramId, const QString &name)
{
    ClientDataSet ds;
    const QString sql = Fmt(QStringLiteral("select * from test_params where test_param_id = %d"), paramId);
    dm.LoadDataSet(ds, sql);
    // An id that no longer exists is silently ignored.
    if (ds.isEmpty())
        return;
    ds.first();
    ds.SetFieldValue(QStringLiteral("param_name"), name);
    ds.SetFieldValue(QStringLiteral("user_id"), dm.CurrentLogin());
    ds.SetFieldValue(QStringLiteral("lu_time"), NowSQLText());
    dm.PostWithLog(ds, sql, false, QStringLiteral("test_param_id"), QStringLiteral("test_params"));
}

void DeleteParam(TDM &dm, int paramId)
{
    try {
        dm.RunSQLFmt(QStringLiteral("delete from test_params where test_param_id = %d"), paramId);
    } catch (const VelmoraError &e) {
        // Only VelmoraError is translated: it is rethrown with the hint placed before the driver's
        // message. Any other exception passes through unchanged.
        throw TVelmoraException(QStringLiteral("Возможно есть шаги, с заполненными параметрами ") + e.message());
    }
}

int ParamCount(TDM &dm, int templateId)
{
    return dm.GetOneValueFmt(QStringLiteral("select count(*) from test_params  where test_case_id = %d"), templateId).toInt();
}

QList<ParamValueRow> StoredValues(TDM &dm, int stepId)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, valuesSql(stepId));
    const int cName = ds.indexOf(QStringLiteral("param_name"));
    const int cValue = ds.indexOf(QStringLiteral("par_value"));
    QList<ParamValueRow> rows;
    rows.reserve(ds.rowCount());
    for (int r = 0; r < ds.rowCount(); ++r)
        rows.append({ds.value(r, cName).toString(), ds.value(r, cValue).toString()});
    return rows;
}

QList<ParamValueRow> BuildValueRows(TDM &dm, int templateId, int stepId)
{
    // Stored values come first, in query order, including names the template may no longer define.
    QList<ParamValueRow> rows = StoredValues(dm, stepId);
    QSet<QString> known;
    for (const ParamValueRow &r : rows)
        known.insert(r.name);
    // Without a template, only the stored values are returned.
    if (templateId > 0) {
        QSet<int> path;
        addTemplateRows(dm, templateId, known, path, rows);
    }
    return rows;
}

void WriteValues(TDM &dm, int stepId, const QList<ParamValueRow> &rows)
{
    // Joins a transaction that is already open. It commits or rolls back only a transaction it
    // started itself, so an outer caller decides the outcome of its own.
    const bool own = !dm.InTransaction();
    if (own)
        dm.BeginTransaction();
    try {
        // All old values are deleted first, so a row left empty removes its stored value.
        dm.RunSQLFmt(QStringLiteral("delete from test_step_par_value    where test_step_id = %d"), stepId);
        const QString login = dm.CurrentLogin();
        const QString now = NowSQLText();
        for (const ParamValueRow &r : rows) {
            if (r.value.isEmpty())
                continue;
            // Names and values keep their line breaks and quotes as typed.
            dm.RunSQLFmt(QStringLiteral("insert into test_step_par_value  (param_name, test_step_id,      par_value, user_id, "
                                        "lu_time)  Values (%s, %d,    %s, '%s', '%s') "),
                         QStringLiteral("'") + SqlText(r.name) + QStringLiteral("'"), stepId,
                         QStringLiteral("'") + SqlText(r.value) + QStringLiteral("'"), QuoteSQL(login), now);
        }
        if (own)
            dm.CommitTransaction();
    } catch (...) {
        if (own)
            dm.RollbackTransaction();
        throw;
    }
}

QString CallName(const QString &templateName)
{
    return QStringLiteral("Call \"") + templateName + QLatin1Char('"');
}

QString ParamLines(const QList<ParamValueRow> &rows)
{
    QString s;
    for (const ParamValueRow &r : rows) {
        s += QStringLiteral("\n\r\"") + r.name + QStringLiteral("\" =");
        // Example: rows ("p","1") and ("q","") give \n\r"p" ="1" followed by \n\r"q" =?.
        s += r.value.isEmpty() ? QStringLiteral("?") : QLatin1Char('"') + r.value + QLatin1Char('"');
    }
    return s;
}

QString CallDescription(const QString &templateNo, const QString &templateName, const QList<ParamValueRow> &rows)
{
    QString s = QStringLiteral("Call ");
    // Example: number 7 and name Login give Call № 7 <Login>, followed by the parameter lines.
    if (!templateNo.isEmpty())
        s += QStringLiteral("№ ") + templateNo + QLatin1Char(' ');
    s += QLatin1Char('<') + templateName + QLatin1Char('>');
    return s + ParamLines(rows);
}

bool WouldCycle(TDM &dm, int callerTestId, int templateId)
{
    if (templateId <= 0)
        return false;
    QSet<int> seen;
    // Depth-first walk over the templates reachable from templateId through non-archived calling
    // steps. Reaching callerTestId means the new link would close a loop. seen stops a template
    // from being expanded twice, so cycles already in the database still end the walk.
    QList<int> pending{templateId};
    while (!pending.isEmpty()) {
        const int t = pending.takeLast();
        if (t == callerTestId)
            return true;
        if (seen.contains(t))
            continue;
        seen.insert(t);
        ClientDataSet calls;
        dm.LoadDataSet(calls, Fmt(QStringLiteral("select distinct test_template_id from test_steps where is_archive = 'N' "
                                                 "and test_template_id is not null and test_case_id = %d"),
                                  t));
        for (int r = 0; r < calls.rowCount(); ++r)
            pending.append(calls.value(r, 0).toInt());
    }
    return false;
}

void SetTemplate(TDM &dm, int stepId, int templateId)
{
    ClientDataSet ds;
    const QString sql = stepSql(stepId);
    dm.LoadDataSet(ds, sql);
    if (ds.isEmpty())
        throw TVelmoraException(QStringLiteral("Шаг теста не найден"));
    ds.first();
    const int testId = ds.FieldInt(QStringLiteral("test_case_id"));
    // A direct self-call gets its own message. WouldCycle would report it too, since it compares
    // templateId with the caller first.
    if (templateId > 0 && templateId == testId)
        throw TVelmoraException(QStringLiteral("Не допускается циклическая ссылка из шаблога на собственый шаблон теста!"));
    if (templateId > 0 && WouldCycle(dm, testId, templateId))
        throw TVelmoraException(
            QStringLiteral("Не допускается циклическая ссылка: выбранный шаблон через другие шаблоны вызывает этот тест!"));
    // An id of 0 or less stores NULL and so removes the link; the cycle checks above only run for
    // positive ids.
    ds.SetFieldValue(QStringLiteral("test_template_id"), templateId > 0 ? QVariant(templateId) : QVariant());
    dm.PostWithLog(ds, sql, false, kStepKey, kStepTable);
}

void ClearTemplate(TDM &dm, int stepId)
{
    ClientDataSet ds;
    const QString sql = stepSql(stepId);
    dm.LoadDataSet(ds, sql);
    if (ds.isEmpty())
        return;
    ds.first();
    ds.SetFieldValue(QStringLiteral("test_template_id"), QVariant());
    // Only the description is cleared; the generated name stays as it was.
    ds.SetFieldValue(QStringLiteral("description"), QVariant());
    dm.PostWithLog(ds, sql, false, kStepKey, kStepTable);
}

bool RefreshGeneratedTexts(TDM &dm, int stepId)
{
    ClientDataSet ds;
    const QString sql = stepSql(stepId);
    dm.LoadDataSet(ds, sql);
    if (ds.isEmpty())
        return false;
    ds.first();
    const int templateId = ds.FieldInt(QStringLiteral("test_template_id"));
    // Steps without a template, or whose template row is missing, are left untouched and return
    // false.
    if (templateId <= 0)
        return false;
    QVariantList t;
    if (!dm.TryGetOneRecordFmt(t, QStringLiteral("select test_no, name from test_cases where test_case_id = %d"), templateId))
        return false;
    const QString name = CallName(t.value(1).toString());
    const QString description = CallDescription(t.value(0).toString(), t.value(1).toString(),
                                                BuildValueRows(dm, templateId, stepId));
    bool changed = false;
    // Only fields that differ are set, so an unchanged step is not posted at all.
    if (ds.FieldText(QStringLiteral("name")) != name) {
        ds.SetFieldValue(QStringLiteral("name"), name);
        changed = true;
    }
    if (ds.FieldText(QStringLiteral("description")) != description) {
        ds.SetFieldValue(QStringLiteral("description"), description);
        changed = true;
    }
    if (changed)
        dm.PostWithLog(ds, sql, false, kStepKey, kStepTable);
    return changed;
}

QString Substitute(const QString &text, const QList<ParamValueRow> &rows)
{
    QString result = text;
    for (const ParamValueRow &r : rows) {
        const QString value = r.value.trimmed();
        const QString token = Token(r.name);
        // A value containing its own token is skipped, because each replacement would recreate the
        // token. An empty value leaves the token in place for an outer step to fill.
        if (value.isEmpty() || value.contains(token))
            continue;
        replaceAll(int(result.size()), [&] {
            const qsizetype at = result.indexOf(token);
            if (at < 0)
                return false;
            result.replace(at, token.size(), value);
            return true;
        });
    }
    return result;
}

void Substitute(QTextDocument *document, const QList<ParamValueRow> &rows)
{
    if (!document)
        return;
    for (const ParamValueRow &r : rows) {
        const QString value = r.value.trimmed();
        const QString token = Token(r.name);
        if (value.isEmpty() || value.contains(token))
            continue;
        replaceAll(document->characterCount(), [&] {
            // Each round searches from the start of the document, so text produced by an earlier
            // replacement is searched again, as in the plain-text version.
            QTextCursor found = document->find(token, 0, QTextDocument::FindCaseSensitively);
            if (found.isNull())
                return false;
            found.insertText(value); // takes the format of the token's first character
            return true;
        });
    }
}

void SubstituteChain(TDM &dm, const QList<int> &callingSteps, const QList<QTextDocument *> &documents)
{
    // Goes from the last step to the first, so the innermost call fills its tokens first and an
    // outer value only reaches the tokens the inner steps left.
    for (qsizetype i = callingSteps.size() - 1; i >= 0; --i) {
        const QList<ParamValueRow> rows = StoredValues(dm, callingSteps[i]);
        for (QTextDocument *d : documents)
            Substitute(d, rows);
    }
}

} // namespace TemplateParams
