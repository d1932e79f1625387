#include "app/active_window_tracker.h"
#include "app/error_hook.h"
#include "app/launcher_commands.h"
#include "app/main_form.h"
#include "app/show_info_form.h"
#include "app/startup.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "richtext/recent_fonts.h"
#include "widgets/unsaved_work.h"

#include <QPushButton>
#include <QTimer>
#include <QListWidget>
#include <QDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// A window holding unsaved work: it refuses to close.
class Editor : public QWidget, public UnsavedWork
{
    Q_OBJECT
public:
    bool allow = false;
    int asked = 0;
    bool HasUnsavedWork() const override { return true; }
    bool FormCloseQuery() override
    {
        ++asked;
        return allow;
    }
};

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void resolveConnection_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withIni");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("login");
        QTest::newRow("no arguments, no ini: defaults") << QStringList() << false << "sqlite" << "Velmora" << "";
        QTest::newRow("no arguments: the ini") << QStringList() << true << "SRV\\QA" << "Bugs" << "";
        QTest::newRow("one argument: the ini") << QStringList{"x"} << true << "SRV\\QA" << "Bugs" << "";
        QTest::newRow("two: no ini") << QStringList{"S", "D"} << true << "S" << "D" << "";
        QTest::newRow("three: sql login") << QStringList{"S", "D", "tester"} << true << "S" << "D" << "tester";
        QTest::newRow("four: like two") << QStringList{"S", "D", "tester", "x"} << true << "S" << "D" << "";
    }
    void resolveConnection()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withIni);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, login);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
        if (withIni) {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("DB_Info/Server"), QStringLiteral("SRV\\QA"));
            s.setValue(QStringLiteral("DB_Info/DB"), QStringLiteral("Bugs"));
        }
        const Startup::Choice c = Startup::ResolveConnection(args, ini);
        QCOMPARE(c.settings.server, server);
        QCOMPARE(c.settings.database, database);
        QCOMPARE(c.settings.login, login);
        QCOMPARE(c.sqlLogin, !login.isEmpty());
    }

    void errorHook_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reopens");
        QTest::newRow("exact text") << "Ошибка подключения" << true;
        QTest::newRow("one character more") << "Ошибка подключения." << false;
        QTest::newRow("other error") << "no such table: bugs" << false;
    }
    void errorHook()
    {
        QFETCH(QString, text);
        QFETCH(bool, reopens);
        int reopened = 0;
        const QString shown = ErrorHook::handle(DbError(text), [&] {
            ++reopened;
            throw DbError(QStringLiteral("still down")); // swallowed
        });
        QCOMPARE(reopened, reopens ? 1 : 0);
        QCOMPARE(shown, reopens ? text + QStringLiteral("\n\r") + ErrorHook::reopenNote() : text);
        QCOMPARE(ErrorHook::handle(SilentAbort(), {}), QString());
    }

    void reactivation()
    {
        QWidget a, b;
        ActiveWindowTracker t;
        t.activeWindowChanged(&a, 1000);
        t.activeWindowChanged(&b, 5000);
        t.applicationDeactivated(5050); // the change came from the deactivation itself
        QCOMPARE(t.windowToRestore(), &a);
        t.activeWindowChanged(&b, 6000);
        t.applicationDeactivated(7000);
        QCOMPARE(t.windowToRestore(), nullptr);
    }

    void infoWindow()
    {
        TShowInfoF info;
        info.ShowInfo(QStringLiteral("Идет обновление до версии 5"), true);
        QVERIFY(info.isVisible());
        auto *cancel = info.findChild<QPushButton *>(QStringLiteral("btnCancel"));
        QVERIFY(cancel && !cancel->isHidden());
        cancel->click();
        QVERIFY(info.InfoCancelled());
        info.ShowInfo(QStringLiteral("next"), false); // still visible: the flag stays
        QVERIFY(info.InfoCancelled());
        QVERIFY(cancel->isHidden());
        info.HideInfo();
        info.ShowInfo(QStringLiteral("again"), false);
        QVERIFY(!info.InfoCancelled());
    }

    void firstStartCreatesTheEmbeddedDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora.sqlite"));
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        DbConnection conn(QStringLiteral("Lumdax"));
        TDM dm(&conn);
        DM = &dm;
        TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
        QVERIFY2(launcher.FormFirstShow(), qPrintable(ui.texts().join(QLatin1Char('\n'))));
        QCOMPARE(launcher.windowTitle(), QStringLiteral("Менеджер тестов [sqlite:%1]").arg(path));
        QCOMPARE(dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION")), QStringLiteral("44"));
        QCOMPARE(dm.CurrentUserName(), DbConnection::osLogin());
        QVERIFY(dm.imgStepStates.size() >= 6);
        QVERIFY(ui.messages.isEmpty());
        // Buttons without a window stay disabled and say why.
        auto *bug = launcher.findChild<QPushButton *>(QStringLiteral("btnBug"));
        QVERIFY(!bug->isEnabled());
        QVERIFY(!bug->toolTip().isEmpty());

        // The fonts list is saved on close and read at the next start.
        RecentFonts::instance().load(QStringLiteral("Arial,Courier New"));
        launcher.close();
        QCOMPARE(dm.ReadUserSetting(QStringLiteral("MRU_FONTS")), QStringLiteral("Arial,Courier New"));
        delete DU;
        DM = nullptr;
    }

    void noUserRowAndNoDbo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora.sqlite"));
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        {
            DbConnection conn(QStringLiteral("Lumdax"));
            TDM dm(&conn);
            TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
            QVERIFY(launcher.FormFirstShow());
            dm.RunSQL(QStringLiteral("delete from user_group_rel"));
            dm.RunSQL(QStringLiteral("delete from users"));
            delete DU;
        }
        DbConnection conn(QStringLiteral("Lumdax"));
        TDM dm(&conn);
        DM = &dm;
        TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
        QVERIFY(!launcher.FormFirstShow());
        QCOMPARE(ui.texts().value(0), QStringLiteral("Не прописан пользователь \"%1\" в таблице users").arg(DbConnection::osLogin()));
        QCOMPARE(dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION")), QStringLiteral("44"));
        DM = nullptr;
    }

    void corruptDatabaseIsReportedNotReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora.sqlite"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
        f.close();
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        DbConnection conn(QStringLiteral("Lumdax"));
        TDM dm(&conn);
        TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
        QVERIFY(!launcher.FormFirstShow());
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(ui.messages[0].title, QStringLiteral("Менеджер тестов"));
        QVERIFY(ui.messages[0].text.startsWith(QStringLiteral("Файл не является базой данных SQLite")));
        QCOMPARE(QFileInfo(path).size(), 8192);
    }

    void f11OpensTheWindowListOnce()
    {
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        DbConnection conn(QStringLiteral("f11"));
        TDM dm(&conn);
        TMainForm launcher(&conn, &dm, {});
        qApp->installEventFilter(&launcher);
        launcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&launcher));
        int opened = 0;
        QTimer::singleShot(0, [&] {
            if (auto *list = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                ++opened;
                QVERIFY(list->findChild<QListWidget *>(QStringLiteral("lbxForms")));
                list->reject();
            }
        });
        QTest::keyClick(launcher.windowHandle(), Qt::Key_F11);
        QCOMPARE(opened, 1);
        QVERIFY2(ui.messages.isEmpty(), qPrintable(ui.texts().join(QLatin1Char('\n'))));

        // With a modal window open the list is refused with a warning.
        QDialog modal(&launcher);
        QTimer::singleShot(0, [&] {
            QTest::keyClick(modal.windowHandle(), Qt::Key_F11);
            modal.reject();
        });
        modal.exec();
        QCOMPARE(ui.texts().value(0), QStringLiteral("Открыта модальная форма - список окон выводить нет смысла."));
        QCOMPARE(ui.messages.size(), 1);
    }

    void closeQueryStopsAtTheFirstRefusal()
    {
        DbConnection conn(QStringLiteral("closeq"));
        TDM dm(&conn);
        TMainForm launcher(&conn, &dm, {});
        qApp->installEventFilter(&launcher);
        launcher.show();
        Editor first, second;
        first.setWindowTitle(QStringLiteral("first"));
        second.setWindowTitle(QStringLiteral("second"));
        first.show();
        second.show();
        second.allow = true;
        QVERIFY(!launcher.FormCloseQuery());
        QCOMPARE(first.asked, 1);
        QCOMPARE(second.asked, 0); // not asked after the first refusal
        QVERIFY(!launcher.close());
        QVERIFY(launcher.isVisible());
        first.allow = true;
        QVERIFY(launcher.FormCloseQuery());
        QCOMPARE(second.asked, 1);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
