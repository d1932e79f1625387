#pragma once

#include "testplan/template_params.h"

#include <QDialog>
#include <memory>

class TDM;

namespace Ui {
class TemplateParamValuesDialog;
}

// "Значения параметров": the values a calling step gives its template, the
// parameters that nested calls leave open included. The values are written
// whenever the dialog closes.
class TemplateParamValuesDialog : public QDialog
{
    Q_OBJECT

public:
    TemplateParamValuesDialog(TDM &dm, int templateId, int stepId, QWidget *parent = nullptr);
    ~TemplateParamValuesDialog() override;

    // The rows as shown, with the values typed so far.
    QList<ParamValueRow> Rows() const;
    void SetValue(int row, const QString &value);

    // Shows the dialog modally; errors while writing are reported, not raised.
    static void Edit(TDM &dm, int templateId, int stepId, QWidget *parent = nullptr);

    void done(int result) override;

private:
    std::unique_ptr<Ui::TemplateParamValuesDialog> ui;
    TDM &m_dm;
    int m_stepId;
};
