#pragma once

#include "app/active_window_tracker.h"
#include "app/startup.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui {
class TMainForm;
}
class DbConnection;
class TDM;
class WindowMessageSink;

// The launcher: opens the database when first shown and offers the six
// commands; it also owns the application-wide window behaviours.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    TMainForm(DbConnection *connection, TDM *dm, const QStringList &args, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The start-up that runs when the launcher is first shown. Returns false after
    // showing the error (the application then ends).
    bool FormFirstShow();
    bool started() const { return m_started; }
    const Startup::Choice &choice() const { return m_choice; }

    // F11: the list of windows (refused while a modal window is open).
    void ShowWindowList();
    // Asks every other visible window that holds unsaved work whether it may close,
    // in the order the windows appeared; false at the first refusal.
    bool FormCloseQuery();

    ActiveWindowTracker &tracker() { return m_tracker; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCommands();
    void installHooks();
    void noteWindow(QWidget *w);
    // The other visible windows, in the order they appeared.
    QList<QWidget *> otherWindows() const;

    std::unique_ptr<Ui::TMainForm> ui;
    DbConnection *m_connection;
    TDM *m_dm;
    QStringList m_args;
    Startup::Choice m_choice;
    bool m_firstShowDone = false;
    bool m_started = false;
    bool m_starting = false;
    ActiveWindowTracker m_tracker;
    QList<QPointer<QWidget>> m_windowOrder;
    std::unique_ptr<WindowMessageSink> m_messages;
};
