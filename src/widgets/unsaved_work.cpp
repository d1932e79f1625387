#include "widgets/unsaved_work.h"

#include "data/du.h"
#include "widgets/form_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Windows being closed after they agreed: their close is not asked again.
QList<QWidget *> &agreedWindows()
{
    static QList<QWidget *> windows;
    return windows;
}

// One filter on the application sees every window's close, so a window only has
// to implement UnsavedWork to have its close asked.
class CloseQueryFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || agreedWindows().contains(w))
            return false;
        UnsavedWork *work = UnsavedWork::of(w);
        if (!work)
            return false;
        try {
            if (work->FormCloseQuery())
                return false;
        } catch (...) {
            // A failed query keeps the window; the application hook reports the error.
            event->ignore();
            throw;
        }
        event->ignore();
        return true;
    }
};

void installFilter()
{
    static QPointer<CloseQueryFilter> filter;
    if (filter || !qApp)
        return;
    filter = new CloseQueryFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

UnsavedWork::UnsavedWork()
{
    installFilter();
}

QString UnsavedWork::UnsavedWorkQuestion() const
{
    return QStringLiteral("Пропадут внесенные изменения. Продолжать?");
}

bool UnsavedWork::FormCloseQuery()
{
    if (!HasUnsavedWork())
        return true;
    // The user should see which window the question is about.
    if (auto *w = dynamic_cast<QWidget *>(this))
        ShowFormRestored(w);
    return TDU::AskYesNo(UnsavedWorkQuestion());
}

UnsavedWork *UnsavedWork::of(QWidget *window)
{
    return dynamic_cast<UnsavedWork *>(window);
}

bool UnsavedWork::QueryClose(const QList<QWidget *> &windows)
{
    for (QWidget *w : windows) {
        UnsavedWork *work = w ? of(w) : nullptr;
        if (work && !work->FormCloseQuery())
            return false;
    }
    return true;
}

bool UnsavedWork::CloseAgreed(const QList<QWidget *> &windows)
{
    bool allClosed = true;
    for (QWidget *w : windows) {
        if (!w)
            continue;
        QPointer<QWidget> guard(w);
        struct Agreed
        {
            QWidget *w;
            explicit Agreed(QWidget *window) : w(window) { agreedWindows().append(w); }
            ~Agreed() { agreedWindows().removeOne(w); }
        } agreed(w);
        w->close();
        if (guard && guard->isVisible())
            allClosed = false;
    }
    return allClosed;
}
