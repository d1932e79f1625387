/*
 * The window for executing one run. It lists the run's cases with their current and previous
 * states in a colour-coded grid, and opens a single-test runner for each case through the static
 * runCaseOpener hook. A file-static QPointer holds the open window: OpenRunWindow checks it first
 * and closeEvent clears it, so only one run window exists at a time. Each runner's done callback,
 * and each activation, re-reads the cases and stamps the run's end once all are finished. Closing
 * saves the comment and end time, and the window refuses to close if that save fails.
 */
#include "execution/run_window.h"
#include "ui_run_window.h"

#include "data/du.h"
#include "execution/guarded_action.h"
#include "execution/package_run.h"
#include "execution/run_analysis_window.h"
#include "execution/run_list_window.h"
#include "richtext/rich_text.h"
#include "widgets/data_grid.h"
#include "widgets/form_helpers.h"

#include <QCloseEvent>

namespace {
// A QPointer clears itself when its window is deleted, so the slot cannot keep a dangling pointer.
QPointer<TtestRuns_RunF> &openSlot()
{
    static QPointer<TtestRuns_RunF> window;
    return window;
}
} // namespace

TtestRuns_RunF::RunCaseOpener &TtestRuns_RunF::runCaseOpener()
{
    // The opener stays empty until something assigns it. openRunner raises an error while it is
    // empty.
    static RunCaseOpener opener;
    return opener;
}

void TtestRuns_RunF::RegisterRunOpener(TDM &dm)
{
    // dm is captured by reference, so the TDM must outlive the opener. The list form FindForm
    // returns becomes the list that is reloaded when the run window closes.
    PackageRun::SetRunWindowOpener([&dm](int runId) { OpenRunWindow(dm, runId, FindForm<TtestRun_ListF>()); });
}

TtestRuns_RunF *TtestRuns_RunF::openWindow()
{
    return openSlot();
}

// The constructor is private, so windows are created only by OpenRunWindow, which enforces the
// single-window rule.
TtestRuns_RunF::TtestRuns_RunF(TDM &dm, int runId, TtestRun_ListF *list)
    : QWidget(nullptr, Qt::Window), ui(std::make_unique<Ui::TtestRuns_RunF>()), m_dm(dm), m_model(dm, runId), m_list(list)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->grdCases->setKeyColumn(QStringLiteral("run_case_id"));
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 5);
    ui->splMain->setStretchFactor(2, 1);
    ui->splMain->setStretchFactor(3, 1);
    ui->edtComment->SetControlBar(ui->barComment);
    // The execution history of a test is not part of this program yet.
    ui->btnHistory->setEnabled(false);
    ui->btnHistory->setToolTip(QStringLiteral("История исполнения теста пока недоступна"));
    // Only state and old_state cells are tinted, with one background each for PASS, FAIL, MIX and
    // STRT. NEW, NT_I, SKIP and any other value keep the default.
    ui->grdCases->setCellStyleHook([](const ClientDataSet &ds, int row, int column) {
        DataCellStyle style;
        const QString name = ds.columns()[column].name;
        if (name != QLatin1String("state") && name != QLatin1String("old_state"))
            return style;
        const QString state = ds.value(row, column).toString();
        if (state == QLatin1String("PASS"))
            style.background = QColor(0xc8, 0xe6, 0xc9);
        else if (state == QLatin1String("FAIL"))
            style.background = QColor(0xff, 0xcd, 0xd2);
        else if (state == QLatin1String("MIX"))
            style.background = QColor(0xff, 0xe0, 0xb2);
        else if (state == QLatin1String("STRT"))
            style.background = QColor(0xff, 0xf9, 0xc4);
        return style;
    });
    connect(ui->btnRunOne, &QPushButton::clicked, this, &TtestRuns_RunF::btnRunOneClick);
    connect(ui->btnRunAll, &QPushButton::clicked, this, &TtestRuns_RunF::btnRunAllClick);
    connect(ui->btnAnalize, &QPushButton::clicked, this, &TtestRuns_RunF::btnAnalizeClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->grdCases, &TDataGrid::rowDoubleClicked, this, [this] { btnRunOneClick(); });
    connect(ui->grdCases, &TDataGrid::currentRowChanged, this, [this] { showCurrentDescription(); });
}

TtestRuns_RunF::~TtestRuns_RunF() = default;

TDataGrid *TtestRuns_RunF::grid() const
{
    return ui->grdCases;
}

TtestRuns_RunF *TtestRuns_RunF::OpenRunWindow(TDM &dm, int runId, TtestRun_ListF *list)
{
    // The check returns before anything is built or loaded, so a second model never reads the
    // database.
    if (TtestRuns_RunF *open = openSlot()) {
        TDU::Warn(QStringLiteral("Тесты уже выполняются. Одновременное выполнение двух тестов одним человеком просто не "
                                 "реально, давайте не будем путаться!"));
        ShowFormRestored(open);
        return open;
    }
    // The unique_ptr deletes the half-built window if loading or the completion check throws. Qt's
    // WA_DeleteOnClose takes over only after release.
    std::unique_ptr<TtestRuns_RunF> window(new TtestRuns_RunF(dm, runId, list));
    PrepareNewForm(window.get());
    window->m_model.Load();
    const ClientDataSet &header = window->m_model.header();
    if (!header.isEmpty()) {
        window->ui->edtPackage->setText(RichText::plainText(header.value(0, QStringLiteral("name"))));
        RichText::load(window->ui->txtPackageDesc->document(), header.value(0, QStringLiteral("description")));
    }
    window->ui->edtComment->SetData(window->m_model.record().value(0, QStringLiteral("comment")));
    // Completion is checked right after loading. A run whose cases all finished elsewhere gets its
    // end time stamped in memory, and Save writes it when the window closes.
    window->m_model.CheckCompletion();
    window->showCases();
    // The slot is registered only after every step that can throw, so a failed open leaves it
    // empty.
    openSlot() = window.get();
    TtestRuns_RunF *shown = window.release();
    shown->show();
    return shown;
}

void TtestRuns_RunF::showCases()
{
    TDataGrid *g = ui->grdCases;
    g->beginReload();
    g->setDataSet(&m_model.cases());
    g->endReload();
    const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("group_no"), QStringLiteral("№ группы")},
        {QStringLiteral("state"), QStringLiteral("Состояние")},
        {QStringLiteral("old_state"), QStringLiteral("Состояние при последнем исполнении")},
        {QStringLiteral("test_no"), QStringLiteral("№")},
        {QStringLiteral("name"), QStringLiteral("Название теста")},
        {QStringLiteral("description"), QStringLiteral("Описание")},
        {QStringLiteral("test_case_id"), QStringLiteral("id теста")},
    };
    QStringList order;
    for (const auto &c : captions) {
        g->setColumnCaption(c.first, c.second);
        order << c.first;
    }
    g->setColumnOrder(order);
    for (const QString &hidden : {QStringLiteral("run_case_id"), QStringLiteral("is_archive")})
        g->setColumnVisible(hidden, false);
    if (!m_widthsSet) {
        // Wide enough for the captions; the user's own widths are kept after that.
        g->setColumnWidth(QStringLiteral("state"), 90);
        g->setColumnWidth(QStringLiteral("old_state"), 240);
        g->setColumnWidth(QStringLiteral("name"), 260);
        m_widthsSet = true;
    }
    // The description pane is refreshed explicitly, because currentRowChanged need not fire when
    // the row index stays the same while the data under it changed.
    showCurrentDescription();
}

void TtestRuns_RunF::showCurrentDescription()
{
    const int row = ui->grdCases->currentRow();
    const ClientDataSet &ds = m_model.cases();
    RichText::load(ui->txtCaseDesc->document(),
                   row >= 0 && row < ds.rowCount() ? ds.value(row, QStringLiteral("description")) : QVariant());
}

void TtestRuns_RunF::RefreshCases()
{
    // A refresh that starts while another is under way returns at once instead of re-reading the
    // cases again in the middle.
    if (m_refreshing)
        return;
    m_refreshing = true;
    GuardedAction([this] {
        m_model.LoadCases();
        m_model.CheckCompletion();
        showCases();
    });
    // The flag is reset outside GuardedAction, so a refresh that failed does not leave it set and
    // block every later refresh.
    m_refreshing = false;
}

bool TtestRuns_RunF::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        RefreshCases();
    return QWidget::event(e);
}

void TtestRuns_RunF::openRunner(int runCaseId, bool withCancel)
{
    if (!runCaseOpener())
        TDU::RaiseProgramError(QStringLiteral("Исполнение одного теста недоступно"));
    // The case is inserted before the hook runs, so RunAllNew treats it as open until the runner's
    // done callback removes it.
    m_openRunners.insert(runCaseId);
    // The runner is modeless and may close after this window is gone. The QPointer then turns the
    // callback into a no-op.
    QPointer<TtestRuns_RunF> self(this);
    runCaseOpener()(m_dm, runCaseId, this, withCancel, [self, runCaseId] {
        if (!self)
            return;
        self->m_openRunners.remove(runCaseId);
        self->RefreshCases();
    });
}

void TtestRuns_RunF::btnRunOneClick()
{
    GuardedAction([this] {
        const int row = ui->grdCases->currentRow();
        const int runCase = m_model.RunCaseOf(row);
        if (runCase == 0)
            TDU::WarnAndAbort(QStringLiteral("Выберите тест!"));
        // Archived tests are refused before any runner opens.
        m_model.CheckRunnable(row);
        openRunner(runCase, false);
    });
    // Runs outside the guard, so the grid is re-read even when the click failed.
    RefreshCases();
}

void TtestRuns_RunF::btnRunAllClick()
{
    GuardedAction([this] {
        // The isRunnerOpen test stops the sweep at the first NEW case whose runner is already
        // open, for example on a second press of the run-all button.
        m_model.RunAllNew([this](int runCase) { return isRunnerOpen(runCase); },
                          [this](int runCase) { openRunner(runCase, true); });
    });
    RefreshCases();
}

void TtestRuns_RunF::btnAnalizeClick()
{
    GuardedAction([this] { TtestRun_AnalizeF::ShowRunAnalysis(m_dm, m_model.runId(), this); });
}

void TtestRuns_RunF::closeEvent(QCloseEvent *e)
{
    bool saved = false;
    GuardedAction([this, &saved] {
        m_model.record().setValue(0, QStringLiteral("comment"), ui->edtComment->SaveData());
        m_model.Save();
        saved = true;
    });
    // If the save threw, the close is refused, so the comment typed in the editor is not lost.
    if (!saved) {
        e->ignore();
        return;
    }
    // m_list is a QPointer, so a list window closed in the meantime is skipped.
    if (m_list)
        GuardedAction([this] { m_list->Reload(); });
    // The pointer is compared first, so only the registered window empties the slot.
    if (openSlot() == this)
        openSlot() = nullptr;
    e->accept();
}
