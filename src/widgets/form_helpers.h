#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <utility>

// Window creation and placement shared by every window, and the check of a
// required field.

// When the field is empty: the warning "Необходимо заполнить обязательное поле!",
// the focus on the field (its tab pages brought forward), then a silent abort of
// the user action. Line edits, text edits, combo boxes (no current text) and date
// fields (an empty date) are understood; any other widget by its "text" property.
void CheckRequired(QWidget *field);
bool IsFieldEmpty(const QWidget *field);

// The window of exactly this class (a subclass is another kind of window), shown
// or hidden; nullptr when the application has none.
QWidget *FindForm(const QMetaObject &windowClass);
template <class T> T *FindForm()
{
    return static_cast<T *>(FindForm(T::staticMetaObject));
}

// What a newly created window gets: the font family "Arial" and the keyboard
// order of its controls by their position.
void PrepareNewForm(QWidget *window);

// Creates the window when forced or when the reference is empty, and keeps it in
// the reference; returns the window in the reference.
template <class T, class... Args> T *CreateFormOnce(QPointer<T> &reference, bool force, Args &&...args)
{
    if (force || !reference) {
        reference = new T(std::forward<Args>(args)...);
        PrepareNewForm(reference);
    }
    return reference;
}

template <class T> struct FoundForm
{
    bool created = false;
    T *window = nullptr;
};

// The application's window of this class, or a new one (created = true).
template <class T, class... Args> FoundForm<T> FindOrCreateForm(Args &&...args)
{
    if (T *existing = FindForm<T>())
        return {false, existing};
    QPointer<T> reference;
    return {true, CreateFormOnce(reference, true, std::forward<Args>(args)...)};
}

// Places the window 20 pixels right of the rightmost left edge and 20 pixels below
// the lowest top edge of the other open windows of its class; leaves it where it is
// when that rightmost left edge is 0 (no other such window, or all at the left edge).
void CascadeForm(const QMetaObject &windowClass, QWidget *window);
template <class T> void CascadeForm(T *window)
{
    CascadeForm(T::staticMetaObject, window);
}

// Shows the window and takes it out of the minimised state (a window maximised
// before it was minimised comes back maximised), in front.
void ShowFormRestored(QWidget *window);

// Keyboard order by position: within each container the controls are ordered by
// their place (rows first, then columns, edges rounded down to 5 pixels).
// Returns -1 when a comes before b, 1 when after, 0 when the two cannot be told apart.
int CompareByPosition(const QRect &a, const QRect &b);
void ApplyTabOrderByPosition(QWidget *window);
