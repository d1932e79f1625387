/*
 * Shows the runs of one test or step as a read-only tree. Load asks RunHistory for the rows and
 * makes one bold group item per package, in the order Packages gives. It then hangs each run row
 * under the group whose text equals the row's "name" column. The static Show functions build a
 * modal dialog, prepare it, load it from the global DM and run it.
 */
#include "testplan/run_history_window.h"
#include "ui_run_history_window.h"

#include "data/dm.h"
#include "richtext/rich_text.h"
#include "widgets/form_helpers.h"

#include <QDateTime>
#include <QFont>
#include <QHeaderView>

TtestRun_History::TtestRun_History(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TtestRun_History>())
{
    ui->setupUi(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TtestRun_History::~TtestRun_History() = default;

QTreeWidget *TtestRun_History::Grid() const
{
    return ui->grdHistory;
}

void TtestRun_History::Load(TDM &dm, RunHistory::Kind kind, int id)
{
    m_history.Load(dm, kind, id);
    // Steps get an extra step-result column between the run comment and the run number. Headers
    // and cells both add it under this same flag, which keeps the columns aligned.
    const bool steps = kind == RunHistory::Kind::Step;
    QStringList headers{QStringLiteral("Наименование пакета тестов"), QStringLiteral("Состояние"), QStringLiteral("Время"),
                        QStringLiteral("Комментарий к прогону")};
    if (steps)
        headers << QStringLiteral("Результат шага");
    headers << QStringLiteral("Прогон");
    QTreeWidget *grid = ui->grdHistory;
    grid->clear();
    grid->setHeaderLabels(headers);

    // One group row per package (archived packages in grey), its runs below it.
    const ClientDataSet &rows = m_history.rows();
    QHash<QString, QTreeWidgetItem *> groups;
    for (const QString &name : m_history.Packages()) {
        auto *group = new QTreeWidgetItem(grid, {name});
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        group->setFirstColumnSpanned(true);
        groups.insert(name, group);
    }
    for (int r = 0; r < rows.rowCount(); ++r) {
        // The first cell stays empty because the package name is shown on the group row, which
        // spans all columns.
        QStringList cells{QString(), rows.value(r, QStringLiteral("state")).toString(),
                          rows.value(r, QStringLiteral("lu_time")).toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                          RichText::plainText(rows.value(r, QStringLiteral("comment"))).trimmed()};
        if (steps)
            cells << RichText::plainText(rows.value(r, QStringLiteral("run_result"))).trimmed();
        cells << rows.value(r, QStringLiteral("test_run_id")).toString();
        QTreeWidgetItem *group = groups.value(rows.value(r, QStringLiteral("name")).toString());
        auto *item = new QTreeWidgetItem(group, cells);
        // An archived run greys its own cells and also its package row, so a group turns grey as
        // soon as any one of its runs is archived.
        if (rows.value(r, QStringLiteral("is_archive")).toString() == QLatin1String("Y")) {
            for (int c = 0; c < cells.size(); ++c)
                item->setForeground(c, palette().color(QPalette::Disabled, QPalette::Text));
            group->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
        }
    }
    // Rows are expanded before the columns are resized, so the widths also account for the child
    // rows.
    grid->expandAll();
    for (int c = 0; c < headers.size(); ++c)
        grid->resizeColumnToContents(c);
}

void TtestRun_History::ShowTestHistory(int testCaseId, QWidget *parent)
{
    TtestRun_History window(parent);
    PrepareNewForm(&window);
    window.Load(*DM, RunHistory::Kind::Test, testCaseId);
    window.exec();
}

void TtestRun_History::ShowStepHistory(int testStepId, QWidget *parent)
{
    TtestRun_History window(parent);
    PrepareNewForm(&window);
    window.Load(*DM, RunHistory::Kind::Step, testStepId);
    window.exec();
}
