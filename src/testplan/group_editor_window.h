#pragma once

#include "testplan/group_editor_model.h"
#include "testplan/review_history.h"
#include "widgets/unsaved_work.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class TAttachments_ListF;
class TDM;
namespace Ui {
class TTestCase_TreeEditF;
}

// The group editor: a modeless window over one test_case_tree row (several may be
// open for one group; groups carry no lock). After a successful OK it calls its
// caller back with the group id.
class TTestCase_TreeEditF : public QWidget, public UnsavedWork
{
    Q_OBJECT

public:
    using Callback = std::function<void(int groupId)>;

    explicit TTestCase_TreeEditF(TDM &dm, QWidget *parent = nullptr);
    ~TTestCase_TreeEditF() override;

    // id: the group, or for a new group its parent (0 = top level). Errors (no right
    // to add) are raised.
    static TTestCase_TreeEditF *OpenGroupEditor(bool isNew, int id, QWidget *caller, Callback callback);

    const GroupEditorModel &model() const { return m_model; }

    bool HasUnsavedWork() const override;
    QString UnsavedWorkQuestion() const override;

    ReviewHistory::CommentEditor reviewCommentEditor;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnHistoryClick();
    void btnReviewCommentClick();
    void pcMainChange(int index);

private:
    void open(bool isNew, int id);
    void fillLists();
    QString nameText() const;
    void pullEdits();

    std::unique_ptr<Ui::TTestCase_TreeEditF> ui;
    TDM &m_dm;
    GroupEditorModel m_model;
    Callback m_callback;
    QPointer<QWidget> m_caller;
    bool m_hasCaller = false;
    TAttachments_ListF *m_attachments = nullptr;
};
