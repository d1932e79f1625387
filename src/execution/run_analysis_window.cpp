/*
 * A modal dialog for analysing one run. It reads the kept options into its check boxes, has
 * RunAnalysis load the rows, and shows them as a grid (m_shown, built by BuildShown) beside a pie
 * chart of state shares. Toggling an option saves the options and reloads both views. The cell
 * style hook reads row_kind and run_state from the shown set. "Открыть" calls a run-case opener
 * held in a process-wide static. "Открыть ошибку" and a double-click on a bug row open the bug
 * editor.
 */
#include "execution/run_analysis_window.h"
#include "ui_run_analysis_window.h"

#include "bugs/bug_editor_window.h"
#include "data/app_settings.h"
#include "data/dm.h"
#include "data/du.h"
#include "execution/guarded_action.h"
#include "richtext/rich_text.h"
#include "widgets/data_grid.h"
#include "widgets/form_helpers.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>

namespace {
// A function-local static holds a single opener shared by every window, which SetRunCaseOpener
// replaces.
TtestRun_AnalizeF::RunCaseOpener &runCaseOpener()
{
    static TtestRun_AnalizeF::RunCaseOpener opener;
    return opener;
}

QColor stateColor(const QString &state)
{
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("PASS"), QColor(0x4c, 0xaf, 0x50)}, {QStringLiteral("FAIL"), QColor(0xe5, 0x39, 0x35)},
        {QStringLiteral("MIX"), QColor(0xff, 0x98, 0x00)},  {QStringLiteral("NT_I"), QColor(0x9e, 0x9e, 0x9e)},
        {QStringLiteral("SKIP"), QColor(0x64, 0xb5, 0xf6)}, {QStringLiteral("STRT"), QColor(0xff, 0xeb, 0x3b)},
        {QStringLiteral("NEW"), QColor(0xcf, 0xd8, 0xdc)},
    };
    // States without an entry, such as 'Не входили', get the fallback colour.
    return colors.value(state, QColor(0xe0, 0xe0, 0xe0));
}

// Columns that have values only in detail mode. showGrid hides them otherwise.
const QStringList kStepColumns = {QStringLiteral("run_time"), QStringLiteral("comment"), QStringLiteral("step_no"),
                                  QStringLiteral("name")};
} // namespace

void TtestRun_AnalizeF::SetRunCaseOpener(RunCaseOpener opener)
{
    runCaseOpener() = std::move(opener);
}

TtestRun_AnalizeF::TtestRun_AnalizeF(TDM &dm, int runId, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TtestRun_AnalizeF>()), m_dm(dm), m_analysis(dm, runId)
{
    ui->setupUi(this);
    RunAnalysisOptions options;
    AppSettings settings;
    // Load reads the same RunAnalysis/ keys that optionChanged saves.
    options.Load(settings);
    ui->cbDetail->setChecked(options.detail);
    ui->cbNotStarted->setChecked(options.notStarted);
    ui->cbTemplates->setChecked(options.templates);
    // The chart box is kept under its own key and defaults to on.
    ui->cbChart->setChecked(settings.value(QStringLiteral("RunAnalysis/Chart"), true).toBool());

    m_chartView = new QChartView(ui->pnlChart);
    m_chartView->setObjectName(QStringLiteral("chtStates"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumWidth(360);
    ui->pnlChart->layout()->addWidget(m_chartView);
    ui->pnlChart->setVisible(ui->cbChart->isChecked());
    // The results pane gets three parts of extra width for each one the chart gets.
    ui->splMain->setStretchFactor(0, 3);
    ui->splMain->setStretchFactor(1, 1);

    TDataGrid *g = ui->grdResults;
    g->exportAction()->setText(QStringLiteral("Экспорт в Excel"));
    g->setCellStyleHook([this](const ClientDataSet &ds, int row, int) {
        DataCellStyle style;
        const QString kind = ds.value(row, QStringLiteral("row_kind")).toString();
        if (kind == QLatin1String("G")) {
            QFont bold = font();
            bold.setBold(true);
            style.font = bold;
            // Group lines take a lighter tint of their state's pie-slice colour, read from the
            // run_state value BuildShown copies onto them.
            style.background = stateColor(ds.value(row, QStringLiteral("run_state")).toString()).lighter(150);
        } else if (kind == QLatin1String("B")) {
            style.foreground = QColor(0x8b, 0x00, 0x00);
        }
        return style;
    });

    // Checked once, at construction. A window opened before an opener is registered keeps the
    // button off.
    ui->btnOpen->setEnabled(bool(runCaseOpener()));
    for (QCheckBox *box : {ui->cbDetail, ui->cbNotStarted, ui->cbTemplates})
        connect(box, &QCheckBox::toggled, this, &TtestRun_AnalizeF::optionChanged);
    connect(ui->cbChart, &QCheckBox::toggled, this, [this](bool on) {
        ui->pnlChart->setVisible(on);
        AppSettings().setValue(QStringLiteral("RunAnalysis/Chart"), on);
    });
    connect(ui->btnOpen, &QPushButton::clicked, this, &TtestRun_AnalizeF::btnOpenClick);
    connect(ui->btnOpenBug, &QPushButton::clicked, this, &TtestRun_AnalizeF::btnOpenBugClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &QDialog::accept);
    connect(g, &TDataGrid::rowDoubleClicked, this, [this](int row) {
        // Only bug rows react to a double-click. Result and group rows do nothing.
        if (RunAnalysis::BugOf(m_shown, row) != 0)
            btnOpenBugClick();
    });
}

TtestRun_AnalizeF::~TtestRun_AnalizeF() = default;

TDataGrid *TtestRun_AnalizeF::grid() const
{
    return ui->grdResults;
}

RunAnalysisOptions TtestRun_AnalizeF::checkedOptions() const
{
    RunAnalysisOptions o;
    o.detail = ui->cbDetail->isChecked();
    o.notStarted = ui->cbNotStarted->isChecked();
    o.templates = ui->cbTemplates->isChecked();
    return o;
}

bool TtestRun_AnalizeF::LoadData()
{
    m_analysis.Load(checkedOptions());
    showGrid();
    showChart();
    // Counts loaded result rows, not shown rows, so group lines and bugs do not make an empty run
    // look non-empty.
    return m_analysis.results().rowCount() > 0;
}

void TtestRun_AnalizeF::optionChanged()
{
    const RunAnalysisOptions o = checkedOptions();
    AppSettings settings;
    // The options are saved before reloading, so they are kept even if the reload fails.
    o.Save(settings);
    GuardedAction([this] { LoadData(); });
}

void TtestRun_AnalizeF::showGrid()
{
    m_analysis.BuildShown(m_shown);
    // Observed results are kept as rich text; the grid and its export show the words.
    const int comment = m_shown.indexOf(QStringLiteral("comment"));
    // Group and bug rows have a null comment and are skipped.
    for (int r = 0; r < m_shown.rowCount(); ++r)
        if (!m_shown.value(r, comment).isNull())
            m_shown.setValue(r, comment, RichText::plainText(m_shown.value(r, comment)).trimmed());
    // Merging the change log leaves these plain-text replacements as loaded data, not as pending
    // edits of the set.
    m_shown.mergeChangeLog();

    TDataGrid *g = ui->grdResults;
    g->beginReload();
    g->setDataSet(&m_shown);
    g->endReload();
    const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("group_line"), QStringLiteral("Группа")},
        {QStringLiteral("run_state"), QStringLiteral("Состояние")},
        {QStringLiteral("test_no"), QStringLiteral("№ теста")},
        {QStringLiteral("test_name"), QStringLiteral("Тест")},
        {QStringLiteral("step_no"), QStringLiteral("№ шага")},
        {QStringLiteral("name"), QStringLiteral("Шаг")},
        {QStringLiteral("run_time"), QStringLiteral("Время исполнения")},
        {QStringLiteral("comment"), QStringLiteral("Наблюдаемый результат")},
        {QStringLiteral("lu_time"), QStringLiteral("Изменено")},
        {QStringLiteral("bug_id"), QStringLiteral("Ошибка")},
        {QStringLiteral("caption"), QStringLiteral("Заголовок ошибки")},
    };
    QStringList order;
    for (const auto &c : captions) {
        g->setColumnCaption(c.first, c.second);
        order << c.first;
    }
    // Grid columns follow the caption list. Only the captioned columns get a place in the order.
    g->setColumnOrder(order);
    for (const QString &hidden : {QStringLiteral("row_kind"), QStringLiteral("run_case_id"), QStringLiteral("test_step_id"),
                                  QStringLiteral("is_archive")})
        g->setColumnVisible(hidden, false);
    for (const QString &column : kStepColumns)
        g->setColumnVisible(column, m_analysis.options().detail);
}

void TtestRun_AnalizeF::showChart()
{
    auto *series = new QPieSeries;
    // StateCounts is empty when there are no rows, so the division never meets a total of 0.
    const int total = m_analysis.results().rowCount();
    for (const auto &[state, count] : m_analysis.StateCounts()) {
        QPieSlice *slice = series->append(
            QStringLiteral("%1  %2%").arg(state, locale().toString(100.0 * count / total, 'f', 1)), count);
        slice->setBrush(stateColor(state));
    }
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("Доли состояний"));
    chart->legend()->setAlignment(Qt::AlignRight);
    QChart *old = m_chartView->chart();
    m_chartView->setChart(chart);
    // setChart releases ownership of the previous chart, so it is deleted here once the new one is
    // in place.
    delete old;
}

void TtestRun_AnalizeF::btnOpenClick()
{
    GuardedAction([this] {
        const int runCase = RunAnalysis::RunCaseOf(m_shown, ui->grdResults->currentRow());
        // A group line or a missing selection gives run case 0.
        if (runCase == 0)
            TDU::WarnAndAbort(QStringLiteral("Выберите запись!"));
        if (runCaseOpener())
            runCaseOpener()(m_analysis.runId(), runCase, this);
    });
}

void TtestRun_AnalizeF::btnOpenBugClick()
{
    GuardedAction([this] {
        const int bug = RunAnalysis::BugOf(m_shown, ui->grdResults->currentRow());
        if (bug == 0)
            TDU::WarnAndAbort(QStringLiteral("Выберите ошибку!"));
        // Passes the bug id as the third argument, with -1 and 0 in the other two.
        TfrmEditBug::OpenBugEditor(m_dm, -1, bug, 0);
    });
}

void TtestRun_AnalizeF::ShowRunAnalysis(TDM &dm, int runId, QWidget *parent)
{
    // The window lives on the stack, so exec must return before it goes away.
    TtestRun_AnalizeF window(dm, runId, parent);
    PrepareNewForm(&window);
    if (!window.LoadData()) {
        TDU::ShowMessageBox(QStringLiteral("Нет информации для анализа"), nullptr, UserInteraction::Critical);
        return;
    }
    window.exec();
}
