/*
 * A window that shows the run list in a grid, with the current run's package description beside
 * it. It passes the current run to the run, analysis and delete actions. Reload refills the grid
 * from RunList when the window opens, when it is activated and when the deleted filter toggles, so
 * changes made in other windows show up on return. Each button's work runs inside GuardedAction.
 */
#include "execution/run_list_window.h"
#include "ui_run_list_window.h"

#include "data/du.h"
#include "execution/guarded_action.h"
#include "execution/package_tree_window.h"
#include "execution/run_analysis_window.h"
#include "execution/run_window.h"
#include "richtext/rich_text.h"
#include "widgets/data_grid.h"
#include "widgets/form_helpers.h"

#include <QEvent>

namespace {
const QString kNoRuns = QStringLiteral("Необходимо добавить пакет тестов");
}

TtestRun_ListF::TtestRun_ListF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TtestRun_ListF>()), m_dm(dm), m_list(dm)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->grdRuns->setKeyColumn(QStringLiteral("test_run_id"));
    ui->splMain->setStretchFactor(0, 3);
    ui->splMain->setStretchFactor(1, 1);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TtestRun_ListF::btnAddClick);
    connect(ui->btnRun, &QPushButton::clicked, this, &TtestRun_ListF::btnRunClick);
    connect(ui->btnAnalize, &QPushButton::clicked, this, &TtestRun_ListF::btnAnalizeClick);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TtestRun_ListF::btnDeleteClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &QWidget::close);
    // Toggling the filter re-reads the list at once instead of waiting for the next activation.
    connect(ui->cbNoDeleted, &QCheckBox::toggled, this, [this] { GuardedAction([this] { Reload(); }); });
    connect(ui->grdRuns, &TDataGrid::rowDoubleClicked, this, [this] { btnRunClick(); });
    connect(ui->grdRuns, &TDataGrid::currentRowChanged, this, [this](int row) {
        const ClientDataSet &ds = m_list.runs();
        QTextDocument *doc = ui->txtDescription->document();
        // Row -1, or a row past the end, loads an empty description instead of reading out of
        // range.
        RichText::load(doc, row >= 0 && row < ds.rowCount() ? ds.value(row, QStringLiteral("description")) : QVariant());
    });
}

TtestRun_ListF::~TtestRun_ListF() = default;

TtestRun_ListF *TtestRun_ListF::ShowRunList(TDM &dm)
{
    auto found = FindOrCreateForm<TtestRun_ListF>(dm);
    // The list is read before the window is shown, so it appears already filled.
    GuardedAction([&] { found.window->Reload(); });
    ShowFormRestored(found.window);
    return found.window;
}

TDataGrid *TtestRun_ListF::grid() const
{
    return ui->grdRuns;
}

void TtestRun_ListF::Reload()
{
    TDataGrid *g = ui->grdRuns;
    g->beginReload();
    // Load refills m_runs in place. The grid gets the same data set again between beginReload and
    // endReload.
    m_list.Load(ui->cbNoDeleted->isChecked());
    g->setDataSet(&m_list.runs());
    g->endReload();
    const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("test_run_id"), QStringLiteral("id")},
        {QStringLiteral("start_run"), QStringLiteral("Старт")},
        {QStringLiteral("end_run"), QStringLiteral("Окончание")},
        {QStringLiteral("name"), QStringLiteral("Название")},
        {QStringLiteral("comment"), QStringLiteral("Комментарий")},
        {QStringLiteral("user_id"), QStringLiteral("Пользователь")},
        {QStringLiteral("lu_time"), QStringLiteral("Изменено")},
        {QStringLiteral("description"), QStringLiteral("Описание пакета")},
    };
    // The caption list also sets the column order. Any column the query returns that is not listed
    // is hidden.
    QStringList order;
    for (const auto &c : captions) {
        g->setColumnCaption(c.first, c.second);
        order << c.first;
    }
    g->setColumnOrder(order);
    for (const QString &column : m_list.runs().columnNames())
        if (!order.contains(column))
            g->setColumnVisible(column, false);
}

int TtestRun_ListF::currentRun() const
{
    return m_list.RunOf(ui->grdRuns->currentRow());
}

bool TtestRun_ListF::event(QEvent *e)
{
    // Activation also happens on return from the run or analysis window, so changes made there
    // show up in the list.
    if (e->type() == QEvent::WindowActivate)
        GuardedAction([this] { Reload(); });
    return QWidget::event(e);
}

void TtestRun_ListF::btnAddClick()
{
    GuardedAction([this] { TTestLabs_TreeF::ShowPackageTree(m_dm, true); });
}

void TtestRun_ListF::btnRunClick()
{
    GuardedAction([this] {
        const int run = currentRun();
        // 0 means no current row, as in an empty list, so the user is told to add a test package
        // first.
        if (run == 0)
            TDU::WarnAndAbort(kNoRuns);
        TtestRuns_RunF::OpenRunWindow(m_dm, run, this);
    });
}

void TtestRun_ListF::btnAnalizeClick()
{
    GuardedAction([this] {
        const int run = currentRun();
        if (run == 0)
            TDU::WarnAndAbort(kNoRuns);
        TtestRun_AnalizeF::ShowRunAnalysis(m_dm, run, this);
        Reload();
    });
}

void TtestRun_ListF::btnDeleteClick()
{
    GuardedAction([this] {
        const int run = currentRun();
        // With no current run, delete does nothing and gives no warning, unlike run and analyse.
        if (run == 0)
            return;
        if (!TDU::AskYesNo(QStringLiteral("Удалять запись?")))
            return;
        // Only the state changes. The reload drops the row when the no-deleted filter is on, and
        // keeps it otherwise.
        m_list.DeleteRun(run);
        Reload();
    });
}
