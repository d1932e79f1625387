#pragma once

#include <QList>
#include <QString>

class QWidget;

// A window that can hold unsaved work says so by implementing this beside its
// widget base (class TfrmX : public QWidget, public UnsavedWork). Nothing else is
// needed: closing the window asks FormCloseQuery first (a refusal keeps it open),
// and the launcher asks it before the program closes. (QDialog::reject, which Esc
// calls, hides a dialog without closing it: a dialog holding work calls close().)
class UnsavedWork
{
public:
    UnsavedWork();
    virtual ~UnsavedWork() = default;

    // Whether closing now would lose changes.
    virtual bool HasUnsavedWork() const = 0;
    // The Yes/No question asked before such changes are lost.
    virtual QString UnsavedWorkQuestion() const;
    // May the window close? Without unsaved work: yes. Otherwise the window is
    // brought up and the question asked through the interaction seam; "No" keeps it.
    // A window with rules of its own overrides this.
    virtual bool FormCloseQuery();

    // The window's declaration, or nullptr when it holds nothing to lose.
    static UnsavedWork *of(QWidget *window);
    // Asks the declared windows among these, in this order; false at the first
    // refusal (the windows after it are not asked).
    static bool QueryClose(const QList<QWidget *> &windows);
    // Closes windows that have just agreed to close, without asking them again.
    // False when one of them still stayed open.
    static bool CloseAgreed(const QList<QWidget *> &windows);
};
