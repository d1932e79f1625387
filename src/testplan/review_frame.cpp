/*
 * Drives the review tabs. Load fills the history document through ReviewHistory and marks tab 0
 * when there were events, while tab 1's icon follows whether the comment frame has non-blank text.
 * The change button rewrites the newest comment with the commentEditor callback and reloads using
 * the kind and id remembered by the last Load, so Load must run first.
 */
#include "testplan/review_frame.h"
#include "ui_review_frame.h"

#include "data/dm.h"
#include "data/du.h"
#include "richtext/rich_text.h"
#include "testplan/review_comment_dialog.h"
#include "testplan/test_editor_errors.h"

#include <QStyle>
#include <QTextEdit>

TFrameCommentaryF::TFrameCommentaryF(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TFrameCommentaryF>())
{
    ui->setupUi(this);
    // The dialog is parented to the frame's top-level window; commentEditor is public, so a host
    // can replace it.
    commentEditor = [this](const QString &text) { return TfrmDescriptionEditF::Edit(text, window()); };
    connect(ui->btnChangeLastComment, &QPushButton::clicked, this, &TFrameCommentaryF::btnChangeLastCommentClick);
    connect(ui->frComment, &TframeTextEditF::EditorExit, this, &TFrameCommentaryF::UpdateCommentImage);
}

TFrameCommentaryF::~TFrameCommentaryF() = default;

void TFrameCommentaryF::Load(ReviewHistory::Kind kind, int objectId)
{
    m_kind = kind;
    m_objectId = objectId;
    // Without SetDataModule the global DM is used.
    TDM &dm = m_dm ? *m_dm : *DM;
    bool any = false;
    if (objectId != 0)
        any = ReviewHistory::Load(dm, kind, objectId, ui->reHistory->document());
    else
        ui->reHistory->clear();
    ui->pcComment->setTabIcon(0, any ? style()->standardIcon(QStyle::SP_FileDialogContentsView) : QIcon());
    ui->btnChangeLastComment->setEnabled(any);
    UpdateCommentImage();
}

bool TFrameCommentaryF::IsHistoryEmpty() const
{
    return ui->reHistory->document()->isEmpty();
}

QString TFrameCommentaryF::HistoryText() const
{
    return ui->reHistory->toPlainText();
}

TframeTextEditF *TFrameCommentaryF::CommentFrame() const
{
    return ui->frComment;
}

void TFrameCommentaryF::UpdateCommentImage()
{
    const bool filled = !RichText::isBlankText(ui->frComment->RichEdit()->toPlainText());
    ui->pcComment->setTabIcon(1, filled ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : QIcon());
}

bool TFrameCommentaryF::HasCommentImage() const
{
    // Reads the icon back, so it reflects the last UpdateCommentImage call, not the current text.
    return !ui->pcComment->tabIcon(1).isNull();
}

void TFrameCommentaryF::btnChangeLastCommentClick()
{
    TDM &dm = m_dm ? *m_dm : *DM;
    try {
        // Reloads only when something was written; errors, including the empty-history one, are
        // reported instead of escaping the click handler.
        if (ReviewHistory::ChangeLastComment(dm, m_kind, m_objectId, IsHistoryEmpty(), commentEditor))
            Load(m_kind, m_objectId);
    } catch (const std::exception &e) {
        ReportPlanError(e);
    }
}
