/*
 * A dialog that shows bug counts per period for one folder. BugStatistics computes a result data
 * set from the option controls, and a TDataGrid shows it with a filter row. A band bar above the
 * grid groups the column headers, and a chart below draws the rows the filter leaves.
 * ComputeStatistics reads the options, reloads the grid between beginReload and endReload, and
 * reports messages afterwards. Every filter change in the grid restarts a zero-interval timer, so
 * several model signals in one pass lead to a single rebuildChart.
 */
#include "bugs/statistics_form.h"

#include "ui_statistics_form.h"

#include "data/app_settings.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "data/wait_cursor.h"
#include "widgets/data_grid.h"
#include "widgets/data_grid_filter.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineSeries>
#include <QPainter>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTableView>
#include <QValueAxis>

namespace {

// The two bands over the grid's columns: the dates, counts and statuses, then the
// severities.
class BandBar : public QWidget
{
public:
    BandBar(TDataGrid *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
    {
        setObjectName(QStringLiteral("pnlBands"));
        setFixedHeight(fontMetrics().height() + 8);
        QHeaderView *h = grid->view()->horizontalHeader();
        // Changes to column widths, column order, header geometry or horizontal scrolling all move
        // the bands, so each of them only schedules a repaint.
        auto later = [this] { update(); };
        connect(h, &QHeaderView::sectionResized, this, later);
        connect(h, &QHeaderView::sectionMoved, this, later);
        connect(h, &QHeaderView::geometriesChanged, this, later);
        connect(grid->view()->horizontalScrollBar(), &QScrollBar::valueChanged, this, later);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ClientDataSet *ds = m_grid->dataSet();
        if (!ds || !ds->isActive())
            return;
        QHeaderView *h = m_grid->view()->horizontalHeader();
        // The horizontal distance between this bar and the grid's viewport, with both mapped to
        // the window. Section positions measured in the viewport then line up under the bar.
        const int offset =
            m_grid->view()->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
        QRect states, severities;
        // Only columns present in both the data set and the header are placed, and hidden ones are
        // skipped.
        for (int c = 0; c < std::min(ds->columnCount(), h->count()); ++c) {
            if (h->isSectionHidden(c))
                continue;
            // Columns whose name begins with Priorit widen the severity band, and all others widen
            // the status band. Each band is the union of its sections' rectangles, so the first
            // band also covers the date and count columns.
            const QRect r(offset + h->sectionViewportPosition(c), 0, h->sectionSize(c), height());
            (ds->columns()[c].name.startsWith(QLatin1String("Priorit")) ? severities : states) |= r;
        }
        for (const auto &[rect, caption] : {std::pair{states, QStringLiteral("По состояниям")},
                                           std::pair{severities, QStringLiteral("По влияниям")}}) {
            // A band with no visible column is not drawn.
            if (rect.isEmpty())
                continue;
            // The rectangle is shrunk by one pixel so the outline drawn by drawRect stays inside
            // the band.
            const QRect r = rect.adjusted(0, 0, -1, -1);
            p.fillRect(r, palette().button());
            p.setPen(palette().mid().color());
            p.drawRect(r);
            p.setPen(palette().buttonText().color());
            p.drawText(r, Qt::AlignCenter, caption);
        }
    }

private:
    TDataGrid *m_grid;
};

} // namespace

TStatisticsF::TStatisticsF(TDM &dm, int folderId, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TStatisticsF>()), m_dm(dm), m_stat(dm)
{
    ui->setupUi(this);
    // ShowBugStatistics creates the dialog on the stack, so the dialog must not delete itself on
    // close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_stat.setFolder(folderId);

    TDataGrid *g = ui->grdStat;
    g->setDataSet(&m_stat.result());
    g->setEditable(false);
    g->setFilterRowVisible(true);
    g->exportAction()->setText(QStringLiteral("Экспорт в Excel"));
    g->chooseColumnsAction()->setVisible(false);
    g->saveLayoutAction()->setVisible(false);
    // The band bar is placed above the grid in the same layout.
    m_bands = new BandBar(g, ui->pnlGrid);
    ui->layGrid->insertWidget(0, m_bands);

    m_chartView = new QChartView(ui->pnlChart);
    m_chartView->setObjectName(QStringLiteral("chartStat"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);
    ui->layChart->addWidget(m_chartView);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 1);
    for (QGroupBox *box : {ui->gbUnit, ui->gbRange, ui->gbFilter})
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The chart follows the grid's filter; several changes make one rebuild.
    m_chartTimer.setSingleShot(true);
    // An interval of 0 fires once control returns to the event loop, after all signals of the
    // current change have arrived.
    m_chartTimer.setInterval(0);
    connect(&m_chartTimer, &QTimer::timeout, this, &TStatisticsF::rebuildChart);
    auto *shown = g->filterModel();
    connect(shown, &QAbstractItemModel::modelReset, &m_chartTimer, qOverload<>(&QTimer::start));
    connect(shown, &QAbstractItemModel::layoutChanged, &m_chartTimer, qOverload<>(&QTimer::start));
    connect(shown, &QAbstractItemModel::rowsInserted, &m_chartTimer, qOverload<>(&QTimer::start));
    connect(shown, &QAbstractItemModel::rowsRemoved, &m_chartTimer, qOverload<>(&QTimer::start));

    auto compute = [this] { ComputeStatistics(); };
    // Unit and filter options recompute at once. Choosing Period only enables the date fields, so
    // the dates can be set before Refresh.
    for (QRadioButton *rb : {ui->rbDays, ui->rbWeeks, ui->rbMonths})
        connect(rb, &QRadioButton::clicked, this, compute);
    for (QCheckBox *cb : {ui->cbOnlyFolder, ui->cbOnlyCurrent, ui->cbTestPlan, ui->cbWithoutClosed})
        connect(cb, &QCheckBox::clicked, this, compute);
    connect(ui->rbAllDates, &QRadioButton::clicked, this, compute);
    connect(ui->rbPeriod, &QRadioButton::clicked, this, &TStatisticsF::updateRangeControls);
    connect(ui->cbOnlyCurrent, &QCheckBox::toggled, this, &TStatisticsF::updateRangeControls);
    // While the chart is hidden, rebuildChart returns early, so turning the chart on rebuilds it
    // at once to catch up with filter changes made meanwhile.
    connect(ui->cbChart, &QCheckBox::toggled, this, [this](bool on) {
        ui->pnlChart->setVisible(on);
        if (on)
            rebuildChart();
    });
    connect(ui->btnRefresh, &QPushButton::clicked, this, compute);
    connect(ui->btnExit, &QPushButton::clicked, this, &QDialog::accept);
    updateRangeControls();

    AppSettings s;
    // The geometry saved by done is restored only when one has been saved.
    const QByteArray geometry = s.value(QStringLiteral("TStatisticsF/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

TStatisticsF::~TStatisticsF() = default;

void TStatisticsF::done(int result)
{
    AppSettings s;
    s.setValue(QStringLiteral("TStatisticsF/geometry"), saveGeometry());
    // done runs for accept and reject alike, so the geometry is saved however the dialog closes.
    QDialog::done(result);
}

void TStatisticsF::ShowBugStatistics(TDM &dm, int folderId, QWidget *parent)
{
    TStatisticsF form(dm, folderId, parent);
    form.exec();
}

TDataGrid *TStatisticsF::grid() const { return ui->grdStat; }

void TStatisticsF::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The first computation runs after the show event returns, so the window appears before
        // the wait cursor and the progress bar.
        QTimer::singleShot(0, this, &TStatisticsF::ComputeStatistics);
    }
}

void TStatisticsF::updateRangeControls()
{
    // With only the current state shown there are no periods, so the date choice is disabled. The
    // date fields also need Period to be selected.
    const bool periods = !ui->cbOnlyCurrent->isChecked();
    ui->rbAllDates->setEnabled(periods);
    ui->rbPeriod->setEnabled(periods);
    const bool range = periods && ui->rbPeriod->isChecked();
    ui->edFrom->setEnabled(range);
    ui->edTo->setEnabled(range);
}

void TStatisticsF::readOptions()
{
    BugStatistics::Options &o = m_stat.options;
    // Weeks is the unit when neither Days nor Months is checked.
    o.unit = ui->rbDays->isChecked() ? BugStatistics::Days : ui->rbMonths->isChecked() ? BugStatistics::Months : BugStatistics::Weeks;
    o.allDates = ui->rbAllDates->isChecked();
    o.first = ui->edFrom->date();
    o.last = ui->edTo->date();
    o.onlyFolder = ui->cbOnlyFolder->isChecked();
    o.onlyCurrent = ui->cbOnlyCurrent->isChecked();
    o.onlyTestPlan = ui->cbTestPlan->isChecked();
    o.severitiesWithoutClosed = ui->cbWithoutClosed->isChecked();
}

void TStatisticsF::ComputeStatistics()
{
    readOptions();
    TDataGrid *g = ui->grdStat;
    WaitCursor wait;
    ui->pbProgress->setValue(0);
    ui->pbProgress->setVisible(true);
    QString message;
    QString error;
    // The grid is told before the result set changes and after the change ends. VelmoraError is
    // caught so that endReload and hiding the progress bar still run, and the error is shown only
    // afterwards.
    g->beginReload();
    try {
        message = m_stat.ComputeStatistics([this](int done, int total) {
            ui->pbProgress->setMaximum(total);
            ui->pbProgress->setValue(done);
            // Only the bar is repainted: the user cannot start anything else meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const VelmoraError &e) {
        error = e.message();
    }
    g->endReload();
    ui->pbProgress->setVisible(false);
    // Captions and widths are set once, on the first active result.
    if (!m_columnsCreated && m_stat.result().isActive())
        createColumns();
    m_bands->update();
    rebuildChart();
    // An error is shown as critical. Otherwise a non-empty message is shown as a warning, pointed
    // at the From date when it is the missing-period text.
    if (!error.isEmpty())
        TDU::ShowMessageBox(error, nullptr, UserInteraction::Critical);
    else if (!message.isEmpty())
        TDU::Warn(message, message == BugStatistics::PeriodMissingText() ? static_cast<QObject *>(ui->edFrom) : nullptr);
}

void TStatisticsF::createColumns()
{
    // The statuses and severities are read with the first computation; the columns
    // stay as they were made then.
    m_columnsCreated = true;
    TDataGrid *g = ui->grdStat;
    g->setColumnCaption(QStringLiteral("wDate"), QStringLiteral("Дата"));
    g->setColumnCaption(QStringLiteral("OpenBugCnt"), QStringLiteral("Открытые ошибки"));
    g->setColumnCaption(QStringLiteral("CloseBugCnt"), QStringLiteral("Закрытые ошибки"));
    g->setColumnWidth(QStringLiteral("wDate"), 85);
    g->setColumnWidth(QStringLiteral("OpenBugCnt"), 120);
    g->setColumnWidth(QStringLiteral("CloseBugCnt"), 120);
    for (int i = 0; i < m_stat.statuses().size(); ++i) {
        g->setColumnCaption(QStringLiteral("Fld%1").arg(i), m_stat.statuses()[i]);
        g->setColumnWidth(QStringLiteral("Fld%1").arg(i), 75);
    }
    for (int j = 0; j < m_stat.severities().size(); ++j) {
        g->setColumnCaption(QStringLiteral("Priorit%1").arg(j), m_stat.severities()[j]);
        g->setColumnWidth(QStringLiteral("Priorit%1").arg(j), 95);
    }
}

void TStatisticsF::rebuildChart()
{
    // The chart panel follows the check box on every call, including calls from the timer.
    ui->pnlChart->setVisible(ui->cbChart->isChecked());
    if (!ui->cbChart->isChecked())
        return;
    const ClientDataSet &ds = m_stat.result();
    // Rows come in the grid's filtered order; an inactive result gives an empty chart.
    const QList<int> rows = ds.isActive() ? ui->grdStat->shownRows() : QList<int>();

    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Ошибки по периодам"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    m_chartCategories.clear();
    for (int r : rows)
        m_chartCategories << ds.value(r, QStringLiteral("wDate")).toDate().toString(QStringLiteral("dd.MM.yy"));
    // Long reports label every few periods only, so the labels stay readable.
    const int step = std::max<int>(1, int(rows.size()) / 40);
    QStringList labels;
    for (int k = 0; k < m_chartCategories.size(); ++k)
        labels << (k % step == 0 ? m_chartCategories[k] : QString(k, QChar(0x200B)));

    auto *bars = new QStackedBarSeries;
    // top starts at 1, so an empty or all-zero chart still gets the axis range 0 to 1.05.
    double top = 1;
    std::vector<double> sums(size_t(rows.size()));
    for (int i = 0; i < m_stat.statuses().size(); ++i) {
        const QString column = QStringLiteral("Fld%1").arg(i);
        QList<qreal> values;
        bool any = false;
        for (int k = 0; k < rows.size(); ++k) {
            const double v = ds.value(rows[k], column).toDouble();
            any = any || v > 0;
            values << v;
            sums[size_t(k)] += v;
        }
        // A status with no positive count in any shown row gets no bar set, but its values have
        // already gone into the stacked sums.
        if (!any)
            continue;
        auto *set = new QBarSet(m_stat.statuses()[i]);
        set->append(values);
        bars->append(set);
    }
    for (double s : sums)
        top = std::max(top, s);
    chart->addSeries(bars);
    // Each line point sits at category index k, the same position as that row's bars. The lambda
    // also raises top to the largest line value.
    auto line = [&](const QString &column, const QString &caption, const QColor &colour) {
        auto *series = new QLineSeries;
        series->setName(caption);
        QPen pen(colour);
        pen.setWidth(3);
        series->setPen(pen);
        for (int k = 0; k < rows.size(); ++k) {
            const double v = ds.value(rows[k], column).toDouble();
            top = std::max(top, v);
            series->append(k, v);
        }
        chart->addSeries(series);
        return series;
    };
    QLineSeries *open = line(QStringLiteral("OpenBugCnt"), QStringLiteral("Открытые ошибки"), QColor(200, 30, 30));
    QLineSeries *closed = line(QStringLiteral("CloseBugCnt"), QStringLiteral("Закрытые ошибки"), QColor(20, 140, 40));

    auto *x = new QBarCategoryAxis;
    x->append(labels);
    // More than 16 periods turn the date labels vertical.
    if (m_chartCategories.size() > 16)
        x->setLabelsAngle(-90);
    auto *y = new QValueAxis;
    // Adds 5 percent headroom above the tallest stack or line; with a maximum of 40 the axis runs
    // to 42.
    y->setRange(0, top * 1.05);
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(bars), static_cast<QAbstractSeries *>(open),
                               static_cast<QAbstractSeries *>(closed)}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // setChart does not delete the previous chart, so it is deleted here after the view has
    // switched to the new one.
    QChart *old = m_chartView->chart();
    m_chartView->setChart(chart);
    delete old;
}
