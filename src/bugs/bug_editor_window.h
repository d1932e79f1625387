#pragma once

#include "bugs/bug_editor_model.h"
#include "widgets/unsaved_work.h"

#include <QList>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class TAttachments_ListF;
class TBugNotesFrame;
class TDM;
class TVXTADOLookupCombo;
namespace Ui {
class TfrmEditBug;
}

// The bug editor: one bug (or a new one) in a window of its own, shown without
// blocking, several at once. The logic lives in BugEditorModel; this window shows
// the record, forwards the user's edits and commands, and asks.
class TfrmEditBug : public QMainWindow, public UnsavedWork
{
    Q_OBJECT

public:
    explicit TfrmEditBug(TDM &dm, QWidget *parent = nullptr);
    ~TfrmEditBug() override;

    // Opens a new editor: folderId -1 takes the bug's own folder, bugId -1 starts a
    // new bug, testStepId 0 means none. The window is shown, cascaded over the
    // other editors, and deletes itself when closed.
    static TfrmEditBug *OpenBugEditor(TDM &dm, int folderId, int bugId, int testStepId);
    void LoadBugEditor(int folderId, int bugId, int testStepId);

    // Every editor open now, oldest first.
    static QList<TfrmEditBug *> OpenEditors();
    // After a status change: each open editor stores its pending screenshots and
    // closes, without asking about other changes.
    static void CloseAllAfterStatusChange();

    BugEditorModel &model() { return m_model; }
    TBugNotesFrame *notesFrame() const { return m_notes; }

    // Where the attachments list of this bug goes, and the key its rows are kept
    // under: the bug id, or while the bug is new a provisional key of this editor.
    QWidget *attachmentsPage() const;
    TAttachments_ListF *attachmentsFrame() const { return m_attachments; }
    int attachmentOwnerKey() const { return m_model.attachmentKey(); }

    // The status commands of this editor (toolbar "Состояния Замечаний").
    const QList<QAction *> &statusActions() const { return m_statusActions; }

    // ---- the dialogs, replaced by tests
    // The status dialog: true when confirmed.
    std::function<bool(int bugId, const QString &shownStatus, const QString &newStatus)> statusDialog;
    // The description dialog: the new text, or nullopt when cancelled.
    std::function<std::optional<QString>(const QString &title, const QString &text)> editMemoText;

    // ---- filled in at start-up by the parts that come later
    // Opens a test step in its editor; while none is registered "Шаг плана" is off.
    static std::function<void(TDM &dm, int testStepId, int testCaseId, QWidget *parent)> &stepEditor();
    // Shows the screenshot viewer over the editor's rows; while none is registered
    // "Копии экранов" is off.
    static std::function<void(ClientDataSet &rows, QWidget *parent)> &screenshotViewer();

    bool HasUnsavedWork() const override;

    static QString NoBugAddText() { return QStringLiteral("Для этой папки не допускается добавление ошибок"); }

public slots:
    void btnOKClick();
    void btnCancelClick();
    void acChangeDescriptionExecute();
    void btnChangeEngClick();
    void acCommentExecute();
    void acScreenshotsExecute();
    void btnTestStepClick();
    void btnOpenRelBugClick();
    void edRelBugIdExit();
    void acInWorkExecute(QAction *action);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildStatusCommands();
    void updateStatusCommands();
    void setupLookups();
    void setupLookup(TVXTADOLookupCombo *combo, const QString &sql, const QString &field, const QString &display);
    void showRecord();
    void showLookup(TVXTADOLookupCombo *combo, const QString &field);
    void applyEditableRules();
    void fillHistoryTexts();
    void updateTitle();
    void updateNotesPage(int unread);
    void updateCommandStates();
    void changeLastDescription(bool english);
    QWidget *fieldOf(BugEditorModel::Field field) const;
    void userEdited();
    void reportError(const std::exception &e);

    TDM &m_dm;
    std::unique_ptr<Ui::TfrmEditBug> ui;
    BugEditorModel m_model;
    TBugNotesFrame *m_notes = nullptr;
    TAttachments_ListF *m_attachments = nullptr;
    QList<QAction *> m_statusActions;
    bool m_loading = false;
    bool m_edited = false;       // the user changed something since loading
    bool m_closeAgreed = false;  // closing without the unsaved-work question
    bool m_requeryOnClose = true;
};
