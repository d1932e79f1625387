/*
 * Shows a template's parameters in a grid and lets the user add, rename and delete them through
 * TemplateParams. LoadData runs after every command, whether it succeeded or failed, so the grid
 * shows what the database now holds. Column 0 of the grid holds the parameter id and column 1 its
 * name, and CurrentParamId and CurrentParamName read the current row back from those cells. With a
 * target text editor, a double click inserts the parameter's placeholder instead of opening it for
 * renaming. Errors are shown through ReportPlanError rather than passed to the caller.
 */
#include "testplan/template_param_list_dialog.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "testplan/template_params.h"
#include "testplan/test_editor_errors.h"
#include "ui_template_param_list_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTextEdit>

TemplateParamListDialog::TemplateParamListDialog(TDM &dm, int templateId, QTextEdit *target, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TemplateParamListDialog>()), m_dm(dm), m_templateId(templateId),
      m_target(target)
{
    ui->setupUi(this);
    // The insert button only applies to a target editor, and btnInsertIntoTextClick also returns
    // at once when the target is null.
    ui->btnInsertIntoText->setVisible(target != nullptr);
    connect(ui->btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(ui->btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(ui->btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(ui->btnInsertIntoText, &QPushButton::clicked, this, [this] { btnInsertIntoTextClick(); });
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // A double click runs the dialog's main action: inserting into the target when there is one,
    // otherwise renaming the parameter.
    connect(ui->grdParams, &QTableWidget::cellDoubleClicked, this,
            [this] { m_target ? btnInsertIntoTextClick() : btnOpenClick(); });
    LoadData();
}

TemplateParamListDialog::~TemplateParamListDialog() = default;

void TemplateParamListDialog::LoadData()
{
    // The current id is read before the grid is refilled so that the same parameter stays
    // selected. If that parameter is gone, for example just deleted, the first row becomes
    // current. With no rows nothing is selected.
    const int keep = CurrentParamId();
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, TemplateParams::ParamListSql(m_templateId));
    // The order here fixes the grid layout: column 0 holds the id that CurrentParamId reads and
    // column 1 the name that CurrentParamName reads.
    const QStringList columns{QStringLiteral("test_param_id"), QStringLiteral("param_name"), QStringLiteral("user_id"),
                              QStringLiteral("lu_time")};
    ui->grdParams->setRowCount(ds.rowCount());
    int current = ds.rowCount() ? 0 : -1;
    for (int r = 0; r < ds.rowCount(); ++r) {
        for (int c = 0; c < columns.size(); ++c)
            ui->grdParams->setItem(r, c, new QTableWidgetItem(ds.value(r, columns[c]).toString()));
        if (ds.value(r, columns[0]).toInt() == keep)
            current = r;
    }
    ui->grdParams->horizontalHeader()->resizeSection(1, 200);
    if (current >= 0)
        ui->grdParams->setCurrentCell(current, 1);
    const bool any = ds.rowCount() > 0;
    ui->btnOpen->setEnabled(any);
    ui->btnDelete->setEnabled(any);
    ui->btnInsertIntoText->setEnabled(any);
}

int TemplateParamListDialog::CurrentParamId() const
{
    const int r = ui->grdParams->currentRow();
    // Returns 0 when no row is current or the cell is missing, and every command treats 0 as
    // nothing selected.
    return r >= 0 && ui->grdParams->item(r, 0) ? ui->grdParams->item(r, 0)->text().toInt() : 0;
}

QString TemplateParamListDialog::CurrentParamName() const
{
    const int r = ui->grdParams->currentRow();
    return r >= 0 && ui->grdParams->item(r, 1) ? ui->grdParams->item(r, 1)->text() : QString();
}

std::optional<QString> TemplateParamListDialog::editName(const QString &name)
{
    auto typed = UserInteraction::instance()->prompt(QStringLiteral("Редактирование параметра теста"),
                                                     QStringLiteral("Параметр"), name, false);
    // A blank or whitespace-only name counts as a cancel, so add and rename get no blank name from
    // this dialog.
    if (!typed || typed->trimmed().isEmpty())
        return std::nullopt;
    return typed;
}

void TemplateParamListDialog::btnAddClick()
{
    const auto name = editName(QString());
    if (!name)
        return;
    try {
        TemplateParams::AddParam(m_dm, m_templateId, *name);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
    // The reload also runs after a reported failure, so the grid never keeps showing a change that
    // was not stored.
    LoadData();
}

void TemplateParamListDialog::btnOpenClick()
{
    const int id = CurrentParamId();
    if (!id)
        return;
    const auto name = editName(CurrentParamName());
    if (!name)
        return;
    try {
        TemplateParams::RenameParam(m_dm, id, *name);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
    LoadData();
}

void TemplateParamListDialog::btnDeleteClick()
{
    const int id = CurrentParamId();
    // Asks only when a row is current. A refusal by the database comes back from DeleteParam with
    // its hint and is shown by ReportPlanError.
    if (!id || !TDU::AskYesNo(QStringLiteral("Удалять запись?")))
        return;
    try {
        TemplateParams::DeleteParam(m_dm, id);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
    LoadData();
}

void TemplateParamListDialog::btnInsertIntoTextClick()
{
    if (!m_target || !CurrentParamId())
        return;
    // Writes the placeholder at the editor's caret, replacing any text the cursor has selected,
    // then closes the list with accept.
    m_target->textCursor().insertText(TemplateParams::Placeholder(CurrentParamName()));
    accept();
}

void TemplateParamListDialog::ShowList(TDM &dm, int templateId, QTextEdit *target, QWidget *parent)
{
    // The constructor already runs LoadData, so a failing query during construction is caught here
    // and reported as well.
    try {
        TemplateParamListDialog d(dm, templateId, target, parent);
        d.exec();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}
