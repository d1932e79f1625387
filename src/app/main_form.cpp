/*
 * Runs the launcher. On first show, a deferred start-up resolves the settings, opens and upgrades
 * the database, builds the pool and runs the start-up hooks; only then are registered buttons
 * enabled. An application-wide event filter records windows in the order they appear and opens the
 * window list on F11, and focus and activation signals decide which window comes back. Closing
 * asks the other windows in that order before anything closes.
 */
#include "app/main_form.h"

#include "ui_main_form.h"

#include "app/form_list.h"
#include "app/launcher_commands.h"
#include "app/show_info_form.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "richtext/recent_fonts.h"
#include "widgets/unsaved_work.h"
#include "widgets/window_message_sink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

TMainForm::TMainForm(DbConnection *connection, TDM *dm, const QStringList &args, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMainForm>()), m_connection(connection), m_dm(dm), m_args(args)
{
    ui->setupUi(this);
    setWindowTitle(TDM::AppTitle());
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        // Enter on a focused button opens its window as Space and a click do.
        b->setAutoDefault(true);
        // The opener is looked up at click time, so one registered after construction still works.
        connect(b, &QPushButton::clicked, this, [this, b] {
            if (const auto open = LauncherCommands::Find(b->objectName()))
                open(this);
        });
    }
    // m_started is still false here, so every button starts disabled until start-up succeeds;
    // unregistered buttons get the not-yet-available tooltip.
    updateCommands();
}

TMainForm::~TMainForm()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (DU) {
        // The sink set in FormFirstShow is owned by m_messages and dies with this form, so DU must
        // stop using it first.
        DU->setMessageSink(nullptr);
    }
}

void TMainForm::updateCommands()
{
    for (QPushButton *b : findChildren<QPushButton *>()) {
        const bool available = m_started && LauncherCommands::Find(b->objectName()) != nullptr;
        b->setEnabled(available);
        if (!LauncherCommands::Find(b->objectName()))
            b->setToolTip(QStringLiteral("Это окно ещё не входит в данную версию программы"));
        else
            b->setToolTip(QString());
    }
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    // Let the launcher paint before the database work starts.
    QTimer::singleShot(0, this, [this] {
        // A failed start-up has already shown its error, so the application just exits with code
        // 1.
        if (!FormFirstShow())
            QApplication::exit(1);
    });
}

bool TMainForm::FormFirstShow()
{
    // The upgrade lets window messages through, so the first-show timer may fire
    // while a start-up called directly is still running: start only once.
    if (m_starting || m_started)
        return m_started;
    // m_starting is never cleared: after a failure later calls return false, after success true.
    m_starting = true;
    // Also marks the first show as handled, so a direct call made before the form is shown keeps
    // showEvent from starting a second time.
    m_firstShowDone = true;
    installHooks();
    try {
        m_choice = Startup::ResolveConnection(m_args, IniFileName());
        m_connection->close();
        m_connection->setSettings(m_choice.settings);
        setWindowTitle(windowTitle() + QStringLiteral(" [") + m_choice.settings.server + QLatin1Char(':')
                       + m_choice.settings.database + QLatin1Char(']'));
        // Only three arguments select an SQL login; the connection is then set to prompt, and the
        // data module records the login name.
        if (m_choice.sqlLogin) {
            m_connection->setLoginPrompt(true);
            m_dm->SetSqlLogin(m_choice.settings.login);
        }
        // Opens the database, installs an empty embedded one, upgrades the schema with the
        // information window reporting progress and checks the embedded password; cancelling the
        // password throws SilentAbort.
        Startup::OpenAndPrepare(*m_connection, *m_dm, InfoWindow());
        RecentFonts::instance().load(m_dm->ReadUserSetting(QStringLiteral("MRU_FONTS")));
        if (!DU) {
            DU = new TDU();
        }
        DU->setConnection(m_connection);
        DU->BuildPool();
        m_messages = std::make_unique<WindowMessageSink>();
        DU->setMessageSink(m_messages.get());
        // Hooks run last, with the connection open and the pool built; a hook that throws fails
        // the whole start-up.
        LauncherCommands::RunStartup();
    } catch (const SilentAbort &) {
        return false;
    } catch (const std::exception &e) {
        HideInfo();
        const auto *v = dynamic_cast<const VelmoraError *>(&e);
        TDU::Warn(v ? v->message() : QString::fromLocal8Bit(e.what()));
        return false;
    }
    m_started = true;
    updateCommands();
    return true;
}

void TMainForm::installHooks()
{
    qApp->installEventFilter(this);
    // Records the window of the newly focused widget; the window that is already remembered is
    // skipped, so refocusing it does not overwrite m_previous with the same window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        QWidget *w = now ? now->window() : nullptr;
        if (w && w != m_tracker.windowToRestore())
            m_tracker.activeWindowChanged(w, nowMs());
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            if (QWidget *w = m_tracker.windowToRestore()) {
                w->raise();
                w->activateWindow();
            }
        } else {
            m_tracker.applicationDeactivated(nowMs());
        }
    });
}

void TMainForm::noteWindow(QWidget *w)
{
    for (const auto &p : m_windowOrder)
        if (p == w)
            return;
    m_windowOrder << w;
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            noteWindow(w);
    } else if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        // Each key press reaches its top-level window once; the widgets see it after.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat is ignored so that holding F11 opens one list; the event is consumed so that
        // no widget also handles it.
        if (key->key() == Qt::Key_F11 && !key->isAutoRepeat()) {
            ShowWindowList();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::ShowWindowList()
{
    if (QApplication::activeModalWidget()) {
        TDU::Warn(QStringLiteral("Открыта модальная форма - список окон выводить нет смысла."));
        return;
    }
    QList<QWidget *> windows;
    // Windows seen by the filter come first in appearance order, skipping destroyed and hidden
    // ones; any other visible top-level widget, such as one shown before the hooks, follows.
    for (const auto &p : m_windowOrder)
        if (p && p->isVisible() && p->isWindow())
            windows << p;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !windows.contains(w))
            windows << w;
    TsysFormListf list(windows, QApplication::activeWindow(), this);
    list.exec();
}

QList<QWidget *> TMainForm::otherWindows() const
{
    QList<QWidget *> windows;
    for (const auto &p : m_windowOrder)
        if (p && p != this && p->isVisible() && p->isWindow())
            windows << p;
    // Windows that appeared before the launcher's hooks still take part, after the others.
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *w : all)
        if (w != this && w->isVisible() && !windows.contains(w))
            windows << w;
    return windows;
}

bool TMainForm::FormCloseQuery()
{
    return UnsavedWork::QueryClose(otherWindows());
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Refused until every window agreed: a question that fails with an error must not
    // let the program close.
    event->ignore();
    if (!FormCloseQuery())
        return;
    // Every window agreed; one that still refuses its own close keeps the program open.
    if (!UnsavedWork::CloseAgreed(otherWindows()))
        return;
    // The font list is written only when start-up succeeded, since otherwise the database may not
    // be open.
    if (m_started) {
        try {
            m_dm->WriteUserSetting(QStringLiteral("MRU_FONTS"), RecentFonts::instance().save());
        } catch (const std::exception &) {
            // Closing must not be stopped by a lost font list.
        }
    }
    event->accept();
    // Every recorded window still alive, visible or not, except the launcher, is closed; the
    // result is ignored because closing is already decided.
    QList<QWidget *> hidden;
    for (const auto &p : m_windowOrder)
        if (p && p != this)
            hidden << p;
    UnsavedWork::CloseAgreed(hidden);
    HideInfo();
}
