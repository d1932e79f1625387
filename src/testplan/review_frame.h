#pragma once

#include "testplan/review_history.h"

#include <QWidget>
#include <memory>

class TframeTextEditF;
class TDM;
namespace Ui {
class TFrameCommentaryF;
}

// The review tabs of the plan editors: the history of state changes and review
// comments of the test or group ("Согласование") and the record's own comment
// ("Комментарий"), which the host binds to its comment column.
class TFrameCommentaryF : public QWidget
{
    Q_OBJECT

public:
    explicit TFrameCommentaryF(QWidget *parent = nullptr);
    ~TFrameCommentaryF() override;

    void SetDataModule(TDM *dm) { m_dm = dm; }
    // Fills the history; an object id of 0 (not saved yet) has none.
    void Load(ReviewHistory::Kind kind, int objectId);
    bool IsHistoryEmpty() const;
    QString HistoryText() const;

    TframeTextEditF *CommentFrame() const;
    // Shows the comment tab's picture while the comment has text.
    void UpdateCommentImage();
    bool HasCommentImage() const;

    // Asks for the new text of the newest comment; the comment dialog by default.
    ReviewHistory::CommentEditor commentEditor;

public slots:
    void btnChangeLastCommentClick();

private:
    std::unique_ptr<Ui::TFrameCommentaryF> ui;
    TDM *m_dm = nullptr;
    ReviewHistory::Kind m_kind = ReviewHistory::Kind::Test;
    int m_objectId = 0;
};
