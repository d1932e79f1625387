/*
 * Remembers the last active window; a deactivation less than 100 ms after a change reverts to the
 * window before it.
 */
#include "app/active_window_tracker.h"

void ActiveWindowTracker::activeWindowChanged(QWidget *window, qint64 nowMs)
{
    m_previous = m_last;
    m_last = window;
    m_changedAt = nowMs;
}

void ActiveWindowTracker::applicationDeactivated(qint64 nowMs)
{
    if (nowMs < m_changedAt + 100)
        m_last = m_previous;
    else
        m_last = nullptr;
}
