/*
 * A modeless window that shows one test through a TestEditorModel and passes each user edit of its
 * widgets to the model with setValue. OpenTestEditor reuses the window already open for an
 * existing test; otherwise it builds one, and open() loads the model, fills the state list, shows
 * the record and applies the rights. OK and a change away from a new test's description tab go
 * through validateAndSave, which first pulls pending text edits and then checks and saves. Closing
 * releases the lock through the model and calls the caller back with the test id. The steps and
 * attachments tabs need a test id, so they load only for a saved test.
 */
#include "testplan/test_editor_window.h"
#include "ui_test_editor_window.h"

#include "bugs/attachments_list_frame.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/velmora_exception.h"
#include "security/log_viewer_window.h"
#include "testplan/review_comment_dialog.h"
#include "testplan/run_history_window.h"
#include "testplan/test_editor_errors.h"
#include "testplan/test_steps_frame.h"
#include "widgets/form_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QShortcut>
#include <QTreeView>
#include <QStyle>
#include <QTextEdit>

namespace {

// These indexes must match the order of the pages in pcMain.
enum Tab { DescriptionTab = 0, StepsTab = 1, AttachmentsTab = 2 };

// Kept for the run of the program only.
int lastTab = DescriptionTab;

// A function-local static, so one opener is shared by every editor; it starts empty, and
// applyRights hides the button while it is.
std::function<void(int, QWidget *)> &templateParamsOpener()
{
    static std::function<void(int, QWidget *)> opener;
    return opener;
}

} // namespace

TTestCase_TestEditF::TTestCase_TestEditF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TTestCase_TestEditF>()), m_dm(dm), m_model(dm)
{
    ui->setupUi(this);
    // Closing deletes the window together with its model, so a pointer to an editor is stale once
    // it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->frReview->SetDataModule(&dm);
    ui->frSteps->SetDataModule(&dm);
    ui->frDescription->SetControlBar(ui->barText);
    ui->frReview->CommentFrame()->SetControlBar(ui->barText);
    ui->splText->setStretchFactor(0, 3);
    ui->splText->setStretchFactor(1, 2);
    // Being a public member, it can be replaced before the button is used; btnReviewCommentClick
    // keeps the current comment when it yields no value.
    reviewCommentEditor = [this](const QString &text) { return TfrmDescriptionEditF::Edit(text, this); };

    connect(ui->btnOK, &QPushButton::clicked, this, &TTestCase_TestEditF::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TTestCase_TestEditF::btnCancelClick);
    connect(ui->btnHistory, &QPushButton::clicked, this, &TTestCase_TestEditF::btnHistoryClick);
    connect(ui->btnRunHistory, &QPushButton::clicked, this, &TTestCase_TestEditF::btnRunHistoryClick);
    connect(ui->btnReviewComment, &QPushButton::clicked, this, &TTestCase_TestEditF::btnReviewCommentClick);
    connect(ui->btnTemplateParams, &QPushButton::clicked, this, &TTestCase_TestEditF::btnTemplateParamsClick);
    connect(ui->cbTemplate, &QCheckBox::clicked, this, &TTestCase_TestEditF::cbTemplateClick);
    connect(ui->pcMain, &QTabWidget::currentChanged, this, &TTestCase_TestEditF::pcMainChange);
    // textEdited fires only on user typing and not on setText, so showRecord does not mark the
    // model as changed.
    connect(ui->edTestNo, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("test_no"), text); });
    connect(ui->edName, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("name"), text); });
    // activated is emitted only by the user; itemData is the state id that FillStateList stores
    // under Qt::UserRole.
    connect(ui->cbState, &QComboBox::activated, this,
            [this](int index) { m_model.setValue(QStringLiteral("test_case_state_id"), ui->cbState->itemData(index)); });
    connect(ui->frDescription, &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("description"), value); });
    connect(ui->frReview->CommentFrame(), &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("comment"), value); });
    // The texts shared by every step are columns of the test, saved with it.
    connect(ui->frSteps, &TtestSteps_List::MacroChanged, this,
            [this](const QString &column, const QVariant &value) { m_model.setValue(column, value); });
    // F2 adds a step only while the steps tab is current; the window context makes it work from
    // any widget of this window.
    auto *addStep = new QShortcut(QKeySequence(Qt::Key_F2), this);
    addStep->setContext(Qt::WindowShortcut);
    connect(addStep, &QShortcut::activated, this, [this] {
        if (ui->pcMain->currentIndex() == StepsTab)
            ui->frSteps->btnAddClick();
    });
}

TTestCase_TestEditF::~TTestCase_TestEditF() = default;

// A new test has id 0 and is never matched, so every new test gets its own window.
TTestCase_TestEditF *TTestCase_TestEditF::FindEditor(int testId)
{
    if (testId == 0)
        return nullptr;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *editor = qobject_cast<TTestCase_TestEditF *>(w); editor && editor->m_model.testId() == testId)
            return editor;
    return nullptr;
}

int TTestCase_TestEditF::LastTabIndex()
{
    return lastTab;
}

void TTestCase_TestEditF::SetTemplateParamsOpener(std::function<void(int, QWidget *)> opener)
{
    templateParamsOpener() = std::move(opener);
}

TTestCase_TestEditF *TTestCase_TestEditF::OpenTestEditor(bool isNew, int testId, int groupId, Callback callback,
                                                       QWidget *caller)
{
    // New tests skip the search. When an editor is already open it is brought forward and
    // returned, and the callback and caller given here are dropped.
    if (TTestCase_TestEditF *open = isNew ? nullptr : FindEditor(testId)) {
        ShowFormRestored(open);
        return open;
    }
    // The window is built on the global DM.
    auto *editor = new TTestCase_TestEditF(*DM);
    try {
        editor->open(isNew, testId, groupId);
    } catch (...) {
        // When opening fails (for example no right to add a test), the window is deleted before it
        // was ever shown and the error goes on to the caller.
        delete editor;
        throw;
    }
    editor->m_callback = std::move(callback);
    editor->m_caller = caller;
    // m_hasCaller tells "no caller given" from "caller since destroyed": the QPointer becomes null
    // when its widget is deleted, and closeEvent skips the callback only in the second case.
    editor->m_hasCaller = caller != nullptr;
    PrepareNewForm(editor);
    CascadeForm(editor);
    ShowFormRestored(editor);
    if (isNew)
        editor->ui->edTestNo->setFocus();
    return editor;
}

// The states are filled before showRecord so that findData can select the test's state, and the
// rights are applied after the values are shown.
void TTestCase_TestEditF::open(bool isNew, int testId, int groupId)
{
    m_model.Open(isNew, testId, groupId);
    fillStates();
    showRecord();
    applyRights();
    {
        // A new test starts on its description: the other tabs need it saved.
        const QSignalBlocker block(ui->pcMain);
        // With signals blocked, this first selection does not run pcMainChange, which would try to
        // save a new test; the tab's data is loaded explicitly below.
        m_currentTab = isNew ? int(DescriptionTab) : lastTab;
        ui->pcMain->setCurrentIndex(m_currentTab);
    }
    if (m_currentTab == AttachmentsTab)
        loadAttachments();
    if (m_currentTab == StepsTab)
        loadSteps();
}

void TTestCase_TestEditF::loadSteps()
{
    // Steps need a saved test's id; a loading error is reported instead of raised.
    if (m_model.isNew())
        return;
    try {
        ui->frSteps->ShowForPlan(m_model.testId(), m_model.isReviewOnly(), m_model.record(), m_model.isTemplate());
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TTestCase_TestEditF::fillStates()
{
    FillStateList(m_dm, ui->cbState);
}

void TTestCase_TestEditF::FillStateList(TDM &dm, QComboBox *combo)
{
    ClientDataSet states;
    dm.LoadDataSet(states, QStringLiteral("select * from test_case_states"));
    // Two columns, name and description, owned by the combo; the state id sits on the name item
    // under Qt::UserRole, and the description is also its tooltip.
    auto *model = new QStandardItemModel(0, 2, combo);
    model->setHorizontalHeaderLabels({QStringLiteral("Название"), QStringLiteral("Описание")});
    for (states.first(); !states.eof(); states.next()) {
        auto *name = new QStandardItem(states.FieldText(QStringLiteral("name")));
        name->setData(states.FieldInt(QStringLiteral("test_case_state_id")), Qt::UserRole);
        auto *description = new QStandardItem(states.FieldText(QStringLiteral("description")));
        name->setToolTip(description->text());
        model->appendRow({name, description});
    }
    auto *view = new QTreeView(combo);
    view->setRootIsDecorated(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    combo->setModel(model);
    combo->setView(view);
    combo->setModelColumn(0);
    view->resizeColumnToContents(0);
    view->resizeColumnToContents(1);
    // Example: columns 120 and 200 pixels wide give a minimum list width of 120 + 200 + 24 = 344.
    view->setMinimumWidth(view->columnWidth(0) + view->columnWidth(1) + 24);
}

// Shows the record as the model holds it (on opening and after a new test's first save).
void TTestCase_TestEditF::showRecord()
{
    // The caption, run history button and review history depend on the test id, hence the rerun
    // after a new test's first save.
    setWindowTitle(m_model.Caption());
    ui->edTestNo->setText(m_model.record().FieldText(QStringLiteral("test_no")));
    ui->edName->setText(m_model.record().FieldText(QStringLiteral("name")));
    // findData gives -1 for a state missing from the list, which leaves the combo with no
    // selection.
    ui->cbState->setCurrentIndex(ui->cbState->findData(m_model.state()));
    {
        const QSignalBlocker block(ui->cbTemplate);
        ui->cbTemplate->setChecked(m_model.isTemplate());
    }
    ui->frDescription->SetData(m_model.value(QStringLiteral("description")));
    ui->frReview->CommentFrame()->SetData(m_model.value(QStringLiteral("comment")));
    ui->frReview->Load(ReviewHistory::Kind::Test, m_model.testId());
    ui->btnRunHistory->setEnabled(!m_model.isNew());
    updateAttachmentImage();
}

void TTestCase_TestEditF::applyRights()
{
    // Number and name need the plan right and a writable record, while the state stays selectable
    // unless the record is read-only, so a review-only user can still change it.
    const bool fixedName = !m_model.canEditPlan() || m_model.isReadOnly();
    ui->edTestNo->setReadOnly(fixedName);
    ui->edName->setReadOnly(fixedName);
    ui->cbState->setEnabled(!m_model.isReadOnly());
    ui->cbTemplate->setEnabled(!m_model.isReviewOnly());
    ui->frDescription->RichEdit()->setReadOnly(m_model.isReviewOnly());
    ui->frReview->CommentFrame()->RichEdit()->setReadOnly(m_model.isReviewOnly());
    ui->btnReviewComment->setEnabled(!m_model.isReadOnly());
    ui->btnTemplateParams->setVisible(bool(templateParamsOpener()));
    // Follows the template flag; cbTemplateClick keeps it in step when the box is clicked.
    ui->btnTemplateParams->setEnabled(m_model.isTemplate());
}

void TTestCase_TestEditF::pullEdits()
{
    // Text frames and step macros are asked to hand over pending edits first, so the check and the
    // save see them.
    ui->frDescription->SaveIfModified();
    ui->frReview->CommentFrame()->SaveIfModified();
    ui->frSteps->SaveMacros();
}

bool TTestCase_TestEditF::validateAndSave()
{
    pullEdits();
    // Nothing is saved for a read-only record, yet the result is true so OK still closes the
    // window.
    if (m_model.isReadOnly())
        return true;
    if (const auto failure = m_model.Validate()) {
        // A name failure first shows the description tab, and the warning points at the name
        // field; a state failure points at the state combo.
        if (failure->field == TestEditorModel::Field::Name)
            ui->pcMain->setCurrentIndex(DescriptionTab);
        TDU::Warn(failure->message, failure->field == TestEditorModel::Field::Name ? static_cast<QObject *>(ui->edName)
                                                                                     : ui->cbState);
        return false;
    }
    try {
        m_model.Save();
    } catch (const std::exception &e) {
        // A failed save is reported and returns false, so the window stays open with its edits.
        ReportPlanError(e);
        return false;
    }
    return true;
}

bool TTestCase_TestEditF::HasUnsavedWork() const
{
    // A read-only editor never asks about losing work. Otherwise the model's changes or any text
    // frame still marked modified count.
    if (m_model.isReadOnly())
        return false;
    return m_model.RecordModified() || ui->frDescription->IsModified() || ui->frReview->CommentFrame()->IsModified()
           || ui->frSteps->DescrMacroFrame()->IsModified() || ui->frSteps->ResultMacroFrame()->IsModified();
}

QString TTestCase_TestEditF::UnsavedWorkQuestion() const
{
    return QStringLiteral("Пропадут внесенные в описание теста изменения. Продолжать?");
}

void TTestCase_TestEditF::btnOKClick()
{
    // Edits still in a field are taken before anything is checked.
    ui->btnOK->setFocus();
    if (!validateAndSave())
        return;
    // close() leads to closeEvent, which releases the lock and calls back.
    close();
}

void TTestCase_TestEditF::btnCancelClick()
{
    close();
}

void TTestCase_TestEditF::closeEvent(QCloseEvent *event)
{
    // Whether unsaved work may be lost was asked before this point.
    try {
        // A failed release is reported, but the window still closes.
        m_model.Close();
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
    // Example: a caller that was given and has since been deleted leaves m_caller null while
    // m_hasCaller is true, so no callback is made.
    if (m_callback && (!m_hasCaller || m_caller))
        m_callback(m_model.testId());
    // Cleared so that a second close event cannot call back twice.
    m_callback = nullptr;
    event->accept();
}

void TTestCase_TestEditF::btnHistoryClick()
{
    try {
        // For a new test there is no logged history; the error raised here is reported by the
        // handler below.
        if (m_model.isNew())
            TDU::RaiseProgramError(QStringLiteral("История изменений не доступна, запись еще не сохранена в БД!"));
        TLogEventDtlViewF::ShowHistory(TestEditorModel::HistorySql(m_model.testId()), QStringLiteral("test_cases"),
                                       m_model.record(), this);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TTestCase_TestEditF::btnRunHistoryClick()
{
    try {
        TtestRun_History::ShowTestHistory(m_model.testId(), this);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TTestCase_TestEditF::btnReviewCommentClick()
{
    // No value (dialog refused) leaves the comment unchanged; an empty string clears it.
    if (const std::optional<QString> text = reviewCommentEditor(m_model.reviewComment))
        m_model.reviewComment = *text;
}

void TTestCase_TestEditF::btnTemplateParamsClick()
{
    // A new test has no id to pass, and without a registered opener there is nothing to call.
    if (templateParamsOpener() && !m_model.isNew())
        templateParamsOpener()(m_model.testId(), this);
}

void TTestCase_TestEditF::cbTemplateClick(bool checked)
{
    // The model stores "Y" or "N" in is_template; the button is then enabled from the model's
    // value.
    m_model.SetTemplate(checked);
    ui->btnTemplateParams->setEnabled(m_model.isTemplate());
}

void TTestCase_TestEditF::pcMainChange(int index)
{
    // Example: in a new test the user picks Steps. validateAndSave runs; on failure the tab goes
    // back to Description with signals blocked, so this handler is not re-entered. On success
    // showRecord shows the saved test and its steps load below.
    if (m_currentTab == DescriptionTab && index != DescriptionTab && m_model.isNew()) {
        // The other tabs belong to a saved test: save it first, or stay.
        if (!validateAndSave()) {
            const QSignalBlocker block(ui->pcMain);
            ui->pcMain->setCurrentIndex(DescriptionTab);
            return;
        }
        showRecord();
    }
    m_currentTab = index;
    // Shared by every editor: the next existing test opened starts on this tab.
    lastTab = index;
    if (index == AttachmentsTab)
        loadAttachments();
    if (index == StepsTab)
        loadSteps();
}

void TTestCase_TestEditF::loadAttachments()
{
    // Attachments load once per window. A new test leaves the flag false, so they load on the
    // first visit after its save.
    if (m_attachmentsLoaded || m_model.isNew())
        return;
    // Set before loading, so a failed load is not retried on a later visit to the tab.
    m_attachmentsLoaded = true;
    try {
        if (!m_attachments) {
            // The list frame is made on first use and put in the tab's layout; later loads reuse
            // it.
            m_attachments = new TAttachments_ListF(m_dm, ui->pcMain->widget(AttachmentsTab));
            m_attachments->setObjectName(QStringLiteral("frmAttachments"));
            ui->layAttachments->addWidget(m_attachments);
        }
        m_attachments->ShowAttachments(m_model.testId(), QLatin1Char('C'), ui->pcMain->widget(AttachmentsTab),
                                       m_model.isReviewOnly());
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TTestCase_TestEditF::updateAttachmentImage()
{
    int count = 0;
    try {
        // A failed count is ignored and leaves no icon.
        count = m_model.AttachmentCount();
    } catch (const std::exception &) {
        // Only the picture depends on it.
    }
    // The tab shows the file icon only when the test has at least one attachment.
    ui->pcMain->setTabIcon(AttachmentsTab, count > 0 ? style()->standardIcon(QStyle::SP_FileIcon) : QIcon());
}
