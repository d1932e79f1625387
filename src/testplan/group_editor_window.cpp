/*
 * Runs a modeless editor window for one test-tree group. OpenGroupEditor builds the window, loads
 * the group through its GroupEditorModel, and only then stores the callback and caller and shows
 * the window. open copies the record into the widgets, and from then on each user edit writes
 * straight back into the model under its field name. On OK the rich-text frames are flushed into
 * the model, the name is validated and saved, and the callback receives the saved id. The
 * attachments tab creates its list on first use, and only for a group that has already been saved.
 */
#include "testplan/group_editor_window.h"
#include "ui_group_editor_window.h"

#include "bugs/attachments_list_frame.h"
#include "data/dm.h"
#include "data/du.h"
#include "richtext/rich_text.h"
#include "security/log_viewer_window.h"
#include "testplan/review_comment_dialog.h"
#include "testplan/test_editor_errors.h"
#include "testplan/test_editor_window.h"
#include "widgets/form_helpers.h"

#include <QSignalBlocker>
#include <QTextEdit>

namespace {

// Page indices of the pcMain tab widget, used by open and pcMainChange.
enum Tab { DescriptionTab = 0, AttachmentsTab = 1 };

} // namespace

TTestCase_TreeEditF::TTestCase_TreeEditF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TTestCase_TreeEditF>()), m_dm(dm), m_model(dm)
{
    ui->setupUi(this);
    // Every close() from OK or Cancel destroys the window, so the pointer OpenGroupEditor returns
    // is not valid after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->frReview->SetDataModule(&dm);
    // The name, description and review-comment frames all share the single control bar barText.
    ui->frName->SetControlBar(ui->barText);
    ui->frDescription->SetControlBar(ui->barText);
    ui->frReview->CommentFrame()->SetControlBar(ui->barText);
    ui->frName->RichEdit()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first splitter pane gets three parts of any extra space and the second gets two.
    ui->splText->setStretchFactor(0, 3);
    ui->splText->setStretchFactor(1, 2);
    // The default opens the description editor dialog parented to this window.
    // btnReviewCommentClick keeps the returned text only when a value comes back, so a cancelled
    // dialog leaves the comment unchanged.
    reviewCommentEditor = [this](const QString &text) { return TfrmDescriptionEditF::Edit(text, this); };

    connect(ui->btnOK, &QPushButton::clicked, this, &TTestCase_TreeEditF::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TTestCase_TreeEditF::btnCancelClick);
    connect(ui->btnHistory, &QPushButton::clicked, this, &TTestCase_TreeEditF::btnHistoryClick);
    connect(ui->btnReviewComment, &QPushButton::clicked, this, &TTestCase_TreeEditF::btnReviewCommentClick);
    connect(ui->pcMain, &QTabWidget::currentChanged, this, &TTestCase_TreeEditF::pcMainChange);
    // textEdited fires only on user typing, not on the setText calls in open, so loading the
    // record does not mark it modified.
    connect(ui->edNumber, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("number"), text); });
    connect(ui->edName, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setValue(QStringLiteral("name"), text); });
    // activated fires only on a user choice, not on setCurrentIndex in open. The item data, not
    // the caption, goes into the model, so picking the blank first item writes a null level.
    connect(ui->cbLevel, &QComboBox::activated, this,
            [this](int index) { m_model.setValue(QStringLiteral("level_id"), ui->cbLevel->itemData(index)); });
    connect(ui->cbState, &QComboBox::activated, this,
            [this](int index) { m_model.setValue(QStringLiteral("test_case_state_id"), ui->cbState->itemData(index)); });
    connect(ui->frName, &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("name_rtf"), value); });
    connect(ui->frDescription, &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("description"), value); });
    connect(ui->frReview->CommentFrame(), &TframeTextEditF::DataChanged, this,
            [this](const QVariant &value) { m_model.setValue(QStringLiteral("comment"), value); });
}

TTestCase_TreeEditF::~TTestCase_TreeEditF() = default;

// The window is created without a parent. If open throws, for example because the user may not add
// a group, the window is deleted and the exception is passed on. The caller therefore gets either
// a shown window or the error, and never a half-built window.
TTestCase_TreeEditF *TTestCase_TreeEditF::OpenGroupEditor(bool isNew, int id, QWidget *caller, Callback callback)
{
    auto *editor = new TTestCase_TreeEditF(*DM);
    try {
        editor->open(isNew, id);
    } catch (...) {
        delete editor;
        throw;
    }
    editor->m_callback = std::move(callback);
    editor->m_caller = caller;
    // The flag tells "no caller given" apart from "caller since destroyed", because the QPointer
    // reads null in both cases.
    editor->m_hasCaller = caller != nullptr;
    PrepareNewForm(editor);
    CascadeForm(editor);
    ShowFormRestored(editor);
    return editor;
}

void TTestCase_TreeEditF::open(bool isNew, int id)
{
    m_model.Open(isNew, id);
    // The lists must be filled before the findData lookups below can find their items.
    fillLists();
    const ClientDataSet &r = m_model.record();
    setWindowTitle(isNew ? QStringLiteral("Дерево тестов: новая группа")
                         : QStringLiteral("Дерево тестов: ") + r.FieldText(QStringLiteral("name")));
    ui->edNumber->setText(r.FieldText(QStringLiteral("number")));
    // A null level_id looks up the blank first item, whose data is a null QVariant, so that item
    // is selected. An id that is not in the list gives -1, and the combo then shows no selection.
    ui->cbLevel->setCurrentIndex(ui->cbLevel->findData(r.FieldValue(QStringLiteral("level_id")).isNull()
                                                           ? QVariant()
                                                           : QVariant(r.FieldInt(QStringLiteral("level_id")))));
    ui->cbState->setCurrentIndex(ui->cbState->findData(m_model.state()));
    // Only one of the two name editors is shown; nameText and the OK warning choose the same one
    // by the same test.
    ui->edName->setVisible(!m_model.useRtfNames());
    ui->frName->setVisible(m_model.useRtfNames());
    ui->edName->setText(r.FieldText(QStringLiteral("name")));
    if (m_model.useRtfNames()) {
        // Groups written before rich names (or by a path that sets only the plain
        // name) have no rich name yet: the plain one is shown instead of nothing.
        const QVariant rich = m_model.value(QStringLiteral("name_rtf"));
        ui->frName->SetData(RichText::isBlankText(RichText::plainText(rich)) ? m_model.value(QStringLiteral("name")) : rich);
    }
    ui->frDescription->SetData(m_model.value(QStringLiteral("description")));
    ui->frReview->CommentFrame()->SetData(m_model.value(QStringLiteral("comment")));
    ui->frReview->Load(ReviewHistory::Kind::Group, m_model.groupId());

    // In read-only mode every editing widget is locked, and btnOKClick skips validation and saving
    // entirely.
    const bool ro = m_model.isReadOnly();
    ui->edNumber->setReadOnly(ro);
    ui->edName->setReadOnly(ro);
    ui->frName->RichEdit()->setReadOnly(ro);
    ui->cbLevel->setEnabled(!ro);
    ui->cbState->setEnabled(!ro);
    ui->frDescription->RichEdit()->setReadOnly(ro);
    ui->frReview->CommentFrame()->RichEdit()->setReadOnly(ro);
    ui->btnReviewComment->setEnabled(!ro);
    {
        // The blocker keeps pcMainChange from running while the description tab is forced, so
        // opening the window neither warns nor loads attachments.
        const QSignalBlocker block(ui->pcMain);
        ui->pcMain->setCurrentIndex(DescriptionTab);
    }
}

void TTestCase_TreeEditF::fillLists()
{
    ClientDataSet levels;
    // The name is aliased to showname, and that is the column the loop below reads for the
    // captions.
    m_dm.LoadDataSet(levels, QStringLiteral("select level_id, name  showname") + QStringLiteral("  from test_case_tree_levels"));
    ui->cbLevel->clear();
    // The blank first item with null data stands for "no level".
    ui->cbLevel->addItem(QString(), QVariant());
    for (levels.first(); !levels.eof(); levels.next())
        ui->cbLevel->addItem(levels.FieldText(QStringLiteral("showname")), levels.FieldInt(QStringLiteral("level_id")));
    TTestCase_TestEditF::FillStateList(m_dm, ui->cbState);
}

// Validation and saving receive the trimmed plain text of whichever name editor is visible; the
// rich version reaches the model separately as name_rtf.
QString TTestCase_TreeEditF::nameText() const
{
    if (m_model.useRtfNames())
        return ui->frName->RichEdit()->toPlainText().trimmed();
    return ui->edName->text().trimmed();
}

void TTestCase_TreeEditF::pullEdits()
{
    // The rich name frame is flushed only when it is the one in use.
    if (m_model.useRtfNames())
        ui->frName->SaveIfModified();
    ui->frDescription->SaveIfModified();
    ui->frReview->CommentFrame()->SaveIfModified();
}

bool TTestCase_TreeEditF::HasUnsavedWork() const
{
    // A read-only window never asks about losing changes. Otherwise the answer is yes if the
    // record or any of the three frames is modified, including the name frame when it is hidden.
    if (m_model.isReadOnly())
        return false;
    return m_model.RecordModified() || ui->frDescription->IsModified() || ui->frName->IsModified()
        || ui->frReview->CommentFrame()->IsModified();
}

QString TTestCase_TreeEditF::UnsavedWorkQuestion() const
{
    return QStringLiteral("Пропадут внесенные в описание изменения. Продолжать?");
}

void TTestCase_TreeEditF::btnOKClick()
{
    ui->btnOK->setFocus();
    // Frame contents must reach the model before Validate and Save read it.
    pullEdits();
    if (!m_model.isReadOnly()) {
        if (const auto failure = m_model.Validate(nameText())) {
            // The warning puts focus on the state combo for a state failure, and on the visible
            // name editor for any other failure.
            QWidget *field = failure->field == GroupEditorModel::Field::State
                ? static_cast<QWidget *>(ui->cbState)
                : (m_model.useRtfNames() ? static_cast<QWidget *>(ui->frName->RichEdit()) : ui->edName);
            TDU::Warn(failure->message, field);
            return;
        }
        int id = 0;
        // When Save fails the error is reported and the window stays open, so the edits are kept.
        try {
            id = m_model.Save(nameText());
        } catch (const std::exception &e) {
            ReportPlanError(e);
            return;
        }
        // The callback runs only if one was given, and either no caller was passed or the caller
        // still exists.
        if (m_callback && (!m_hasCaller || m_caller))
            m_callback(id);
    }
    close();
}

void TTestCase_TreeEditF::btnCancelClick()
{
    close();
}

void TTestCase_TreeEditF::btnHistoryClick()
{
    try {
        // A new group has no database row, so an error is raised instead of showing its history;
        // errors from either call go to ReportPlanError.
        if (m_model.isNew())
            TDU::RaiseProgramError(QStringLiteral("История изменений не доступна, запись еще не сохранена в БД!"));
        TLogEventDtlViewF::ShowRecordHistory(QStringLiteral("test_case_tree"), m_model.groupId(), m_model.record(), this);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}

void TTestCase_TreeEditF::btnReviewCommentClick()
{
    if (const std::optional<QString> text = reviewCommentEditor(m_model.reviewComment))
        m_model.reviewComment = *text;
}

void TTestCase_TreeEditF::pcMainChange(int index)
{
    if (index != AttachmentsTab)
        return;
    // An unsaved group cannot have attachments. The tab snaps back to the description with signals
    // blocked, so this slot is not re-entered by the switch.
    if (m_model.isNew()) {
        {
            const QSignalBlocker block(ui->pcMain);
            ui->pcMain->setCurrentIndex(DescriptionTab);
        }
        TDU::Warn(QStringLiteral("Предварительно надо сохранить изменения"));
        return;
    }
    try {
        // The list widget is created once and placed on the attachments page. Every later visit
        // only reloads it through ShowAttachments, using the group id, the kind 'T' and the
        // read-only flag.
        if (!m_attachments) {
            m_attachments = new TAttachments_ListF(m_dm, ui->pcMain->widget(AttachmentsTab));
            m_attachments->setObjectName(QStringLiteral("frmAttachments"));
            ui->layAttachments->addWidget(m_attachments);
        }
        m_attachments->ShowAttachments(m_model.groupId(), QLatin1Char('T'), ui->pcMain->widget(AttachmentsTab),
                                       m_model.isReadOnly());
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}
