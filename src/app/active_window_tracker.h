#pragma once

#include <QPointer>
#include <QWidget>

// Which window to bring back when the application is activated again. A change
// of the active window that the deactivation itself caused (within 100 ms) is undone.
class ActiveWindowTracker
{
public:
    void activeWindowChanged(QWidget *window, qint64 nowMs);
    void applicationDeactivated(qint64 nowMs);
    QWidget *windowToRestore() const { return m_last; }

private:
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_previous;
    qint64 m_changedAt = 0;
};
