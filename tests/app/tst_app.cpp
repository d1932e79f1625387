/*
 * Tests the application layer with real Qt widgets and throwaway SQLite files in temporary
 * folders. It covers the settings and user-file locations, Qt's Russian button texts, and how the
 * connection is chosen from arguments and a hand-written ini file. It also covers the start-up
 * checks run by TMainForm::FormFirstShow, the error hook, window reactivation, the info window and
 * the close query. Each test that calls FormFirstShow installs a ScriptedInteraction through
 * ScopedInteraction. Prompts and messages are then answered from queued lists and recorded instead
 * of shown, and ui.texts() is compared with the expected wording.
 */
#include "app/active_window_tracker.h"
#include "app/error_hook.h"
#include "app/launcher_commands.h"
#include "app/main_form.h"
#include "app/show_info_form.h"
#include "app/startup.h"
#include "app/velmora_application.h"
#include "data/app_settings.h"
#include "data/general_routines.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "richtext/recent_fonts.h"
#include "security/password_hash.h"
#include "widgets/unsaved_work.h"

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QListWidget>
#include <QDialog>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A window holding unsaved work: it refuses to close.
class Editor : public QWidget, public UnsavedWork
{
    Q_OBJECT
public:
    // allow is the answer FormCloseQuery gives; asked counts how often it was consulted, so a test
    // can see that a window after a refusal was skipped.
    bool allow = false;
    int asked = 0;
    // Always reports unsaved work, so every Editor takes part in the close query.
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

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // QFile closes itself when f leaves scope, so the bytes are on disk before the caller
        // reads the file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        // The user's folders of a test run are Qt's test folders, never the real ones.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Start-up names the settings place once: a placement written by a window is
    // read back from the one file in the user's configuration folder.
    void settingsHaveOnePlace()
    {
        // Prepare is called again in qtTextsAreRussian in the same process, where it is expected
        // to return true a second time.
        VelmoraApplication::Prepare();
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velmora/velmora.conf");
        QCOMPARE(AppSettings::FilePath(), expected);
        // Removing the file first makes the exists check below prove that AppSettings wrote it,
        // not that an earlier run left it.
        QFile::remove(expected);
        {
            // The inner scope ends s's life before the file is checked, so the value is expected
            // to be on disk by then.
            AppSettings s;
            // The leading control bytes check that a binary placement survives the round trip
            // unchanged as a byte array.
            s.setValue(QStringLiteral("TfrmMain/geometry"), QByteArray("\x01\x02placement"));
        }
        QVERIFY(QFile::exists(expected));
        QCOMPARE(AppSettings().value(QStringLiteral("TfrmMain/geometry")).toByteArray(), QByteArray("\x01\x02placement"));
        // Qt's own per-user store has the program's names, not "Unknown Organization".
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("velmora"));
        // A default QSettings finds its file from the application's names, so equality shows
        // Prepare made Qt's store and AppSettings one and the same file.
        QCOMPARE(QSettings().fileName(), expected);
        // Cleaned up so later runs start without the file.
        QFile::remove(expected);
    }

    // Files that older installations kept beside the program go to the user's folders.
    void userFilesLiveInTheUsersFolders()
    {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velmora/");
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/velmora/");
        // The file name is only a sample; just the folder prefix under the cache location is
        // checked.
        QVERIFY(TmpFileName(QStringLiteral("grid.xlsx")).startsWith(cache + QStringLiteral("tmp/")));
        QVERIFY(!TmpFileName(QStringLiteral("grid.xlsx")).startsWith(QCoreApplication::applicationDirPath()));
        // The connection file: beside the program when an administrator put one there.
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + ProgramBaseName() + QStringLiteral(".ini");
        // With no file beside the program, the ini path falls back to the user's configuration
        // folder.
        QFile::remove(beside);
        QCOMPARE(IniFileName(), config + ProgramBaseName() + QStringLiteral(".ini"));
        writeFile(beside, "[DB_Info]\r\nServer=sqlite\r\n");
        // Once a file exists beside the program, IniFileName prefers it to the user's one.
        QCOMPARE(IniFileName(), beside);
        // Removed so later tests again see no administrator file beside the program.
        QFile::remove(beside);
    }

    // Qt's own dialogs and buttons speak the interface's language.
    void qtTextsAreRussian()
    {
        const QString catalog = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
        // Without Qt's catalog the texts stay English, so the test is skipped rather than failed.
        if (!QFile::exists(catalog))
            QSKIP("Qt's Russian translations are not installed (Debian package qt6-translations-l10n)");
        QVERIFY(VelmoraApplication::Prepare());
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        // Some translations mark a shortcut with an ampersand; removing it compares only the
        // visible word.
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
        QMessageBox question(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
    }

    // Each row gives the arguments, whether the ini exists, and the expected server, database and
    // login. Zero or one argument reads the ini, or falls back to sqlite and Velmora without it;
    // two give server and database; three add an SQL login; four are treated like two and drop the
    // login.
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
        // Each row gets its own temporary folder, so one row's ini never leaks into another and
        // the user's real ini is never read.
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
        if (withIni)
            writeFile(ini, "[DB_Info]\r\nServer=SRV\\QA\r\nDB=Bugs\r\n");
        const Startup::Choice c = Startup::ResolveConnection(args, ini);
        QCOMPARE(c.settings.server, server);
        QCOMPARE(c.settings.database, database);
        QCOMPARE(c.settings.login, login);
        // sqlLogin follows the login: the three-argument row gives "tester" and true, the
        // four-argument row an empty login and false.
        QCOMPARE(c.sqlLogin, !login.isEmpty());
    }

    // Connection files as administrators write them, byte for byte.
    void iniWrittenByHand_data()
    {
        // Each row holds the raw file bytes and the expected server and database. A missing DB
        // line yields Velmora, and a missing or empty Server yields sqlite, the same defaults as
        // having no ini at all.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::newRow("CR LF, backslash kept") << QByteArray("[DB_Info]\r\nServer=MYHOST\\SQLEXPRESS\r\nDB=Bugs\r\n")
                                              << "MYHOST\\SQLEXPRESS" << "Bugs";
        QTest::newRow("LF only") << QByteArray("[DB_Info]\nServer=MYHOST\\SQLEXPRESS\nDB=Bugs\n")
                                 << "MYHOST\\SQLEXPRESS" << "Bugs";
        // Section and key names match whatever their case, while values keep the case they were
        // written in.
        QTest::newRow("names in lower case") << QByteArray("[db_info]\r\nserver=MYHOST\\SQLEXPRESS\r\ndb=Bugs\r\n")
                                             << "MYHOST\\SQLEXPRESS" << "Bugs";
        QTest::newRow("names in upper case") << QByteArray("[DB_INFO]\r\nSERVER=srv\\qa\r\n")
                                             << "srv\\qa" << "Velmora";
        // A UTF-8 byte-order mark before the section header must not hide the DB_Info header.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[DB_Info]\r\nServer=MYHOST\\SQLEXPRESS\r\n")
                                         << "MYHOST\\SQLEXPRESS" << "Velmora";
        // Blanks and tabs around the equals sign and at the end of a value are dropped.
        QTest::newRow("blanks around =") << QByteArray("[DB_Info]\r\n  Server = MYHOST\\SQLEXPRESS \r\nDB =\tBugs\r\n")
                                         << "MYHOST\\SQLEXPRESS" << "Bugs";
        // Only keys inside DB_Info count: Server in PrintColumns and DB in Other are ignored.
        // Lines starting with ; or # are comments, so ;Server=old does not win.
        QTest::newRow("comments and other sections")
            << QByteArray("; written by the administrator\r\n[PrintColumns]\r\nServer=wrong\r\n# note\r\n"
                          "[DB_Info]\r\n;Server=old\r\nServer=MYHOST\\SQLEXPRESS\r\n[Other]\r\nDB=wrong\r\n")
            << "MYHOST\\SQLEXPRESS" << "Velmora";
        QTest::newRow("empty value: the default") << QByteArray("[DB_Info]\r\nServer=\r\nDB=\r\n") << "sqlite" << "Velmora";
        // The server keeps its instance and the port after the comma as one string, and the
        // database name is read as UTF-8.
        QTest::newRow("port and Cyrillic database")
            << QByteArray("[DB_Info]\r\nServer=host\\INST,1433\r\nDB=\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB8\r\n")
            << "host\\INST,1433" << QStringLiteral("Ошибки");
    }
    void iniWrittenByHand()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
        writeFile(ini, bytes);
        // No arguments, so every value comes from the ini or from the defaults.
        const Startup::Choice c = Startup::ResolveConnection({}, ini);
        QCOMPARE(c.settings.server, server);
        QCOMPARE(c.settings.database, database);
    }

    // The embedded database with a login on the command line: a user with a
    // password set is asked for it; three wrong answers end the start.
    void embeddedLoginPassword_data()
    {
        QTest::addColumn<QString>("stored");      // the password set for the user; empty: none
        QTest::addColumn<QStringList>("answers"); // "<cancel>" cancels the prompt
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("message");
        // prompts counts the answers used up. Three wrong answers end the start even with a right
        // fourth answer queued, and a cancel ends it at once without a message.
        QTest::newRow("no password set: as before") << "" << QStringList() << true << 0 << "";
        // A brace and a blank in the password must be matched exactly as typed.
        QTest::newRow("right at once") << "p}w 1" << QStringList{"p}w 1"} << true << 1 << "";
        QTest::newRow("right at the third") << "secret" << QStringList{"x", "Secret", "secret"} << true << 3 << "";
        QTest::newRow("three wrong") << "secret" << QStringList{"a", "b", "c", "secret"} << false << 3
                                     << "Неверный пароль пользователя tester. Работа программы завершается.";
        QTest::newRow("cancelled") << "secret" << QStringList{"<cancel>"} << false << 1 << "";
        // Empty answers count as wrong attempts like any others.
        QTest::newRow("empty answer") << "secret" << QStringList{"", "", ""} << false << 3
                                      << "Неверный пароль пользователя tester. Работа программы завершается.";
    }
    // Two kinds of file the program did not create: a valid SQLite database of another program,
    // and plain text.
    void foreignFileRefusedAtStart_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("another program's database") << QByteArray("sqlite");
        QTest::newRow("plain text") << QByteArray("text");
    }
    void foreignFileRefusedAtStart()
    {
        QFETCH(QByteArray, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.db"));
        if (kind == "sqlite") {
            // Written by another program: a table of its own, no version row.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table notes(id integer primary key, body text)")));
            QVERIFY(q.exec(QStringLiteral("insert into notes(body) values ('keep me')")));
            // finish and close release the file before the launcher opens it under a connection of
            // its own.
            q.finish();
            db.close();
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database at all\n");
        }
        // Called after db has left its scope, so no handle still refers to the connection when it
        // is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // The bytes are kept to prove the refused start left the file untouched.
        const QByteArray bytes = before.readAll();
        before.close();

        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        DbConnection conn(QStringLiteral("foreign-start"));
        TDM dm(&conn);
        // DM is pointed at this test's dm for the start and cleared again before dm is destroyed.
        DM = &dm;
        TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
        QVERIFY(!launcher.FormFirstShow());
        DM = nullptr;
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        // No -wal file means the refused start left no SQLite write-ahead log beside the file.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        // Some message was shown to the user; its wording is not fixed here.
        QVERIFY(!ui.texts().isEmpty());
    }
    void embeddedLoginPassword()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, answers);
        QFETCH(bool, started);
        QFETCH(int, prompts);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora.sqlite"));
        {
            // This first connection creates the database and the user, and it is destroyed at the
            // end of the block, so the launcher below opens the file afresh.
            DbConnection conn(QStringLiteral("setup"));
            TDM dm(&conn);
            conn.setSettings(ConnectionSettings{QStringLiteral("sqlite"), path, {}});
            Startup::OpenAndPrepare(conn, dm, nullptr);
            dm.FindOrAddUser(QStringLiteral("tester"));
            // Only the value from PasswordHash::make is written to the users row, so the start has
            // to match the answers against it.
            if (!stored.isEmpty())
                dm.RunSQLFmt(QStringLiteral("update users set password = '%s' where login = 'tester'"),
                             PasswordHash::make(stored, 1000));
        }
        ScriptedInteraction ui;
        for (const QString &a : answers)
            ui.promptAnswers << (a == QLatin1String("<cancel>") ? std::nullopt : std::optional<QString>(a));
        ScopedInteraction scope(&ui);
        DbConnection conn(QStringLiteral("Lumdax"));
        TDM dm(&conn);
        DM = &dm;
        TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path, QStringLiteral("tester")});
        QCOMPARE(launcher.FormFirstShow(), started);
        // Each prompt takes one queued answer, so the answers given minus those left is the number
        // of prompts. For example, four queued and one left means three prompts.
        QCOMPARE(int(answers.size() - ui.promptAnswers.size()), prompts);
        QCOMPARE(ui.texts().join(QLatin1Char('\n')), message);
        // The command-line user becomes the current login only when the start succeeded.
        if (started)
            QCOMPARE(dm.CurrentLogin(), QStringLiteral("tester"));
        delete DU;
        DU = nullptr;
        DM = nullptr;
    }

    void errorHook_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reopens");
        // Only the exact connection-error text triggers the reopen; a trailing period already
        // fails the match.
        QTest::newRow("exact text") << "Ошибка подключения" << true;
        QTest::newRow("one character more") << "Ошибка подключения." << false;
        QTest::newRow("other error") << "no such table: bugs" << false;
    }
    void errorHook()
    {
        QFETCH(QString, text);
        QFETCH(bool, reopens);
        int reopened = 0;
        // The reopen callback throws, showing that handle swallows a failed reopen and still
        // returns its text.
        const QString shown = ErrorHook::handle(DbError(text), [&] {
            ++reopened;
            throw DbError(QStringLiteral("still down")); // swallowed
        });
        QCOMPARE(reopened, reopens ? 1 : 0);
        // After a reopen the shown text is the original, then "\n\r", then the reopen note;
        // otherwise it is the original text unchanged.
        QCOMPARE(shown, reopens ? text + QStringLiteral("\n\r") + ErrorHook::reopenNote() : text);
        // SilentAbort yields an empty text, so nothing is shown to the user.
        QCOMPARE(ErrorHook::handle(SilentAbort(), {}), QString());
    }

    void reactivation()
    {
        QWidget a, b;
        ActiveWindowTracker t;
        // b became active only 50 before the deactivation, so that change is taken as caused by
        // it, and a, the window active before, is the one to restore.
        t.activeWindowChanged(&a, 1000);
        t.activeWindowChanged(&b, 5000);
        t.applicationDeactivated(5050); // the change came from the deactivation itself
        QCOMPARE(t.windowToRestore(), &a);
        // Here the deactivation follows the last change by 1000 rather than 50, and no window is
        // to be restored.
        t.activeWindowChanged(&b, 6000);
        t.applicationDeactivated(7000);
        QCOMPARE(t.windowToRestore(), nullptr);
    }

    // The second argument of ShowInfo shows or hides the Cancel button. The cancelled flag
    // survives ShowInfo calls while the window stays visible, and only a ShowInfo after HideInfo
    // clears it.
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

    // A start on a path with no file creates the embedded database, brings it to DBVERSION 44 and
    // logs in the OS user, all without a single message.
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
        // On failure the recorded messages become the failure text.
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

    // Once the users table is emptied, the next start is refused with a message naming the OS
    // login, and DBVERSION stays as it was.
    void noUserRowAndNoDbo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora.sqlite"));
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        {
            DbConnection conn(QStringLiteral("Lumdax"));
            TDM dm(&conn);
            // This first launcher creates the database, after which every user row and its group
            // links are deleted.
            TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
            QVERIFY(launcher.FormFirstShow());
            dm.RunSQL(QStringLiteral("delete from user_group_rel"));
            dm.RunSQL(QStringLiteral("delete from users"));
            delete DU;
        }
        // A second launcher on the same file, with fresh connection and dm objects, meets the
        // missing user row.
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
        // 8192 bytes of 'x' carry no SQLite header, so the file is not a database.
        f.write(QByteArray(8192, 'x'));
        f.close();
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        DbConnection conn(QStringLiteral("Lumdax"));
        TDM dm(&conn);
        TMainForm launcher(&conn, &dm, {QStringLiteral("sqlite"), path});
        QVERIFY(!launcher.FormFirstShow());
        // Exactly one message, titled with the program's title, and the file keeps its size rather
        // than being replaced.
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
        // The launcher sees application-wide events only once it is installed as the application's
        // event filter.
        qApp->installEventFilter(&launcher);
        launcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&launcher));
        int opened = 0;
        // keyClick below does not return until the window list closes, so this zero-delay timer
        // runs inside the list's modal loop. There it counts the dialog, checks for its list
        // widget and rejects it.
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
        // Queued before modal.exec, this timer presses F11 inside the modal loop and then closes
        // the dialog, so the refusal warning gets recorded.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(modal.windowHandle(), Qt::Key_F11);
            modal.reject();
        });
        modal.exec();
        QCOMPARE(ui.texts().value(0), QStringLiteral("Открыта модальная форма - список окон выводить нет смысла."));
        // Only the warning appears; no second window list was opened.
        QCOMPARE(ui.messages.size(), 1);
    }

    // Editors are asked in the order they were shown, and the first refusal stops the query. first
    // refuses, so second, though willing, is never asked, and close() fails with the launcher
    // still visible. Once first allows, second is asked as well.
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
