#pragma once

#include <QTreeView>
#include <functional>

// The plan tree's view: takes drops of its own rows onto group rows, telling
// apart a drop on the row's content (into the group) from one on its tree area
// left of the content (indent and pictures: beside the group), and finds rows
// by typed text across the whole tree, collapsed parts included.
class PlanTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit PlanTreeView(QWidget *parent = nullptr);

    // Whether a point of the viewport lies on the tree area of its row.
    bool isOnTreeArea(const QPoint &viewportPos) const;

    // A row dropped at a point of the viewport: only a group row takes it.
    bool dropRow(int movedKey, const QPoint &viewportPos);

    void keyboardSearch(const QString &search) override;

signals:
    // A row (by key) was dropped on a group row (by key).
    void rowDropped(int movedKey, int targetKey, bool onTreeArea);
    // Typed text to find, from the current row on (continue: the text grew).
    void findRequested(const QString &text, bool continueHere);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int targetKeyAt(const QPoint &pos) const;

    QString m_search;
    qint64 m_lastKeyTime = 0;
};
