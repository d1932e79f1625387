/*
 * A single exchange window over a JiraExchangeRunner it owns as a Qt child. The three buttons call
 * the runner, and each runner signal ends in updateButtons, showProgress or runFinished. These
 * redraw the server line, the button states, the state text and the progress from the runner's
 * current state. A file-level pointer tracks the live window so ShowJiraExchange reuses it, and
 * the destructor clears it. Closing during a run hides the window and leaves the real close to
 * runFinished.
 */
#include "exchange/exchange_window.h"

#include "data/dm.h"
#include "exchange/jira_exchange_runner.h"
#include "ui_exchange_window.h"

#include <QCloseEvent>
#include <QScrollBar>

namespace {
TExportImportToClearQuestF *g_instance = nullptr;
}

TExportImportToClearQuestF::TExportImportToClearQuestF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(new Ui::TExportImportToClearQuestF), m_runner(new JiraExchangeRunner(dm, this))
{
    ui->setupUi(this);
    // Freed on close; the destructor clears g_instance so that a later ShowJiraExchange builds a
    // new window.
    setAttribute(Qt::WA_DeleteOnClose);
    m_runner->setLogFile(JiraExchangeRunner::DefaultLogFile());
    connect(ui->btnRun, &QPushButton::clicked, this, &TExportImportToClearQuestF::btnRunClick);
    connect(ui->btnStart, &QPushButton::clicked, this, &TExportImportToClearQuestF::btnStartClick);
    connect(ui->btnStop, &QPushButton::clicked, this, &TExportImportToClearQuestF::btnStopClick);
    // Each log line is appended and the view scrolled to its end, so the newest line stays
    // visible.
    connect(m_runner, &JiraExchangeRunner::lineLogged, this, [this](const QString &line) {
        ui->mmLog->appendPlainText(line);
        ui->mmLog->verticalScrollBar()->setValue(ui->mmLog->verticalScrollBar()->maximum());
    });
    connect(m_runner, &JiraExchangeRunner::buttonsChanged, this, &TExportImportToClearQuestF::updateButtons);
    connect(m_runner, &JiraExchangeRunner::runningChanged, this, &TExportImportToClearQuestF::updateButtons);
    connect(m_runner, &JiraExchangeRunner::scheduleChanged, this, &TExportImportToClearQuestF::updateButtons);
    connect(m_runner, &JiraExchangeRunner::progressChanged, this, &TExportImportToClearQuestF::showProgress);
    connect(m_runner, &JiraExchangeRunner::runFinished, this, &TExportImportToClearQuestF::runFinished);
    showServer();
    updateButtons();
    g_instance = this;
}

TExportImportToClearQuestF::~TExportImportToClearQuestF()
{
    if (g_instance == this)
        g_instance = nullptr;
    delete ui;
}

TExportImportToClearQuestF *TExportImportToClearQuestF::Instance()
{
    return g_instance;
}

TExportImportToClearQuestF *TExportImportToClearQuestF::ShowJiraExchange(TDM &dm, bool autoStart)
{
    TExportImportToClearQuestF *w = g_instance ? g_instance : new TExportImportToClearQuestF(dm);
    // Reset on reuse: a window hidden by a close during a run and shown again here must not close
    // itself when that run finishes.
    w->m_closeWhenDone = false;
    w->show();
    w->raise();
    w->activateWindow();
    w->m_runner->Show(autoStart);
    return w;
}

void TExportImportToClearQuestF::showServer()
{
    const JiraSettings &s = m_runner->settings();
    const QString server = s.serverUrl.isEmpty() ? QStringLiteral("(не задан)") : s.serverUrl;
    ui->lblServer->setText(QStringLiteral("Сервер JIRA: %1, %2, проект %3, фильтр \"%4\"")
                               .arg(server, s.binding == JiraSettings::Rest ? QStringLiteral("REST") : QStringLiteral("SOAP"),
                                    s.projectKey, s.filterName));
}

void TExportImportToClearQuestF::updateButtons()
{
    showServer();
    const bool running = m_runner->buttonsRunning();
    // Run and Start are off while the runner's buttons are in the running state or a run is
    // underway; Stop is on only in the running state.
    ui->btnRun->setEnabled(!running && !m_runner->isRunning());
    ui->btnStart->setEnabled(!running && !m_runner->isRunning());
    ui->btnStop->setEnabled(running);
    if (m_runner->isRunning())
        ui->lblState->setText(QStringLiteral("Идёт обмен..."));
    else if (m_runner->isScheduled())
        ui->lblState->setText(QStringLiteral("Следующий обмен через %1 мин").arg(m_runner->minutesToNextRun()));
    else
        ui->lblState->setText(QString());
    showProgress();
}

void TExportImportToClearQuestF::showProgress()
{
    const bool running = m_runner->isRunning();
    ui->lblProgress->setVisible(running);
    ui->pbProgress->setVisible(running);
    if (!running)
        return;
    ui->lblProgress->setText(m_runner->progressText());
    // Without a count the bar only shows that the run is busy.
    const int total = m_runner->progressTotal();
    ui->pbProgress->setRange(0, total);
    // Example: total 0 gives setRange(0, 0), which QProgressBar draws as a busy indicator; total
    // 40 with 10 done fills a quarter.
    ui->pbProgress->setValue(total > 0 ? m_runner->progressDone() : 0);
}

void TExportImportToClearQuestF::runFinished()
{
    // Set only by closeEvent during a run. This close goes through closeEvent again with no run
    // going, is accepted and frees the window.
    if (m_closeWhenDone)
        close();
}

void TExportImportToClearQuestF::btnRunClick()
{
    m_runner->RunOnce();
    updateButtons();
}

void TExportImportToClearQuestF::btnStartClick()
{
    m_runner->Start();
    updateButtons();
}

void TExportImportToClearQuestF::btnStopClick()
{
    m_runner->Stop();
    updateButtons();
}

void TExportImportToClearQuestF::closeEvent(QCloseEvent *event)
{
    // The run is asked to stop before its next call; the window goes out of sight at
    // once and is freed when the run has ended, so closing never waits on the network.
    if (m_runner->isRunning()) {
        m_runner->Stop();
        m_closeWhenDone = true;
        hide();
        event->ignore();
        return;
    }
    // Stop is still called with no run going, so the runner leaves its scheduled state before the
    // window and its child runner are freed.
    m_runner->Stop();
    event->accept();
}
