/*
 * Implements the user-interaction seam with modal Qt dialogs. Each call builds a message box, a
 * text prompt or a file dialog, parents it to the current modal widget or the active window, runs
 * it to the end and maps the outcome back to the seam's own types. focusControl works differently:
 * it reveals a control that is hidden inside stacked or tabbed pages, then gives it focus.
 */
#include "widgets/widget_interaction.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QStackedWidget>

namespace {
// Parents each dialog to the topmost modal widget, so a box opened from inside another dialog
// stays above it. Without a modal widget it uses the active window, which may be null; the dialog
// then opens as a top-level window.
QWidget *dialogParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}
} // namespace

UserInteraction::Button WidgetInteraction::messageBox(const QString &title, const QString &text, Icon icon,
                                                      Buttons buttons)
{
    QMessageBox box(dialogParent());
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case Information: box.setIcon(QMessageBox::Information); break;
    case Warning: box.setIcon(QMessageBox::Warning); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case Critical: box.setIcon(QMessageBox::Critical); break;
    case NoIcon: break;
    }
    // Translates the seam's button flags one by one. When no known flag is set, the box still gets
    // Ok so the user can dismiss it.
    QMessageBox::StandardButtons sb;
    if (buttons & Ok) sb |= QMessageBox::Ok;
    if (buttons & Cancel) sb |= QMessageBox::Cancel;
    if (buttons & Yes) sb |= QMessageBox::Yes;
    if (buttons & No) sb |= QMessageBox::No;
    if (!sb)
        sb = QMessageBox::Ok;
    box.setStandardButtons(sb);
    // Any result other than Yes, No or Cancel is reported as Ok.
    switch (box.exec()) {
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    case QMessageBox::Cancel: return Cancel;
    default: return Ok;
    }
}

std::optional<QString> WidgetInteraction::prompt(const QString &title, const QString &label, const QString &initial,
                                                 bool password)
{
    bool ok = false;
    const QString text = QInputDialog::getText(dialogParent(), title, label,
                                               password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // Cancel or closing the dialog gives nullopt, so an accepted empty text can still be told
    // apart from a refusal.
    if (!ok)
        return std::nullopt;
    return text;
}

QString WidgetInteraction::openFileName(const QString &title, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(dialogParent(), title, dir, filter);
}

QString WidgetInteraction::saveFileName(const QString &title, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(dialogParent(), title, dir, filter);
}

void WidgetInteraction::focusControl(QObject *control)
{
    auto *w = qobject_cast<QWidget *>(control);
    if (!w)
        return;
    // Walk up: every stacked page on the way must become the current one. A tab
    // page is chosen through its tab widget, so that the tab shown matches the page.
    QWidget *child = w;
    for (QWidget *p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(p)) {
            // A widget parented to the stack that is not one of its pages is passed over. Here
            // child is always the widget directly below p on the path.
            if (stack->indexOf(child) < 0)
                continue;
            // The page is switched through the tab widget only when that widget lists the same
            // child as a tab. Otherwise the bare stack is switched.
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()); tabs && tabs->indexOf(child) >= 0)
                tabs->setCurrentWidget(child);
            else
                stack->setCurrentWidget(child);
        }
    }
    // Focus is set last, after every enclosing page has been made current.
    w->setFocus(Qt::OtherFocusReason);
}
