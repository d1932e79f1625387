/*
 * Shows the steps of one test as a vertical list of cards, one card per shown row of a TestSteps,
 * either for planning or for a single run case. ShowForPlan and ShowForRun set up the buttons and
 * the two shared-text panels, load the TestSteps, and call fill. fill rebuilds every card and
 * selects the first one; Refresh then tries to put the previous step back. SetDataModule must come
 * before any Show call or button handler, because they all go through the m_steps it creates. Add,
 * open and delete work only in planning when the list is not review-only.
 */
#include "testplan/test_steps_frame.h"
#include "ui_test_steps_frame.h"

#include "data/dm.h"
#include "data/du.h"
#include "richtext/rich_text.h"
#include "richtext/text_edit_frame.h"
#include "testplan/step_editor_window.h"
#include "testplan/test_editor_errors.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString kNoStep = QStringLiteral("Для выполнения действия необходимо выделить строку с шагом.");

QString html(const QVariant &value)
{
    // Blank rich text gives an empty string, which card() takes as the signal to skip both the
    // caption and the body of that text.
    if (RichText::isBlankText(RichText::plainText(value)))
        return QString();
    QTextDocument doc;
    RichText::load(&doc, value);
    return doc.toHtml();
}

QString field(const QString &caption, const QString &text)
{
    // Only the value is escaped; the caption goes in as markup, so captions must not contain HTML
    // special characters.
    return QStringLiteral("<b>%1:</b> %2").arg(caption, text.toHtmlEscaped());
}

} // namespace

TtestSteps_List::TtestSteps_List(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TtestSteps_List>())
{
    ui->setupUi(this);
    // Hidden until ShowForRun; in planning there are no recorded results to cut down to the
    // newest.
    ui->cbLastState->setVisible(false);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 4);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TtestSteps_List::btnAddClick);
    connect(ui->btnOpen, &QPushButton::clicked, this, &TtestSteps_List::btnOpenClick);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TtestSteps_List::btnDeleteClick);
    connect(ui->btnRefresh, &QPushButton::clicked, this, &TtestSteps_List::btnRefreshClick);
    connect(ui->cbLastState, &QCheckBox::clicked, this, &TtestSteps_List::cbLastStateClick);
    // Double-click and activation reach btnOpenClick even when the Open button is disabled, so
    // that handler repeats the review-only and mode checks.
    connect(ui->lvSteps, &QListWidget::itemDoubleClicked, this, [this] { btnOpenClick(); });
    connect(ui->lvSteps, &QListWidget::itemActivated, this, [this] { btnOpenClick(); });
    // Leaving a shared text writes it into the test's record, saved with the test.
    for (TframeTextEditF *frame : {ui->frDescrMacro, ui->frResultMacro}) {
        // The column name is fixed per frame here, so MacroChanged can tell the host which of the
        // two shared texts was edited.
        const QString column = frame == ui->frDescrMacro ? QStringLiteral("step_descr_macro")
                                                         : QStringLiteral("step_result_macro");
        connect(frame, &TframeTextEditF::DataChanged, this, [this, column](const QVariant &value) {
            // m_steps is null until SetDataModule runs. In run mode the texts belong to the run
            // case and are read-only, so edits there are not forwarded.
            if (m_steps && m_steps->mode() == TestSteps::Mode::Plan)
                emit MacroChanged(column, value);
        });
    }
}

TtestSteps_List::~TtestSteps_List() = default;

void TtestSteps_List::SetDataModule(TDM *dm)
{
    m_dm = dm;
    // Replaces any earlier TestSteps, so nothing is loaded until the next ShowForPlan or
    // ShowForRun.
    m_steps = std::make_unique<TestSteps>(*dm);
}

TframeTextEditF *TtestSteps_List::DescrMacroFrame() const
{
    return ui->frDescrMacro;
}

TframeTextEditF *TtestSteps_List::ResultMacroFrame() const
{
    return ui->frResultMacro;
}

QListWidget *TtestSteps_List::List() const
{
    return ui->lvSteps;
}

void TtestSteps_List::ShowForPlan(int testId, bool reviewOnly, const ClientDataSet &testRecord, bool isTemplate)
{
    m_reviewOnly = reviewOnly;
    m_isTemplate = isTemplate;
    ui->cbLastState->setVisible(false);
    ui->btnAdd->setVisible(true);
    ui->btnOpen->setVisible(true);
    ui->btnDelete->setVisible(true);
    // In review-only planning the buttons stay visible but disabled; the handlers check
    // m_reviewOnly as well.
    ui->btnAdd->setEnabled(!reviewOnly);
    ui->btnOpen->setEnabled(!reviewOnly);
    ui->btnDelete->setEnabled(!reviewOnly);
    ui->pnlMacros->setVisible(true);
    ui->pnlDescrMacro->setVisible(true);
    ui->pnlResultMacro->setVisible(true);
    ui->frDescrMacro->SetData(testRecord.FieldValue(QStringLiteral("step_descr_macro")));
    ui->frResultMacro->SetData(testRecord.FieldValue(QStringLiteral("step_result_macro")));
    ui->frDescrMacro->RichEdit()->setReadOnly(reviewOnly);
    ui->frResultMacro->RichEdit()->setReadOnly(reviewOnly);
    m_steps->LoadPlan(testId);
    fill();
}

void TtestSteps_List::ShowForRun(int testId, int runCaseId, const ClientDataSet &runCaseRecord)
{
    // A run is always review-only, so the add, open and delete handlers return even if they are
    // reached some other way.
    m_reviewOnly = true;
    ui->cbLastState->setVisible(true);
    ui->btnAdd->setVisible(false);
    ui->btnOpen->setVisible(false);
    ui->btnDelete->setVisible(false);
    const QVariant descr = runCaseRecord.FieldValue(QStringLiteral("step_descr_macro"));
    const QVariant result = runCaseRecord.FieldValue(QStringLiteral("step_result_macro"));
    const bool noDescr = RichText::isBlankText(RichText::plainText(descr));
    const bool noResult = RichText::isBlankText(RichText::plainText(result));
    ui->frDescrMacro->SetData(descr);
    ui->frResultMacro->SetData(result);
    ui->frDescrMacro->RichEdit()->setReadOnly(true);
    ui->frResultMacro->RichEdit()->setReadOnly(true);
    // A panel whose text is blank is hidden, and the whole macro area is hidden only when both
    // texts are blank.
    ui->pnlDescrMacro->setVisible(!noDescr);
    ui->pnlResultMacro->setVisible(!noResult);
    ui->pnlMacros->setVisible(!(noDescr && noResult));
    // lastOnly comes from the checkbox, while manualOnly carries over from the previous load; it
    // is true on a fresh TestSteps.
    m_steps->LoadRun(testId, runCaseId, ui->cbLastState->isChecked(), m_steps->manualOnly());
    fill();
}

void TtestSteps_List::SetManualOnly(bool on)
{
    // In planning this does nothing, not even refill the list.
    if (m_steps->mode() == TestSteps::Mode::Run)
        m_steps->LoadRun(m_steps->testId(), m_steps->runCaseId(), m_steps->lastOnly(), on);
    else
        return;
    fill();
}

void TtestSteps_List::Refresh()
{
    // The id must be read before Reload and fill clear the list. If the step is no longer shown,
    // fill's choice of the first row stands.
    const int current = CurrentStepId();
    m_steps->Reload();
    fill();
    SetCurrentStep(current);
}

void TtestSteps_List::SaveMacros()
{
    ui->frDescrMacro->SaveIfModified();
    ui->frResultMacro->SaveIfModified();
}

void TtestSteps_List::fill()
{
    ui->lvSteps->clear();
    for (int i = 0; i < m_steps->count(); ++i) {
        auto *item = new QListWidgetItem(ui->lvSteps);
        // The step id is stored on the item so that CurrentStepId needs no lookup back into
        // TestSteps.
        item->setData(Qt::UserRole, m_steps->stepId(i));
        QWidget *w = card(i);
        // The item takes its height from the card's size hint; without it the card widget would be
        // squeezed into a default-sized row.
        item->setSizeHint(w->sizeHint());
        ui->lvSteps->setItemWidget(item, w);
    }
    if (ui->lvSteps->count() > 0)
        ui->lvSteps->setCurrentRow(0);
}

QWidget *TtestSteps_List::card(int i) const
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    // The card passes clicks to the list so that a click selects its step.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *lay = new QVBoxLayout(frame);
    lay->setContentsMargins(6, 4, 6, 4);
    lay->setSpacing(2);
    const TestSteps &s = *m_steps;
    // A null run_time, which planning rows give, converts to an invalid date and so prints as an
    // empty string.
    const QString runTime = s.value(i, QStringLiteral("run_time")).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    const QStringList head{
        field(QStringLiteral("Название"), s.value(i, QStringLiteral("name")).toString()),
        field(QStringLiteral("№"), s.value(i, QStringLiteral("step_no")).toString()),
        field(QStringLiteral("Состояние"), s.value(i, QStringLiteral("run_state")).toString()),
        field(QStringLiteral("Польз."), s.tester(i)),
        field(QStringLiteral("Исполнен"), runTime),
        field(QStringLiteral("id"), QString::number(s.stepId(i))),
    };
    auto *title = new QLabel(head.join(QStringLiteral("&nbsp;&nbsp; ")));
    title->setTextFormat(Qt::RichText);
    title->setWordWrap(true);
    lay->addWidget(title);
    const std::pair<const char *, const char *> texts[] = {
        {"run_comment", "Комментарий исполнения"}, {"description", "Действия"}, {"result", "Ожидаемый результат"},
        {"comment", "Комментарий"}};
    for (const auto &[column, caption] : texts) {
        const QString body = html(s.value(i, QString::fromLatin1(column)));
        // Texts whose plain form is blank get neither caption nor body, so a card shows only the
        // texts that are filled in.
        if (body.isEmpty())
            continue;
        auto *label = new QLabel(QStringLiteral("<i>%1:</i>").arg(QString::fromUtf8(caption)));
        lay->addWidget(label);
        auto *text = new QLabel(body);
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        lay->addWidget(text);
    }
    return frame;
}

int TtestSteps_List::CurrentStepId() const
{
    const QListWidgetItem *item = ui->lvSteps->currentItem();
    // 0 means no selection, which requireStep turns into a warning.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TtestSteps_List::SetCurrentStep(int stepId)
{
    const int i = m_steps->indexOf(stepId);
    // An id that is not among the shown rows leaves the current row where it is.
    if (i >= 0)
        ui->lvSteps->setCurrentRow(i);
}

bool TtestSteps_List::requireStep()
{
    if (CurrentStepId() != 0)
        return true;
    TDU::Warn(kNoStep);
    return false;
}

void TtestSteps_List::openStep(int stepId, bool isNew)
{
    // A guarded pointer is used because the editor may call back after this window has closed, in
    // which case the callback does nothing.
    QPointer<QWidget> owner = window();
    auto reloadOwnerLists = [owner](int) {
        if (!owner)
            return;
        // Every step list in the window is refreshed, not only this one, so other lists in the
        // same window pick up the edited step too.
        for (TtestSteps_List *list : owner->findChildren<TtestSteps_List *>())
            list->Refresh();
    };
    try {
        // A new step is opened with id 0 and isNew set, and always under the test that TestSteps
        // last loaded.
        TtestStep_EditF::OpenStepEditor(stepId, m_steps->testId(), isNew, reloadOwnerLists, this, window(), m_isTemplate);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestSteps_List::btnAddClick()
{
    // In run mode a click does nothing even though the button is hidden, because the slot is
    // public and can be reached from outside.
    if (m_reviewOnly || m_steps->mode() != TestSteps::Mode::Plan)
        return;
    openStep(0, true);
}

void TtestSteps_List::btnOpenClick()
{
    if (m_reviewOnly || m_steps->mode() != TestSteps::Mode::Plan)
        return;
    if (!requireStep())
        return;
    openStep(CurrentStepId(), false);
}

void TtestSteps_List::btnDeleteClick()
{
    if (m_reviewOnly || m_steps->mode() != TestSteps::Mode::Plan)
        return;
    if (!requireStep())
        return;
    // Refresh runs only after Delete succeeds. If Delete throws, the list is left as it was and
    // the error is reported instead.
    if (!TDU::AskYesNo(QStringLiteral("Удалять запись?")))
        return;
    try {
        TestSteps::Delete(*m_dm, CurrentStepId());
        Refresh();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestSteps_List::btnRefreshClick()
{
    try {
        Refresh();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TtestSteps_List::cbLastStateClick()
{
    // The checkbox matters only for runs; the reload keeps the current manualOnly setting.
    if (m_steps->mode() != TestSteps::Mode::Run)
        return;
    try {
        m_steps->LoadRun(m_steps->testId(), m_steps->runCaseId(), ui->cbLastState->isChecked(), m_steps->manualOnly());
        fill();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}
