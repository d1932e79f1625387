#pragma once

#include <QList>
#include <QSet>
#include <QString>

class TDM;
class QTextDocument;

// One row of the parameter values a calling step gives its template.
struct ParamValueRow
{
    QString name;
    QString value;
    bool operator==(const ParamValueRow &) const = default;
};

// Templates, their parameters and the steps that call them, without windows:
// the rows of the value dialog, writing the values, the generated texts of a
// calling step, linking a step to a template, and the run-time substitution.
namespace TemplateParams {

// "<<<name>>>": what "Вставить в текст" writes into a template's text.
QString Placeholder(const QString &paramName);
// "<<trimmed name>>": what the runner replaces.
QString Token(const QString &paramName);

// ---- parameters of a template
QString ParamListSql(int templateId);
// Adds a parameter (PostWithLog, so the change log records it); returns its id.
int AddParam(TDM &dm, int templateId, const QString &name);
void RenameParam(TDM &dm, int paramId, const QString &name);
// The database's refusal is reported with a hint that steps may still use it.
void DeleteParam(TDM &dm, int paramId);
int ParamCount(TDM &dm, int templateId);

// ---- values of a calling step
// The stored values of the step, then the template's parameters it has no
// value for, then the parameters nested calls of the template leave open.
// A template already on the walk's path is not entered again, so calls that
// form a cycle in the database still give a finite list.
QList<ParamValueRow> BuildValueRows(TDM &dm, int templateId, int stepId);
// Replaces the step's values by the non-empty ones, in one transaction.
void WriteValues(TDM &dm, int stepId, const QList<ParamValueRow> &rows);
QList<ParamValueRow> StoredValues(TDM &dm, int stepId);

// ---- generated texts of a calling step
QString CallName(const QString &templateName);
// "\n\r\"name\" =\"value\"" per row ("?" for an empty value).
QString ParamLines(const QList<ParamValueRow> &rows);
QString CallDescription(const QString &templateNo, const QString &templateName, const QList<ParamValueRow> &rows);

// ---- the link of a step to a template
// The test whose step would call templateId is itself reached from templateId:
// the link would close a cycle of calls (a self-call included).
bool WouldCycle(TDM &dm, int callerTestId, int templateId);
// Sets (templateId > 0) or removes (0) the step's template; a link that would
// close a cycle is refused with an error and nothing changes.
void SetTemplate(TDM &dm, int stepId, int templateId);
// Removes the link and the generated description.
void ClearTemplate(TDM &dm, int stepId);
// Writes the generated name and description of a calling step where they
// differ from what is stored; true when anything was written.
bool RefreshGeneratedTexts(TDM &dm, int stepId);

// ---- run-time substitution
// Applies one calling step's rows: each token is replaced by its trimmed value
// until none is left; a value holding its own token is skipped.
QString Substitute(const QString &text, const QList<ParamValueRow> &rows);
// The same on a rich text, keeping the formatting around each token.
void Substitute(QTextDocument *document, const QList<ParamValueRow> &rows);
// The chain of calling steps, outermost first: inner values win over outer ones.
void SubstituteChain(TDM &dm, const QList<int> &callingSteps, const QList<QTextDocument *> &documents);

} // namespace TemplateParams
