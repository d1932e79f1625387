/*
 * Shared window helpers: a required-field check that warns and aborts the action, lookup of a
 * top-level window by its exact class, cascading and restoring windows, and a keyboard order taken
 * from the on-screen position of controls. ApplyTabOrderByPosition has collectTabStops walk the
 * containers recursively. Each container is laid out first and its children are sorted with
 * CompareByPosition, then consecutive stops are chained with setTabOrder. PrepareNewForm runs this
 * once for a new window, after setting its font family.
 */
#include "widgets/form_helpers.h"

#include "data/du.h"
#include "data/velmora_exception.h"
#include "widgets/date_edit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

// Known editors are judged by their own content, and a date field by isEmptyDate. Any other widget
// needs a "text" property, otherwise a program error is raised.
bool IsFieldEmpty(const QWidget *field)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(field))
        return e->text().isEmpty();
    if (const auto *d = qobject_cast<const TvxtDateEdit *>(field))
        return d->isEmptyDate();
    if (const auto *t = qobject_cast<const QTextEdit *>(field))
        return t->toPlainText().isEmpty();
    if (const auto *t = qobject_cast<const QPlainTextEdit *>(field))
        return t->toPlainText().isEmpty();
    if (const auto *c = qobject_cast<const QComboBox *>(field))
        return c->currentText().isEmpty();
    const QVariant text = field->property("text");
    if (!text.isValid())
        TDU::RaiseProgramError(QStringLiteral("Поле \"%1\" (%2) нельзя проверить на заполненность")
                                   .arg(field->objectName(), QLatin1String(field->metaObject()->className())));
    return text.toString().isEmpty();
}

void CheckRequired(QWidget *field)
{
    // A filled field returns quietly. An empty one is passed to the warning, and SilentAbort then
    // unwinds the user action without a further message.
    if (!IsFieldEmpty(field))
        return;
    TDU::Warn(QStringLiteral("Необходимо заполнить обязательное поле!"), field);
    throw SilentAbort();
}

QWidget *FindForm(const QMetaObject &windowClass)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Only an exact metaObject match counts, so a subclass window is not found. The first match in
    // topLevelWidgets order is returned, hidden or not.
    for (QWidget *w : windows)
        if (w->metaObject() == &windowClass)
            return w;
    return nullptr;
}

void PrepareNewForm(QWidget *window)
{
    QFont font = window->font();
    font.setFamily(QStringLiteral("Arial"));
    window->setFont(font);
    ApplyTabOrderByPosition(window);
}

void CascadeForm(const QMetaObject &windowClass, QWidget *window)
{
    int maxLeft = 0;
    int maxTop = 0;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // The largest left and top edges may come from different windows. Example: others at
        // (100,50) and (40,200) put this window at (120,220).
        if (w == window || w->metaObject() != &windowClass || !w->isVisible())
            continue;
        maxLeft = qMax(maxLeft, w->x());
        maxTop = qMax(maxTop, w->y());
    }
    // Only the left edge decides: with maxLeft 0 the window stays even when maxTop is larger.
    if (maxLeft == 0)
        return;
    window->move(maxLeft + 20, maxTop + 20);
}

void ShowFormRestored(QWidget *window)
{
    // Clearing only the minimised flag keeps a maximised window maximised.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {

int floor5(int v)
{
    // Rounds down toward negative infinity to a multiple of 5: 7 gives 5, -3 gives -5, -5 stays
    // -5.
    return v >= 0 ? v / 5 * 5 : -((-v + 4) / 5 * 5);
}

// -1: the span (a1, a2) lies before (b1, b2) at both ends; 1: after at both ends.
int compareSpans(int a1, int a2, int b1, int b2)
{
    // Rounding lets controls a few pixels apart count as level: tops 12 and 14 both become 10. A
    // span that contains the other, or one matching at either end, gives 0.
    a1 = floor5(a1);
    a2 = floor5(a2);
    b1 = floor5(b1);
    b2 = floor5(b2);
    if (a1 < b1 && a2 < b2)
        return -1;
    if (a1 > b1 && a2 > b2)
        return 1;
    return 0;
}

// Widgets whose children are the form's own controls (not the parts of a compound control).
bool isPlainContainer(const QWidget *w)
{
    const QMetaObject *m = w->metaObject();
    // The plain QWidget and QFrame are matched by exact class, so derived widgets such as a label
    // are not entered. Group boxes, splitters and button boxes are matched by cast, subclasses
    // included.
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject || qobject_cast<const QGroupBox *>(w)
        || qobject_cast<const QSplitter *>(w) || qobject_cast<const QDialogButtonBox *>(w);
}

QWidget *tabStop(QWidget *w)
{
    // A widget without Tab focus can still pass it to its focus proxy. When neither takes it
    // nothing is added, though a container's children are still visited.
    if (w->focusPolicy() & Qt::TabFocus)
        return w;
    QWidget *proxy = w->focusProxy();
    return proxy && (proxy->focusPolicy() & Qt::TabFocus) ? proxy : nullptr;
}

void collectTabStops(QWidget *container, QList<QWidget *> &chain)
{
    // Place the children as the layout will, so the order follows what the user sees.
    if (QLayout *layout = container->layout()) {
        // Laying out the container by hand gives its children real geometry even before the window
        // is first shown.
        layout->activate();
        layout->setGeometry(container->contentsRect());
    }
    QList<QWidget *> children;
    for (QObject *o : container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Child windows such as dialogs have their own keyboard order and are left out.
        if (w && !w->isWindow())
            children << w;
    }
    // Insertion sort: the comparison is not a strict ordering (overlapping controls
    // count as equal), which a library sort may not be given.
    for (qsizetype i = 1; i < children.size(); ++i)
        for (qsizetype j = i; j > 0 && CompareByPosition(children[j]->geometry(), children[j - 1]->geometry()) < 0; --j)
            children.swapItemsAt(j, j - 1);

    // A child's own stop comes before its contents. Every page of a tab or stacked widget is
    // walked in index order, not only the current page.
    for (QWidget *w : std::as_const(children)) {
        if (QWidget *stop = tabStop(w))
            chain << stop;
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                collectTabStops(tabs->widget(i), chain);
        } else if (auto *stack = qobject_cast<QStackedWidget *>(w)) {
            for (int i = 0; i < stack->count(); ++i)
                collectTabStops(stack->widget(i), chain);
        } else if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            if (scroll->widget())
                collectTabStops(scroll->widget(), chain);
        } else if (isPlainContainer(w)) {
            collectTabStops(w, chain);
        }
    }
}

} // namespace

int CompareByPosition(const QRect &a, const QRect &b)
{
    // Rows are compared first, and columns only when the vertical spans cannot be ordered.
    // Example: y 10..30 and y 12..32 both round to 10..30, which gives 0, so x decides.
    const int rows = compareSpans(a.y(), a.y() + a.height(), b.y(), b.y() + b.height());
    if (rows != 0)
        return rows;
    return compareSpans(a.x(), a.x() + a.width(), b.x(), b.x() + b.width());
}

void ApplyTabOrderByPosition(QWidget *window)
{
    QList<QWidget *> chain;
    collectTabStops(window, chain);
    // Chaining consecutive pairs links the stops in sorted order. With fewer than two stops the
    // order is left unchanged.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
