#pragma once

#include "testplan/review_history.h"
#include "testplan/test_editor_model.h"
#include "widgets/unsaved_work.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class TAttachments_ListF;
class QComboBox;
class TDM;
namespace Ui {
class TTestCase_TestEditF;
}

// The test editor: a modeless window per test that holds the test's edit lock
// while it is open (unless it opened read-only) and calls its caller back with the
// test id when it closes.
class TTestCase_TestEditF : public QWidget, public UnsavedWork
{
    Q_OBJECT

public:
    using Callback = std::function<void(int testId)>;

    explicit TTestCase_TestEditF(TDM &dm, QWidget *parent = nullptr);
    ~TTestCase_TestEditF() override;

    // Opens the editor of a test (or of a new test in the group), or brings forward
    // the one already open for it. Errors (no right to add) are raised.
    static TTestCase_TestEditF *OpenTestEditor(bool isNew, int testId, int groupId, Callback callback, QWidget *caller);
    // The open editor of the test, if any.
    static TTestCase_TestEditF *FindEditor(int testId);
    // The tab a newly opened editor starts on: the one last shown in any editor.
    static int LastTabIndex();

    // Opens the parameter list of a template test; until one is registered the
    // command is not offered.
    static void SetTemplateParamsOpener(std::function<void(int testId, QWidget *parent)> opener);

    // The states to choose from, with their descriptions beside the names in the list.
    static void FillStateList(TDM &dm, QComboBox *combo);

    const TestEditorModel &model() const { return m_model; }

    bool HasUnsavedWork() const override;
    QString UnsavedWorkQuestion() const override;

    // Asks for the review comment; the comment dialog by default.
    ReviewHistory::CommentEditor reviewCommentEditor;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnHistoryClick();
    void btnRunHistoryClick();
    void btnReviewCommentClick();
    void btnTemplateParamsClick();
    void cbTemplateClick(bool checked);
    void pcMainChange(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void open(bool isNew, int testId, int groupId);
    void fillStates();
    void showRecord();
    void applyRights();
    void pullEdits();
    bool validateAndSave();
    void loadAttachments();
    void loadSteps();
    void updateAttachmentImage();

    std::unique_ptr<Ui::TTestCase_TestEditF> ui;
    TDM &m_dm;
    TestEditorModel m_model;
    Callback m_callback;
    QPointer<QWidget> m_caller;
    bool m_hasCaller = false;
    int m_currentTab = 0;
    bool m_attachmentsLoaded = false;
    TAttachments_ListF *m_attachments = nullptr;
};
