/*
 * Tests the launcher's button keys, its close behaviour with editor windows, and the window list's
 * restore, all against one TMainForm. That launcher is started once in initTestCase on a fresh
 * embedded database in a temporary folder and shared by every test. init clears the recorded
 * messages and queued button answers and shows the launcher again, since a successful close in one
 * row hides it. btnBug is registered as a counter, so pressing it only increments m_opened.
 */
#include "app/form_list.h"
#include "app/launcher_commands.h"
#include "app/main_form.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "widgets/unsaved_work.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// An editor as the coming windows declare it: it holds unsaved work or not.
class Editor : public QWidget, public UnsavedWork
{
    Q_OBJECT
public:
    bool dirty = false;
    bool refuseOwnClose = false; // rules of its own, checked when it closes
    bool HasUnsavedWork() const override { return dirty; }
    // The question is built from the window title, so a test can tell from its text which window
    // was asked.
    QString UnsavedWorkQuestion() const override { return windowTitle() + QStringLiteral(": изменения пропадут?"); }

protected:
    // Ignoring the event keeps this window open whatever the user answered.
    void closeEvent(QCloseEvent *event) override
    {
        if (refuseOwnClose)
            event->ignore();
    }
};

class TestLauncher : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScriptedInteraction m_ui;
    std::unique_ptr<ScopedInteraction> m_scope;
    std::unique_ptr<DbConnection> m_conn;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TMainForm> m_launcher;
    // Counts calls of the btnBug command.
    int m_opened = 0;

private slots:
    // One launcher started on a fresh embedded database, as the program runs it.
    void initTestCase()
    {
        // Otherwise a successful close of the launcher could end the application's event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        m_scope = std::make_unique<ScopedInteraction>(&m_ui);
        m_conn = std::make_unique<DbConnection>(QStringLiteral("Lumdax"));
        m_dm = std::make_unique<TDM>(m_conn.get());
        DM = m_dm.get();
        // Registered before the launcher is built, so btnBug runs this counter instead of opening
        // a window.
        LauncherCommands::Register(QStringLiteral("btnBug"), [this](QWidget *) { ++m_opened; });
        m_launcher = std::make_unique<TMainForm>(
            m_conn.get(), m_dm.get(), QStringList{QStringLiteral("sqlite"), m_dir.filePath(QStringLiteral("v.sqlite"))});
        QVERIFY2(m_launcher->FormFirstShow(), qPrintable(m_ui.texts().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase()
    {
        // The launcher is destroyed here, before the remaining members, and the global hooks are
        // cleared after it.
        m_launcher.reset();
        delete DU;
        DU = nullptr;
        DM = nullptr;
        LauncherCommands::Clear();
    }
    void init()
    {
        m_ui.messages.clear();
        m_ui.buttonAnswers.clear();
        m_launcher->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_launcher.get()));
    }

    // Enter on the focused button opens its window, as Space and a click do.
    void keysOpenTheWindow_data()
    {
        QTest::addColumn<int>("key"); // 0: a mouse click
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("click") << 0;
    }
    void keysOpenTheWindow()
    {
        QFETCH(int, key);
        auto *button = m_launcher->findChild<QPushButton *>(QStringLiteral("btnBug"));
        QVERIFY(button->isEnabled());
        m_launcher->activateWindow();
        // Focus and key events need the launcher to be the active window.
        QVERIFY(QTest::qWaitForWindowActive(m_launcher.get()));
        button->setFocus();
        QCOMPARE(QApplication::focusWidget(), button);
        m_opened = 0;
        // Key_Enter comes from the keypad, so it is sent with KeypadModifier.
        if (key)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        else
            QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_opened, 1);
    }

    // Closing the program asks every window that may hold unsaved work, in the order
    // the windows appeared; a refusal keeps everything open.
    void closeAsksTheEditors_data()
    {
        QTest::addColumn<bool>("firstDirty");
        QTest::addColumn<bool>("secondDirty");
        QTest::addColumn<bool>("secondRefusesItsClose");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("asked");
        const QString first = QStringLiteral("Тест 1: изменения пропадут?");
        const QString second = QStringLiteral("Шаг 2: изменения пропадут?");
        const int yes = UserInteraction::Yes;
        const int no = UserInteraction::No;
        // answers are the buttons given to the questions, in order, and asked lists the expected
        // questions, first's before second's. In the last row nothing is unsaved, but second
        // ignores its own close, so the program stays open.
        QTest::newRow("nothing unsaved") << false << false << false << QList<int>{} << true << QStringList{};
        QTest::newRow("the first refuses: the second is not asked")
            << true << true << false << QList<int>{no} << false << QStringList{first};
        QTest::newRow("the first agrees, the second refuses")
            << true << true << false << QList<int>{yes, no} << false << QStringList{first, second};
        QTest::newRow("only the second holds work, and lets it go")
            << false << true << false << QList<int>{yes} << true << QStringList{second};
        QTest::newRow("both let it go: asked once each")
            << true << true << false << QList<int>{yes, yes} << true << QStringList{first, second};
        QTest::newRow("a window still refusing its own close") << false << false << true << QList<int>{} << false
                                                                << QStringList{};
    }
    void closeAsksTheEditors()
    {
        QFETCH(bool, firstDirty);
        QFETCH(bool, secondDirty);
        QFETCH(bool, secondRefusesItsClose);
        QFETCH(QList<int>, answers);
        QFETCH(bool, closes);
        QFETCH(QStringList, asked);
        Editor first, second;
        QWidget plain; // holds nothing: never asked, closed with the rest
        first.setWindowTitle(QStringLiteral("Тест 1"));
        second.setWindowTitle(QStringLiteral("Шаг 2"));
        plain.setWindowTitle(QStringLiteral("Список"));
        first.dirty = firstDirty;
        second.dirty = secondDirty;
        second.refuseOwnClose = secondRefusesItsClose;
        first.show();
        plain.show();
        second.show();
        // A window asked while minimised is brought back so the user sees it.
        first.showMinimized();
        for (int a : answers)
            m_ui.buttonAnswers << UserInteraction::Button(a);

        QCOMPARE(m_launcher->close(), closes);
        QCOMPARE(m_ui.texts(), asked);
        // Every question carries the program's title and the question icon.
        for (const auto &m : std::as_const(m_ui.messages)) {
            QCOMPARE(m.title, TDM::AppTitle());
            QCOMPARE(m.icon, UserInteraction::Question);
        }
        QCOMPARE(m_launcher->isVisible(), !closes);
        if (firstDirty)
            QVERIFY(!first.isMinimized());
        if (closes) {
            QVERIFY(!first.isVisible());
            QVERIFY(!second.isVisible());
            QVERIFY(!plain.isVisible());
        } else if (!secondRefusesItsClose) {
            QVERIFY(first.isVisible());
            QVERIFY(second.isVisible());
            QVERIFY(plain.isVisible());
        } else {
            QVERIFY(second.isVisible());
        }
        second.refuseOwnClose = false;
    }

    // A window shown before the launcher took note of the windows still takes part.
    void closeAsksWindowsTheLauncherDidNotSee()
    {
        Editor early;
        early.setWindowTitle(QStringLiteral("Тест 3"));
        early.dirty = true;
        qApp->removeEventFilter(m_launcher.get()); // the launcher does not see it appear
        early.show();
        qApp->installEventFilter(m_launcher.get());
        // The No answer makes the close fail, which proves early was asked although the launcher
        // never saw it appear.
        m_ui.buttonAnswers << UserInteraction::No;
        QVERIFY(!m_launcher->close());
        QCOMPARE(m_ui.texts(), QStringList{QStringLiteral("Тест 3: изменения пропадут?")});
        QVERIFY(early.isVisible());
    }

    // The window list brings a minimised window back as it was before: maximised.
    void windowListRestoresMaximised()
    {
        QWidget w;
        w.setWindowTitle(QStringLiteral("Ошибки"));
        w.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Minimised and maximised flags together mirror a maximised window that was then
        // minimised.
        w.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
        // The list holds only w and has no parent, so row 0 is w.
        TsysFormListf list({&w}, nullptr);
        list.activateRow(0);
        QVERIFY(!w.isMinimized());
        QVERIFY(w.isMaximized());
    }
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
