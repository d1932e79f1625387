/*
 * The bug editor window: a main window that shows one BugEditorModel, copies each user edit into
 * it and runs the bug's commands (status changes, comments, description edits, screenshots, test
 * step, related bug). OpenBugEditor creates the window, loads it through LoadBugEditor and shows
 * it, or deletes it and rethrows when loading fails. While the window fills its own widgets,
 * m_loading is set, so change signals from that filling neither write to the model nor mark the
 * editor as edited. OK fills the default caption, validates, saves through the model and closes.
 * Every window is kept in a static list so that a confirmed status change can close all of them.
 */
#include "bugs/bug_editor_window.h"

#include "ui_bug_editor_window.h"

#include "bugs/attachments_list_frame.h"
#include "bugs/bug_list_window.h"
#include "bugs/bug_notes_frame.h"
#include "bugs/bug_workflow.h"
#include "bugs/edit_memo_form.h"
#include "bugs/status_description_form.h"
#include "bugs/view_db_image_form.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/velmora_exception.h"
#include "data/wait_cursor.h"
#include "widgets/form_helpers.h"
#include "widgets/lookup_combo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QStyle>
#include <QPlainTextEdit>
#include <QToolBar>

namespace {

// Every editor not closed yet, oldest first.
QList<QPointer<TfrmEditBug>> &openEditors()
{
    // Shared by every editor window; QPointer entries turn null when their window is deleted, and
    // OpenEditors skips those.
    static QList<QPointer<TfrmEditBug>> editors;
    return editors;
}

// The padded caption the notes tab returns to once no notes are unread.
const QString kNotesCaption = QStringLiteral("  Заметки  ");
const QString kNotSavedYet = QStringLiteral("Доступно после сохранения ошибки");
const QString kNoStepEditor = QStringLiteral("Редактор шагов теста пока недоступен");
const QString kNoScreenshotViewer = QStringLiteral("Просмотр копий экрана пока недоступен");

// The stored comments break lines with CR LF; the text dialog works with LF.
QString forEditing(QString text)
{
    // CR LF is replaced before any lone CR; the other order would turn "\r\n" into "\n\n".
    // Example: "a\r\nb\rc" becomes "a\nb\nc".
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

std::function<void(TDM &, int, int, QWidget *)> &TfrmEditBug::stepEditor()
{
    // Starts empty; while it holds no target, updateCommandStates disables the test step button
    // and btnTestStepClick does nothing.
    static std::function<void(TDM &, int, int, QWidget *)> opener;
    return opener;
}

std::function<void(ClientDataSet &, QWidget *)> &TfrmEditBug::screenshotViewer()
{
    // The default viewer shows the rows' "screenshot" column; because a reference is returned,
    // callers can replace it.
    static std::function<void(ClientDataSet &, QWidget *)> viewer = [](ClientDataSet &rows, QWidget *parent) {
        TViewDBImageForm::ShowScreenshots(rows, QStringLiteral("screenshot"), false, false, parent);
    };
    return viewer;
}

TfrmEditBug::TfrmEditBug(TDM &dm, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), ui(std::make_unique<Ui::TfrmEditBug>()), m_model(dm)
{
    ui->setupUi(this);
    // Registered before anything else runs; the destructor and closeEvent take it off the list
    // again.
    openEditors().append(this);

    m_notes = new TBugNotesFrame(ui->tsNotes);
    m_notes->setObjectName(QStringLiteral("frmNotes"));
    ui->layNotes->addWidget(m_notes);
    m_attachments = new TAttachments_ListF(dm, ui->tsFiles);
    m_attachments->setObjectName(QStringLiteral("frmAttachments"));
    ui->layAttachments->addWidget(m_attachments);
    ui->tbStatus->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ui->tbOther->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle *st = style();
    ui->acChangeDescription->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->acScreenshots->setIcon(st->standardIcon(QStyle::SP_DesktopIcon));
    ui->acComment->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
    ui->splDescriptions->setStretchFactor(0, 1);
    ui->splDescriptions->setStretchFactor(1, 1);
    setupLookups();

    // Both dialogs are held as callables that the command handlers call; by default they open the
    // real dialogs with this window as parent.
    statusDialog = [this](int bugId, const QString &shownStatus, const QString &newStatus) {
        return TfrmStatusDescription::StatusDialog(m_dm, bugId, shownStatus, newStatus, this);
    };
    editMemoText = [this](const QString &title, const QString &text) { return EditMemoText(title, text, false, this); };

    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmEditBug::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmEditBug::btnCancelClick);
    connect(ui->acChangeDescription, &QAction::triggered, this, &TfrmEditBug::acChangeDescriptionExecute);
    connect(ui->btnChangeEng, &QPushButton::clicked, this, &TfrmEditBug::btnChangeEngClick);
    connect(ui->acComment, &QAction::triggered, this, &TfrmEditBug::acCommentExecute);
    connect(ui->acScreenshots, &QAction::triggered, this, &TfrmEditBug::acScreenshotsExecute);
    connect(ui->btnTestStep, &QPushButton::clicked, this, &TfrmEditBug::btnTestStepClick);
    connect(ui->btnOpenRelBug, &QPushButton::clicked, this, &TfrmEditBug::btnOpenRelBugClick);
    connect(ui->edRelBugId, &QLineEdit::editingFinished, this, &TfrmEditBug::edRelBugIdExit);

    connect(ui->edVersion, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model.setValue(QStringLiteral("version"), text);
        userEdited();
    });
    connect(ui->edCaption, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model.setValue(QStringLiteral("caption"), text);
        userEdited();
    });
    connect(ui->edRelBugId, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model.setDuplicateText(text);
        userEdited();
    });
    // textChanged also fires on setPlainText during loading, which the m_loading check drops. For
    // a saved bug the field holds the built history, so its text is never copied into the model.
    connect(ui->reDescription, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading || !m_model.isNew())
            return;
        m_model.description = ui->reDescription->toPlainText();
        userEdited();
    });
    connect(ui->reDescriptionEng, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading || !m_model.isNew())
            return;
        m_model.descriptionEng = ui->reDescriptionEng->toPlainText();
        userEdited();
    });

    connect(m_notes, &TBugNotesFrame::notesChanged, this, &TfrmEditBug::userEdited);
    connect(m_notes, &TBugNotesFrame::unreadCountChanged, this, &TfrmEditBug::updateNotesPage);
    // The notes frame is told whether its page is the current tab; it starts hidden, since the
    // general page is shown first.
    connect(ui->pcMain, &QTabWidget::currentChanged, this,
            [this](int index) { m_notes->setPageShown(ui->pcMain->widget(index) == ui->tsNotes); });
    m_notes->setPageShown(false);
    // Built once per window; the actions stay disabled until updateStatusCommands runs after a
    // load.
    buildStatusCommands();
}

TfrmEditBug::~TfrmEditBug()
{
    openEditors().removeAll(this);
    // Also drops entries that other deleted editors left as null.
    openEditors().removeAll(nullptr);
}

QList<TfrmEditBug *> TfrmEditBug::OpenEditors()
{
    QList<TfrmEditBug *> out;
    // Returns a copy of the living editors, so callers may close editors (which removes them from
    // the list) while they loop.
    for (const QPointer<TfrmEditBug> &e : std::as_const(openEditors()))
        if (e)
            out << e.data();
    return out;
}

TfrmEditBug *TfrmEditBug::OpenBugEditor(TDM &dm, int folderId, int bugId, int testStepId)
{
    const WaitCursor wait;
    // A folder of -1 means the bug's own folder, read from the bugs table.
    if (folderId == -1)
        folderId = dm.GetOneValue(QStringLiteral("select folder_id from bugs where bug_id = ") + QString::number(bugId))
                       .toInt();
    auto *w = new TfrmEditBug(dm);
    // With this attribute, closing the window also deletes it.
    w->setAttribute(Qt::WA_DeleteOnClose);
    PrepareNewForm(w);
    // On a failed load the window is deleted before it is ever shown (its destructor takes it off
    // the list), and the caller receives the error.
    try {
        w->LoadBugEditor(folderId, bugId, testStepId);
    } catch (...) {
        delete w;
        throw;
    }
    CascadeForm(w);
    ShowFormRestored(w);
    return w;
}

QWidget *TfrmEditBug::attachmentsPage() const
{
    return ui->tsFiles;
}

// ---- loading

void TfrmEditBug::setupLookup(TVXTADOLookupCombo *combo, const QString &sql, const QString &field,
                              const QString &display)
{
    combo->setConnection(m_dm.Lumdax);
    combo->LookupSQL = sql;
    combo->LookupField = field;
    combo->LookupDisplay = display;
    // activated fires only on a user choice, not on setCurrentIndex, so showLookup's selections
    // never write to the model. The item's data (the key) is stored under the field name, and an
    // index below zero is ignored.
    connect(combo, &QComboBox::activated, this, [this, combo, field](int index) {
        if (index < 0)
            return;
        m_model.setValue(field, combo->itemData(index));
        userEdited();
    });
}

void TfrmEditBug::setupLookups()
{
    // This combo is left out of the reload loop in LoadBugEditor; showLookup loads its list only
    // when the bug has a step to show.
    setupLookup(ui->cbTestStep,
                QStringLiteral("select test_step_id,       cast(test_step_id as varchar(12)) + isnull('  ?' + step_no, '') +  "
                               "                         isnull('  ' + name, '')  showname from test_steps"),
                QStringLiteral("test_step_id"), QStringLiteral("showname"));
    setupLookup(ui->cbPriorityTest,
                QStringLiteral("select priority as priority_test from priorities order by sort_order desc"),
                QStringLiteral("priority_test"), QStringLiteral("priority_test"));
    setupLookup(ui->cbSeverity,
                QStringLiteral("select * from bug_severities where status = 'A' order by caption desc"),
                QStringLiteral("severity_id"), QStringLiteral("caption"));
    setupLookup(ui->cbTester, QStringLiteral("select u.name, u.user_id as tester_id from users u where user_type = 'T'"),
                QStringLiteral("tester_id"), QStringLiteral("name"));
    setupLookup(ui->cbCategory, QStringLiteral("select * from bug_categories where status = 'A'"),
                QStringLiteral("category_id"), QStringLiteral("caption"));
    setupLookup(ui->cbPriorityDev, QStringLiteral("select priority as priority_dev from priorities"),
                QStringLiteral("priority_dev"), QStringLiteral("priority_dev"));
    setupLookup(ui->cbDeveloper,
                QStringLiteral("select u.name, u.user_id as developer_id from users u where user_type = 'D'"),
                QStringLiteral("developer_id"), QStringLiteral("name"));
}

void TfrmEditBug::LoadBugEditor(int folderId, int bugId, int testStepId)
{
    // m_loading stays set for the whole load; on an exception it is reset and the error rethrown,
    // and m_edited is cleared only after a load that succeeds.
    m_loading = true;
    try {
        ui->reDescription->clear();
        ui->reDescriptionEng->clear();
        ui->pcMain->setCurrentWidget(ui->tsGeneral);
        m_model.Load(folderId, bugId, testStepId);
        // The lists load after the model so that showRecord's showLookup calls find their items.
        for (TVXTADOLookupCombo *c : {ui->cbPriorityTest, ui->cbSeverity, ui->cbTester, ui->cbCategory,
                                      ui->cbPriorityDev, ui->cbDeveloper})
            c->loadList();
        showRecord();
        applyEditableRules();
        fillHistoryTexts();
        ui->pnlEnglish->setVisible(m_dm.UseBugEnglishDesc());
        m_notes->setNotes(&m_model.notes());
        // A new bug's attachments go under the model's negative provisional key, so they do not
        // mix with those of any other unsaved bug.
        m_attachments->ShowAttachments(m_model.attachmentKey(), QLatin1Char('B'), ui->tsFiles, false);
        updateTitle();
        updateStatusCommands();
        updateCommandStates();
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    m_edited = false;
}

void TfrmEditBug::showLookup(TVXTADOLookupCombo *combo, const QString &field)
{
    const QVariant value = m_model.value(field);
    // A null, empty or "0" key leaves the combo at index -1 (nothing selected). Example: an int 15
    // in the record matches the list item "15", because both are compared as text.
    const QString key = value.isNull() ? QString() : value.toString().trimmed();
    int index = -1;
    if (!key.isEmpty() && key != QLatin1String("0")) {
        if (combo->count() == 0)
            combo->loadList();
        // Keys compare as text: the record and the list may hold different number types.
        for (int i = 0; i < combo->count() && index < 0; ++i)
            if (combo->itemData(i).toString().trimmed().compare(key, Qt::CaseInsensitive) == 0)
                index = i;
    }
    combo->setCurrentIndex(index);
}

void TfrmEditBug::showRecord()
{
    // The previous flag is saved and restored, so a call made during LoadBugEditor does not end
    // its guard early.
    const bool loading = m_loading;
    m_loading = true;
    ui->edStatus->setText(m_model.value(QStringLiteral("status")).toString());
    ui->edVersion->setText(m_model.value(QStringLiteral("version")).toString());
    ui->edExternalId->setText(m_model.value(QStringLiteral("external_id")).toString());
    ui->edCaption->setText(m_model.value(QStringLiteral("caption")).toString());
    ui->edRelBugId->setText(m_model.duplicateText());
    showLookup(ui->cbTestStep, QStringLiteral("test_step_id"));
    showLookup(ui->cbPriorityTest, QStringLiteral("priority_test"));
    showLookup(ui->cbSeverity, QStringLiteral("severity_id"));
    showLookup(ui->cbTester, QStringLiteral("tester_id"));
    showLookup(ui->cbCategory, QStringLiteral("category_id"));
    showLookup(ui->cbPriorityDev, QStringLiteral("priority_dev"));
    showLookup(ui->cbDeveloper, QStringLiteral("developer_id"));
    m_loading = loading;
}

void TfrmEditBug::applyEditableRules()
{
    const BugEditorModel::Editable e = m_model.editable();
    ui->cbPriorityTest->setEnabled(e.priorityTest);
    ui->cbTester->setEnabled(e.testerId);
    ui->cbPriorityDev->setEnabled(e.priorityDev);
    ui->cbDeveloper->setEnabled(e.developerId);
    ui->cbCategory->setEnabled(e.category);
    // The descriptions are made read-only rather than disabled, so the text can still be selected
    // and scrolled.
    ui->reDescription->setReadOnly(!e.descriptions);
    ui->reDescriptionEng->setReadOnly(!e.descriptions);
}

void TfrmEditBug::fillHistoryTexts()
{
    const bool loading = m_loading;
    m_loading = true;
    // A new bug shows the descriptions the user typed; a saved bug shows its event history,
    // ordered by the user's HIST_DESC setting.
    if (m_model.isNew()) {
        ui->reDescription->setPlainText(m_model.description);
        ui->reDescriptionEng->setPlainText(m_model.descriptionEng);
    } else {
        const bool newestFirst = BugWorkflow::HistoryNewestFirst(m_dm.ReadUserSetting(QStringLiteral("HIST_DESC")));
        BugWorkflow::BuildBugHistoryText(m_dm, m_model.bugId(), ui->reDescription->document(), false, newestFirst);
        // The English history is built only where it is shown.
        if (m_dm.UseBugEnglishDesc())
            BugWorkflow::BuildBugHistoryText(m_dm, m_model.bugId(), ui->reDescriptionEng->document(), true, newestFirst);
        else
            ui->reDescriptionEng->clear();
    }
    m_loading = loading;
}

void TfrmEditBug::updateTitle()
{
    const QString folder =
        m_dm.GetOneValueFmt(QStringLiteral("select caption from bug_folders where folder_id = %d"), m_model.folderId())
            .toString();
    if (m_model.isNew())
        setWindowTitle(QStringLiteral("Новая ошибка. Категория \"%1\"").arg(folder));
    else
        setWindowTitle(QStringLiteral("Описание ошибки № %1. Категория \"%2\"").arg(m_model.bugId()).arg(folder));
}

void TfrmEditBug::updateNotesPage(int unread)
{
    const int page = ui->pcMain->indexOf(ui->tsNotes);
    ui->pcMain->setTabIcon(page, TBugNotesFrame::PageIcon(unread > 0));
    // Example: 3 unread notes give the caption "  Заметки (3)  " and the tooltip "Непрочитанных
    // заметок: 3".
    ui->pcMain->setTabText(page, unread > 0 ? QStringLiteral("  Заметки (%1)  ").arg(unread) : kNotesCaption);
    ui->pcMain->setTabToolTip(page, unread > 0 ? QStringLiteral("Непрочитанных заметок: %1").arg(unread) : QString());
}

// ---- commands

void TfrmEditBug::buildStatusCommands()
{
    // If the actions cannot be loaded, the error is shown and the status toolbar stays empty.
    QList<BugAction> actions;
    try {
        actions = BugWorkflow::LoadActions(m_dm);
    } catch (const std::exception &e) {
        reportError(e);
        return;
    }
    // The same pictures as the bug list's commands of the same caption.
    QHash<QString, QIcon> icons;
    // Icons are matched by caption; an action with no matching list command gets a null icon.
    if (TfrmMain *list = TfrmMain::Instance())
        for (QAction *a : list->statusActions())
            icons.insert(a->text(), a->icon());
    for (const BugAction &a : actions) {
        auto *action = new QAction(icons.value(a.name), a.name, this);
        action->setObjectName(QStringLiteral("acStatus_%1").arg(m_statusActions.size()));
        // Disabled until updateStatusCommands has checked them against the loaded bug.
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, action] { acInWorkExecute(action); });
        ui->tbStatus->addAction(action);
        m_statusActions << action;
    }
}

void TfrmEditBug::updateStatusCommands()
{
    if (m_model.isNew()) {
        // No bug row yet: an event would have nothing to belong to.
        for (QAction *a : std::as_const(m_statusActions)) {
            a->setEnabled(false);
            a->setVisible(true);
            a->setToolTip(a->text() + QStringLiteral(": ") + kNotSavedYet.toLower());
        }
        return;
    }
    QStringList captions;
    for (QAction *a : std::as_const(m_statusActions))
        captions << a->text();
    // states is read by the same index as captions, and so as m_statusActions.
    const auto states =
        BugWorkflow::CommandStates(m_dm, m_model.value(QStringLiteral("status")).toString(), captions, true);
    for (int i = 0; i < m_statusActions.size(); ++i) {
        m_statusActions[i]->setEnabled(states[i].enabled);
        m_statusActions[i]->setVisible(states[i].visible);
        m_statusActions[i]->setToolTip(m_statusActions[i]->text());
    }
}

void TfrmEditBug::updateCommandStates()
{
    const bool saved = !m_model.isNew();
    ui->acComment->setEnabled(saved);
    ui->acComment->setToolTip(saved ? QStringLiteral("Внести комментарий без изменнения состояния")
                                    : QStringLiteral("Комментарий: ") + kNotSavedYet.toLower());

    // Enabled only while a viewer callable is set. Bold type marks a bug that has screenshot rows.
    const bool viewer = bool(screenshotViewer());
    ui->acScreenshots->setEnabled(viewer);
    ui->acScreenshots->setToolTip(viewer ? QStringLiteral("Просмотреть копии экрана") : kNoScreenshotViewer);
    // The command is marked while the bug has pictures.
    QFont font = ui->acScreenshots->font();
    font.setBold(m_model.screenshots().rowCount() > 0);
    ui->acScreenshots->setFont(font);

    const bool steps = bool(stepEditor());
    // Needs both a step editor and a nonzero test step on the bug.
    ui->btnTestStep->setEnabled(steps && m_model.value(QStringLiteral("test_step_id")).toInt() != 0);
    ui->btnTestStep->setToolTip(steps ? QStringLiteral("Открыть шаг плана") : kNoStepEditor);
}

QWidget *TfrmEditBug::fieldOf(BugEditorModel::Field field) const
{
    switch (field) {
    case BugEditorModel::Field::Caption: return ui->edCaption;
    case BugEditorModel::Field::PriorityTest: return ui->cbPriorityTest;
    case BugEditorModel::Field::Severity: return ui->cbSeverity;
    }
    return nullptr;
}

void TfrmEditBug::btnOKClick()
{
    // FillDefaultCaption may copy up to 128 characters of a description into the caption; the
    // field is then refreshed from the model.
    m_model.FillDefaultCaption();
    // A caption taken from a description of several lines is one line, as the
    // field shows it (and as the list and the reports print it).
    ui->edCaption->setText(m_model.value(QStringLiteral("caption")).toString());
    // Whatever the field keeps of that text is written back when it differs, so the model saves
    // what the field shows.
    if (ui->edCaption->text() != m_model.value(QStringLiteral("caption")).toString())
        m_model.setValue(QStringLiteral("caption"), ui->edCaption->text());
    // Every failure is shown, each one on its own field, before the method returns without saving.
    const QList<BugEditorModel::Failure> failures = m_model.Validate();
    for (const BugEditorModel::Failure &f : failures)
        TDU::Warn(f.message, fieldOf(f.field));
    if (!failures.isEmpty())
        return;
    try {
        // With nothing changed, only the pending screenshots are written and no bug save is made.
        if (m_model.NeedsSave())
            m_model.SaveBug();
        else
            m_model.StorePendingScreenshots();
    } catch (const std::exception &e) {
        // Nothing of the save is kept; everything typed stays here to try again.
        reportError(e);
        return;
    }
    // m_closeAgreed makes HasUnsavedWork report false, so this close is not questioned.
    m_closeAgreed = true;
    close();
}

void TfrmEditBug::btnCancelClick()
{
    close();
}

bool TfrmEditBug::HasUnsavedWork() const
{
    if (m_closeAgreed)
        return false;
    // A new bug counts as unsaved only after a user edit or a notes change; the record's own
    // change state is not consulted.
    if (m_model.isNew())
        return m_edited || m_model.notes().changed();
    return m_model.NeedsSave();
}

void TfrmEditBug::closeEvent(QCloseEvent *event)
{
    // Only a close the user agreed to gets here.
    openEditors().removeAll(this);
    QMainWindow::closeEvent(event);
    TfrmMain *list = TfrmMain::Instance();
    // The bug list is refreshed only when requested and visible; an error is shown rather than
    // thrown, so the close still completes.
    if (m_requeryOnClose && list && list->isVisible()) {
        try {
            list->RequeryBugList();
        } catch (const std::exception &e) {
            reportError(e);
        }
    }
}

// Closes every open editor, this one included. Each first writes its pending screenshots; a
// failure there is reported, and the editor still closes.
void TfrmEditBug::CloseAllAfterStatusChange()
{
    for (TfrmEditBug *e : OpenEditors()) {
        try {
            e->m_model.StorePendingScreenshots();
        } catch (const std::exception &error) {
            e->reportError(error);
        }
        e->m_closeAgreed = true;
        e->m_requeryOnClose = false; // the list was refreshed after the change
        e->close();
    }
}

void TfrmEditBug::changeLastDescription(bool english)
{
    try {
        const BugEditorModel::LastDescription d = m_model.LastDescriptionFor(english);
        // No events only warns; an exported bug is refused with a critical message.
        if (d.outcome == BugEditorModel::LastDescription::NoEvents) {
            TDU::Warn(d.message);
            return;
        }
        if (d.outcome == BugEditorModel::LastDescription::Exported) {
            TDU::ShowMessageBox(d.message, nullptr, UserInteraction::Critical);
            return;
        }
        // An empty optional means the user cancelled, and nothing is stored.
        const std::optional<QString> text = editMemoText(
            english ? QStringLiteral("Описание English") : QStringLiteral("Описание ошибки"), forEditing(d.text));
        if (!text)
            return;
        m_model.StoreLastDescription(d.eventId, english, *text);
        // The history is rebuilt so that the stored text shows at once.
        fillHistoryTexts();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmEditBug::acChangeDescriptionExecute()
{
    changeLastDescription(false);
}

void TfrmEditBug::btnChangeEngClick()
{
    changeLastDescription(true);
}

void TfrmEditBug::acCommentExecute()
{
    if (m_model.isNew())
        return;
    try {
        const QString status = m_model.value(QStringLiteral("status")).toString();
        // Passing the same status as the old and the new one records a comment without a status
        // change.
        statusDialog(m_model.bugId(), status, status);
        fillHistoryTexts();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmEditBug::acInWorkExecute(QAction *action)
{
    if (m_model.isNew())
        return;
    try {
        const QString newStatus = action->text();
        const QString status = m_model.value(QStringLiteral("status")).toString();
        // The permission is checked before the dialog opens; a refused change shows the workflow's
        // message.
        if (!m_dm.CanSetBugStatus(status, newStatus, m_model.folderId())) {
            TDU::Warn(BugWorkflow::RefusedText());
            return;
        }
        const bool confirmed = statusDialog(m_model.bugId(), status, newStatus);
        // The list is refreshed even when the dialog was cancelled; only a confirmed change closes
        // every editor, including this one.
        if (TfrmMain *list = TfrmMain::Instance(); list && list->isVisible())
            list->RequeryBugList();
        if (confirmed)
            CloseAllAfterStatusChange();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmEditBug::acScreenshotsExecute()
{
    if (!screenshotViewer())
        return;
    try {
        screenshotViewer()(m_model.screenshots(), this);
    } catch (const std::exception &e) {
        reportError(e);
    }
    // Runs even after an error, so the bold mark follows any screenshot rows the viewer added or
    // removed.
    updateCommandStates();
}

void TfrmEditBug::btnTestStepClick()
{
    const int step = m_model.value(QStringLiteral("test_step_id")).toInt();
    if (!stepEditor() || step == 0)
        return;
    try {
        // The step editor needs the step's test case as well, read from test_steps.
        const int testCase =
            m_dm.GetOneValueFmt(QStringLiteral("select test_case_id from test_steps where test_step_id = %d"), step).toInt();
        stepEditor()(m_dm, step, testCase, this);
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmEditBug::edRelBugIdExit()
{
    // Skipped while loading; an empty number is allowed and is not checked.
    if (m_loading || ui->edRelBugId->text().trimmed().isEmpty())
        return;
    try {
        const QString message = m_model.CheckDuplicate(ui->edRelBugId->text());
        if (message.isEmpty())
            return;
        TDU::Warn(message, ui->edRelBugId);
        // An invalid number is cleared from both the field and the model, so it cannot reach
        // SaveBug.
        ui->edRelBugId->clear();
        m_model.setDuplicateText(QString());
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmEditBug::btnOpenRelBugClick()
{
    const QString text = ui->edRelBugId->text().trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    // The text must parse and must give a number; otherwise the same refusal text as a status
    // change is shown.
    const std::optional<int> number = BugStatusChange::ParseDuplicate(text, &ok);
    if (!ok || !number) {
        TDU::Warn(BugStatusChange::DuplicateRefusedText(), ui->edRelBugId);
        return;
    }
    try {
        // The related bug opens in a separate editor, with this editor's folder and no test step.
        OpenBugEditor(m_dm, m_model.folderId(), *number, 0);
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmEditBug::userEdited()
{
    // Changes caused by loading do not count as user edits.
    if (!m_loading)
        m_edited = true;
}

void TfrmEditBug::reportError(const std::exception &e)
{
    // A SilentAbort shows nothing; a VelmoraError shows its own message; any other exception shows
    // what() decoded as local 8-bit text.
    if (dynamic_cast<const SilentAbort *>(&e))
        return;
    const auto *v = dynamic_cast<const VelmoraError *>(&e);
    TDU::ShowMessageBox(v ? v->message() : QString::fromLocal8Bit(e.what()), nullptr, UserInteraction::Critical);
}
