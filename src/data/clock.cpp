#include "data/clock.h"

#include <QMutex>

namespace {
// Read by the exchange's worker thread as well.
QMutex g_lock;
QDateTime g_fixed;
}

QDateTime Clock::now()
{
    const QMutexLocker locked(&g_lock);
    return g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime &fixed)
{
    const QMutexLocker locked(&g_lock);
    g_fixed = fixed;
}
