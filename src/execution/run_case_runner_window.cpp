/*
 * Runs one run case in its own window, step by step, while RunCaseRunner holds the records and
 * states and this window only shows and forwards them. open loads the runner, fills the group and
 * test pages, shows the attachment tabs only when files exist, and lists the steps. Each button
 * goes through GuardedAction. Outcome buttons copy the editors into the runner, call it, then
 * return to the refreshed list. A file-level registry keyed by run case id keeps one window per
 * run case; entering a template opens a nested window, and closing one refreshes every other open
 * window. m_loadingStep mutes row-change handling while the list is reloaded by code.
 */
#include "execution/run_case_runner_window.h"

#include "bugs/attachments_list_frame.h"
#include "bugs/bug_editor_window.h"
#include "bugs/bug_list_window.h"
#include "data/dm.h"
#include "data/du.h"
#include "execution/guarded_action.h"
#include "execution/run_analysis_window.h"
#include "execution/run_window.h"
#include "richtext/rich_text.h"
#include "testplan/test_steps_frame.h"
#include "widgets/form_helpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Registry of open windows by run case id, built on first use; QPointer turns an entry null once
// its window is deleted, so a stale entry never yields a dangling pointer.
QHash<int, QPointer<TtestRun_OneCaseF>> &openWindows()
{
    static QHash<int, QPointer<TtestRun_OneCaseF>> windows;
    return windows;
}

QTextEdit *readOnlyText(QWidget *parent)
{
    auto *edit = new QTextEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

QLineEdit *readOnlyLine(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}
} // namespace

// WA_DeleteOnClose makes an accepted close delete the window, so the destructor (unregistering and
// running m_done) follows every successful close.
TtestRun_OneCaseF::TtestRun_OneCaseF(TDM &dm, QWidget *parent) : QWidget(parent, Qt::Window), m_dm(dm), m_runner(dm)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Выполнение одного теста"));
    buildPages();
    resize(900, 640);
}

TtestRun_OneCaseF::~TtestRun_OneCaseF()
{
    // Removes the entry only while it still points at this window, so a window whose open failed
    // cannot drop the entry of another window under the same id.
    if (openWindows().value(m_runner.runCaseId()) == this)
        openWindows().remove(m_runner.runCaseId());
    // m_done is set only after RunOneTest succeeds, so a window deleted because open threw runs no
    // callback; otherwise the callback runs once, after the close was accepted.
    if (m_done)
        m_done();
}

// Returns null both when no window was registered and when the registered one is already deleted
// (the QPointer reads null).
TtestRun_OneCaseF *TtestRun_OneCaseF::Find(int runCaseId)
{
    return openWindows().value(runCaseId);
}

// Tabs in order: group, group files, test files, test description, steps; the step page is created
// here but first added as a tab by hideStepPage.
void TtestRun_OneCaseF::buildPages()
{
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    layout->addWidget(m_pages);

    auto *group = new QWidget(m_pages);
    auto *groupForm = new QFormLayout(group);
    m_groupNo = new QLabel(group);
    m_groupName = new QLabel(group);
    m_groupDescr = readOnlyText(group);
    groupForm->addRow(QStringLiteral("Номер раздела"), m_groupNo);
    groupForm->addRow(QStringLiteral("Наименование"), m_groupName);
    groupForm->addRow(m_groupDescr);
    m_pages->addTab(group, QStringLiteral("Глава теста"));

    m_groupFilesPage = new QWidget(m_pages);
    m_groupFiles = new TAttachments_ListF(m_dm, m_groupFilesPage);
    (new QVBoxLayout(m_groupFilesPage))->addWidget(m_groupFiles);
    m_pages->addTab(m_groupFilesPage, QStringLiteral("Файлы главы"));
    m_testFilesPage = new QWidget(m_pages);
    m_testFiles = new TAttachments_ListF(m_dm, m_testFilesPage);
    (new QVBoxLayout(m_testFilesPage))->addWidget(m_testFiles);
    m_pages->addTab(m_testFilesPage, QStringLiteral("Файлы теста"));

    m_descriptionPage = new QWidget(m_pages);
    auto *descrForm = new QFormLayout(m_descriptionPage);
    m_testNo = new QLabel(m_descriptionPage);
    m_testName = new QLabel(m_descriptionPage);
    m_testName->setWordWrap(true);
    m_testDescr = readOnlyText(m_descriptionPage);
    m_testComment = readOnlyText(m_descriptionPage);
    descrForm->addRow(QStringLiteral("№"), m_testNo);
    descrForm->addRow(QStringLiteral("Название"), m_testName);
    descrForm->addRow(QStringLiteral("Описание"), m_testDescr);
    descrForm->addRow(QStringLiteral("Комментарий"), m_testComment);
    auto *forward = new QPushButton(QStringLiteral("Вперед"), m_descriptionPage);
    descrForm->addRow(forward);
    // Every handler runs inside GuardedAction, so a throw from the runner (such as CheckHasSteps)
    // ends only that click.
    connect(forward, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnForwardClick(); }); });
    m_pages->addTab(m_descriptionPage, QStringLiteral("Описание теста"));

    m_stepsPage = new QWidget(m_pages);
    auto *stepsLayout = new QVBoxLayout(m_stepsPage);
    m_manualOnly = new QCheckBox(QStringLiteral("Показывать только ручные тесты"), m_stepsPage);
    m_manualOnly->setChecked(true);
    stepsLayout->addWidget(m_manualOnly);
    m_steps = new TtestSteps_List(m_stepsPage);
    m_steps->SetDataModule(&m_dm);
    stepsLayout->addWidget(m_steps, 1);
    auto *stepsButtons = new QHBoxLayout;
    auto *execute = new QPushButton(QStringLiteral("Вперед"), m_stepsPage);
    auto *bulk = new QPushButton(QStringLiteral("Не реализован"), m_stepsPage);
    bulk->setToolTip(QStringLiteral("Все невыполненные шаги теста отметить как не реализованные и закрыть"));
    auto *bug = new QPushButton(QStringLiteral("Ошибка"), m_stepsPage);
    auto *found = new QPushButton(QStringLiteral("Выявленные ошибки"), m_stepsPage);
    for (QPushButton *b : {execute, bulk, bug, found})
        stepsButtons->addWidget(b);
    stepsButtons->addStretch();
    stepsLayout->addLayout(stepsButtons);
    connect(m_manualOnly, &QCheckBox::clicked, this, [this] { GuardedAction([this] { cbManualOnlyClick(); }); });
    connect(execute, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnExecuteClick(); }); });
    connect(bulk, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnBulkNotImplementedClick(); }); });
    connect(bug, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnBugClick(); }); });
    connect(found, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnFoundBugsClick(); }); });
    // Double-clicking a step does the same as the steps page's Вперед.
    connect(m_steps->List(), &QListWidget::itemDoubleClicked, this,
            [this] { GuardedAction([this] { btnExecuteClick(); }); });
    // currentRowChanged also fires while code refills or reselects the list; m_loadingStep skips
    // syncCurrentStep then, so a reload never leaves the step page by itself.
    connect(m_steps->List(), &QListWidget::currentRowChanged, this, [this] {
        if (!m_loadingStep)
            GuardedAction([this] { syncCurrentStep(); });
    });
    m_pages->addTab(m_stepsPage, QStringLiteral("Шаги теста"));

    m_stepPage = new QWidget(m_pages);
    auto *stepForm = new QFormLayout(m_stepPage);
    m_stepNo = readOnlyLine(m_stepPage);
    m_stepName = readOnlyLine(m_stepPage);
    m_stepState = readOnlyLine(m_stepPage);
    m_stepDescr = readOnlyText(m_stepPage);
    m_stepResult = readOnlyText(m_stepPage);
    m_stepComment = readOnlyText(m_stepPage);
    m_observed = new QTextEdit(m_stepPage);
    m_blockingBug = new QComboBox(m_stepPage);
    // A flat button used as a link: it opens the editor of the bug chosen in the combo beside it.
    auto *bugLink = new QPushButton(QStringLiteral("Ссылка на ошибку, не позволяющую подготовить тестовую ситуацию"),
                                    m_stepPage);
    bugLink->setFlat(true);
    stepForm->addRow(QStringLiteral("Номер шага"), m_stepNo);
    stepForm->addRow(QStringLiteral("Наименование"), m_stepName);
    stepForm->addRow(QStringLiteral("Состояние"), m_stepState);
    stepForm->addRow(QStringLiteral("Описание"), m_stepDescr);
    stepForm->addRow(QStringLiteral("Результат"), m_stepResult);
    stepForm->addRow(QStringLiteral("Комментарий"), m_stepComment);
    stepForm->addRow(QStringLiteral("Наблюдаемый результат"), m_observed);
    // The link's caption is long: on its own row it would widen the label column.
    auto *bugRow = new QHBoxLayout;
    bugRow->addWidget(bugLink);
    bugRow->addWidget(m_blockingBug, 1);
    stepForm->addRow(bugRow);
    auto *outcome = new QHBoxLayout;
    m_pass = new QPushButton(QStringLiteral("Пройден"), m_stepPage);
    m_fail = new QPushButton(QStringLiteral("Провален"), m_stepPage);
    m_notImpl = new QPushButton(QStringLiteral("Не реализован"), m_stepPage);
    m_skip = new QPushButton(QStringLiteral("Пропущен"), m_stepPage);
    m_skip->setToolTip(
        QStringLiteral("Шаг пропущен из -за невозможности создания тестовой ситуации из-за ранее выявленных ошибок"));
    m_retry = new QPushButton(QStringLiteral("Повторить выполнение"), m_stepPage);
    m_enter = new QPushButton(QStringLiteral("Войти в шаблон"), m_stepPage);
    m_back = new QPushButton(QStringLiteral("Назад"), m_stepPage);
    for (QPushButton *b : {m_pass, m_fail, m_notImpl, m_skip, m_retry, m_enter, m_back})
        outcome->addWidget(b);
    stepForm->addRow(outcome);
    connect(m_pass, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnPassClick(); }); });
    connect(m_fail, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnFailClick(); }); });
    connect(m_notImpl, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnNotImplementedClick(); }); });
    connect(m_skip, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnSkipClick(); }); });
    connect(m_retry, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnRetryClick(); }); });
    connect(m_enter, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnEnterTemplateClick(); }); });
    connect(m_back, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnBackClick(); }); });
    connect(bugLink, &QPushButton::clicked, this, [this] { GuardedAction([this] { btnBlockingBugClick(); }); });

    auto *bottom = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Прервать выполнение тестов"), this);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    bottom->addWidget(m_cancel);
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);
    // Both buttons only call close(), so either way closeEvent decides; the cancel button differs
    // only in being shown when open gets cancelButton.
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

// Opens the runner first: if Open throws, nothing is registered and the caller deletes the window.
// Later steps may throw too, and then the destructor removes the entry inserted here.
void TtestRun_OneCaseF::open(int runCaseId, const QList<int> &chain, bool cancelButton)
{
    m_runner.Open(runCaseId, chain);
    openWindows().insert(runCaseId, this);
    const ClientDataSet &h = m_runner.header();
    m_groupNo->setText(m_runner.headerText(QStringLiteral("tree_number")));
    m_groupName->setText(RichText::plainText(h.FieldValue(QStringLiteral("tree_name"))));
    RichText::load(m_groupDescr->document(), h.FieldValue(QStringLiteral("tree_descr")));
    m_testNo->setText(m_runner.headerText(QStringLiteral("test_no")));
    m_testName->setText(RichText::plainText(h.FieldValue(QStringLiteral("name"))));
    RichText::load(m_testDescr->document(), h.FieldValue(QStringLiteral("description")));
    RichText::load(m_testComment->document(), h.FieldValue(QStringLiteral("comment")));
    const int treeId = h.FieldValue(QStringLiteral("test_case_tree_id")).toInt();
    // Counts attachments of one owner; the kinds used here are 'T' for the test's group (tree) and
    // 'C' for the test itself.
    auto attachmentCount = [this](int id, const QString &kind) {
        return m_dm.GetOneValueFmt(QStringLiteral("select count(*) from attachments where external_id = %d and "
                                                  "external_type = '%s' "),
                                   id, kind)
            .toInt();
    };
    // A files tab is filled and shown only with at least one attachment; with zero it stays hidden
    // and empty.
    const bool groupFiles = attachmentCount(treeId, QStringLiteral("T")) >= 1;
    const bool testFiles = attachmentCount(m_runner.testId(), QStringLiteral("C")) >= 1;
    if (groupFiles)
        m_groupFiles->ShowAttachments(treeId, QLatin1Char('T'), nullptr, true);
    if (testFiles)
        m_testFiles->ShowAttachments(m_runner.testId(), QLatin1Char('C'), nullptr, true);
    m_pages->setTabVisible(m_pages->indexOf(m_groupFilesPage), groupFiles);
    m_pages->setTabVisible(m_pages->indexOf(m_testFilesPage), testFiles);

    // Filling the list moves its current row; the flag keeps that from reaching the runner.
    m_loadingStep = true;
    m_steps->ShowForRun(m_runner.testId(), runCaseId, h);
    m_loadingStep = false;
    // Bugs for the blocking-bug choice.
    ClientDataSet bugs;
    m_dm.LoadDataSet(bugs, QStringLiteral("select bug_id, cast(bug_id as varchar(12)) +  '  ' + caption  showname"
                                          "  from bugs"));
    // First combo item is empty with data 0, meaning no blocking bug; bug ids follow with their
    // showname text.
    m_blockingBug->addItem(QString(), 0);
    for (int r = 0; r < bugs.rowCount(); ++r)
        m_blockingBug->addItem(bugs.value(r, 1).toString(), bugs.value(r, 0).toInt());

    setWindowTitle(QStringLiteral("Выполнение теста ") + QString::number(m_runner.testId()) + QLatin1Char(' ')
                   + RichText::plainText(h.FieldValue(QStringLiteral("name"))));
    // Ends on the description page with the step tab hidden, so Вперед and its step check come
    // first.
    m_cancel->setVisible(cancelButton);
    hideStepPage();
    m_pages->setCurrentWidget(m_descriptionPage);
}

// When a window for the run case exists it is brought to front and false is returned, so one run
// case never has two windows.
bool TtestRun_OneCaseF::RunOneTest(TDM &dm, int runCaseId, bool cancelButton, const QList<int> &chain,
                                   TtestRun_OneCaseF *parentRunner, QWidget *parent)
{
    if (TtestRun_OneCaseF *open = Find(runCaseId)) {
        open->show();
        open->raise();
        open->activateWindow();
        return false;
    }
    auto *w = new TtestRun_OneCaseF(dm, parent);
    PrepareNewForm(w);
    try {
        w->open(runCaseId, chain, cancelButton);
    } catch (...) {
        // The half-built window is deleted before the exception goes on, so no invisible window is
        // left.
        delete w;
        throw;
    }
    // A nested runner stands a little below and right of the runner that called it.
    if (parentRunner)
        w->setGeometry(parentRunner->geometry().translated(30, 30));
    w->show();
    return true;
}

// done runs at once when a window was already open; otherwise it is handed to the new window,
// found again through the registry, and runs from its destructor.
void TtestRun_OneCaseF::OpenRunCase(TDM &dm, int runCaseId, QWidget *parent, std::function<void()> done,
                                    bool cancelButton)
{
    if (!RunOneTest(dm, runCaseId, cancelButton, {}, nullptr, parent)) {
        if (done)
            done();
        return;
    }
    Find(runCaseId)->m_done = std::move(done);
}

// dm is captured by reference, so the data module must outlive both openers. The analysis opener
// ignores its first int and opens without a cancel button or callback.
void TtestRun_OneCaseF::RegisterOpeners(TDM &dm)
{
    TtestRun_AnalizeF::SetRunCaseOpener([&dm](int, int runCaseId, QWidget *parent) {
        GuardedAction([&] { OpenRunCase(dm, runCaseId, parent, {}); });
    });
    TtestRuns_RunF::runCaseOpener() = [](TDM &db, int runCaseId, QWidget *parent, bool withCancel,
                                         std::function<void()> done) {
        OpenRunCase(db, runCaseId, parent, std::move(done), withCancel);
    };
}

// Hands a list selection to the runner. If that left the step page (the runner saves the record
// then), the page is hidden and the list reloaded to show the saved state, with the same step
// reselected because a refill can move the current row.
void TtestRun_OneCaseF::syncCurrentStep()
{
    const int step = m_steps->CurrentStepId();
    const bool wasShown = m_runner.stepShown();
    m_runner.setCurrentStep(step);
    if (wasShown && !m_runner.stepShown()) {
        hideStepPage();
        m_loadingStep = true;
        m_steps->Refresh();
        m_steps->SetCurrentStep(step);
        m_loadingStep = false;
    }
}

// CheckHasSteps throws when no step is listed, and then the page does not change.
void TtestRun_OneCaseF::btnForwardClick()
{
    m_runner.CheckHasSteps();
    m_pages->setCurrentWidget(m_stepsPage);
}

// Executes the step selected in the list and tells the main bug list which step a new bug belongs
// to, when that window exists.
void TtestRun_OneCaseF::btnExecuteClick()
{
    m_runner.setCurrentStep(m_steps->CurrentStepId());
    m_runner.ExecuteStep();
    if (TfrmMain *bugList = TfrmMain::Instance())
        bugList->setNewBugTestStep(m_runner.currentStep());
    showStepPage();
}

void TtestRun_OneCaseF::showStepPage()
{
    m_stepNo->setText(m_runner.stepText(QStringLiteral("step_no")));
    m_stepName->setText(RichText::plainText(m_runner.stepText(QStringLiteral("name"))));
    m_runner.ShowTexts(m_stepDescr->document(), m_stepResult->document(), m_stepComment->document());
    // The observed result comes from the runner's record, so a retried or reopened step shows what
    // was entered before.
    RichText::load(m_observed->document(), m_runner.observedResult());
    // Only the tester's edits count: a record merely looked at is not written again.
    m_observed->document()->setModified(false);
    // findData gives -1 for a bug id not in the list; that and id 0 both select the empty first
    // item.
    const int bug = m_blockingBug->findData(m_runner.blockingBug());
    m_blockingBug->setCurrentIndex(bug < 0 ? 0 : bug);
    m_pages->setTabVisible(m_pages->indexOf(m_stepPage), true);
    m_pages->setTabText(m_pages->indexOf(m_stepPage), QStringLiteral("Выполняемый шаг "));
    m_pages->setCurrentWidget(m_stepPage);
    updateButtons();
}

// The step tab is added once, on first call, and is only hidden afterwards, so indexOf stays valid
// for showStepPage.
void TtestRun_OneCaseF::hideStepPage()
{
    if (m_pages->indexOf(m_stepPage) < 0)
        m_pages->addTab(m_stepPage, QStringLiteral("Выполняемый шаг "));
    m_pages->setTabVisible(m_pages->indexOf(m_stepPage), false);
}

// Outcome buttons and the observed-result editor both follow canRecordOutcome, so a step that
// takes no outcome is shown read-only.
void TtestRun_OneCaseF::updateButtons()
{
    m_stepState->setText(m_runner.recordState());
    for (QPushButton *b : {m_pass, m_fail, m_notImpl, m_skip})
        b->setEnabled(m_runner.canRecordOutcome());
    m_retry->setEnabled(m_runner.canRetry());
    m_enter->setEnabled(m_runner.canEnterTemplate());
    m_observed->setReadOnly(!m_runner.canRecordOutcome());
}

// Does nothing off the step page. Observed text goes to the runner only when edited, while the
// blocking bug is always passed, 0 when the empty item is chosen.
void TtestRun_OneCaseF::takeEditors()
{
    if (!m_runner.stepShown())
        return;
    if (m_observed->document()->isModified())
        m_runner.setObservedResult(RichText::store(m_observed->document()).toString());
    m_runner.setBlockingBug(m_blockingBug->currentData().toInt());
}

// Common end of outcomes and Back: hides the step page, reloads the list to show new states and
// returns to the list on the runner's current step.
void TtestRun_OneCaseF::afterOutcome()
{
    hideStepPage();
    m_loadingStep = true;
    m_steps->Refresh();
    m_steps->SetCurrentStep(m_runner.currentStep());
    m_loadingStep = false;
    m_pages->setCurrentWidget(m_stepsPage);
}

void TtestRun_OneCaseF::btnPassClick()
{
    takeEditors();
    m_runner.Pass();
    afterOutcome();
}

void TtestRun_OneCaseF::btnFailClick()
{
    takeEditors();
    m_runner.Fail();
    afterOutcome();
}

void TtestRun_OneCaseF::btnNotImplementedClick()
{
    takeEditors();
    m_runner.NotImplemented();
    afterOutcome();
}

void TtestRun_OneCaseF::btnSkipClick()
{
    takeEditors();
    m_runner.Skip();
    afterOutcome();
}

void TtestRun_OneCaseF::btnBackClick()
{
    takeEditors();
    m_runner.Back();
    afterOutcome();
}

// Retry stays on the step page and reloads it from the runner's record instead of returning to the
// list.
void TtestRun_OneCaseF::btnRetryClick()
{
    takeEditors();
    m_runner.Retry();
    showStepPage();
}

// Editors are taken before entering, so text typed on the calling step is in the record before the
// nested run case is made. The buttons are refreshed for the calling record's new state.
void TtestRun_OneCaseF::btnEnterTemplateClick()
{
    takeEditors();
    const int nested = m_runner.EnterTemplate();
    updateButtons();
    // An id of 0 opens nothing. The nested window gets this window's parent, not this window, as
    // its own parent, and only its position depends on this window.
    if (nested)
        RunOneTest(m_dm, nested, false, m_runner.nestedChain(), this, parentWidget());
}

// After the bulk marking, close() goes through closeEvent, which has the runner derive and write
// the run case state.
void TtestRun_OneCaseF::btnBulkNotImplementedClick()
{
    takeEditors();
    m_runner.BulkNotImplemented();
    close();
}

// The two bug buttons differ only in ShowBugList's second argument: 0 here, the current step for
// Выявленные ошибки.
void TtestRun_OneCaseF::btnBugClick()
{
    ShowBugList(m_runner.currentStep(), 0);
}

void TtestRun_OneCaseF::btnFoundBugsClick()
{
    ShowBugList(m_runner.currentStep(), m_runner.currentStep());
}

void TtestRun_OneCaseF::btnBlockingBugClick()
{
    const int bug = m_blockingBug->currentData().toInt();
    // Id 0 is the empty combo item, so nothing opens without a chosen bug.
    if (bug > 0)
        TfrmEditBug::OpenBugEditor(m_dm, -1, bug, 0);
}

// Switching the filter leaves the step page after taking its editors, refills the list and
// reselects the runner's current step if it is still listed.
void TtestRun_OneCaseF::cbManualOnlyClick()
{
    takeEditors();
    m_runner.setManualOnly(m_manualOnly->isChecked());
    hideStepPage();
    m_loadingStep = true;
    m_steps->SetManualOnly(m_manualOnly->isChecked());
    m_steps->SetCurrentStep(m_runner.currentStep());
    m_loadingStep = false;
}

void TtestRun_OneCaseF::closeEvent(QCloseEvent *event)
{
    // closed stays false when Close did not finish, and the window then stays open.
    bool closed = false;
    GuardedAction([&] {
        takeEditors();
        m_runner.Close();
        closed = true;
    });
    // Close failed: the records are kept and the tester is put back on the step list to fix the
    // cause.
    if (!closed) {
        // The records are saved; the tester sees the list again.
        afterOutcome();
        event->ignore();
        return;
    }
    // The runner that called this template shows the state it took.
    for (const QPointer<TtestRun_OneCaseF> &w : openWindows())
        if (w && w != this && w->m_runner.stepShown()) {
            w->updateButtons();
        } else if (w && w != this) {
            w->m_loadingStep = true;
            w->m_steps->Refresh();
            w->m_steps->SetCurrentStep(w->m_runner.currentStep());
            w->m_loadingStep = false;
        }
    // Accepting the close deletes the window (WA_DeleteOnClose), which unregisters it and runs its
    // done callback.
    event->accept();
}
