// The exchange window and what it runs: one logged run, the timer and its three
// intervals, never two runs at once, stopping a run, the password prompt, the
// time-stamped log and its file.

#include "exchange_fixture.h"
#include "fake_http_server.h"
#include "memory_secret_store.h"

#include "bugs/bug_list_window.h"
#include "data/app_settings.h"
#include "data/clock.h"
#include "exchange/exchange_window.h"
#include "exchange/html_wrapper.h"
#include "exchange/jira_exchange_runner.h"
#include "exchange/jira_password.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct RunnerFixture : ExchangeFixture
{
    MemorySecretStore keyring{false};
    std::shared_ptr<FakeJira> service = std::make_shared<FakeJira>();
    JiraExchangeRunner runner{db.dm()};
    QStringList lines;

    RunnerFixture()
    {
        JiraPassword::Set(QStringLiteral("secret"));
        runner.setLogFile(QString());
        runner.setServiceFactory([this](const JiraSettings &) { return service; });
        QObject::connect(&runner, &JiraExchangeRunner::lineLogged, [this](const QString &l) { lines << l; });
    }
    ~RunnerFixture() { JiraPassword::Forget(); }

    // The texts of the log lines, without their time stamps.
    QStringList texts() const
    {
        QStringList t;
        for (const QString &l : lines)
            t << l.section(QLatin1Char(' '), 2);
        return t;
    }
};

} // namespace

class TestExchangeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void oneRun_data();
    void oneRun();
    void timerIntervals();
    void autoStartWaitsForTheTimer();
    void runsNeverOverlap();
    void stopEndsTheRunBeforeItsNextCall();
    void logLineIsTimeStamped();
    void logFileIsRotated();
    void passwordIsAskedOnceAndForgottenWhenRefused();
    void windowButtonsAndLog();
    void bugListOpensTheWindow();
    void settingsWrittenByHand();
    void largeFileGoesThroughTheBrowserPage();
    void browserDriverFromSettings();
};

void TestExchangeWindow::oneRun_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("interval");
    QTest::newRow("good run") << "" << "Конец экспорта " << JiraExchangeRunner::IntervalAfterSuccess;
    QTest::newRow("failed run") << "getProjects" << "getProjects: сбой сервера" << JiraExchangeRunner::IntervalAfterFailure;
}

void TestExchangeWindow::oneRun()
{
    QFETCH(QString, failing);
    QFETCH(QString, last);
    QFETCH(int, interval);
    RunnerFixture x;
    if (!failing.isEmpty())
        x.service->failOn(failing);

    x.runner.RunOnce();

    QCOMPARE(x.texts().first(), QStringLiteral("Начало экспорта "));
    QCOMPARE(x.texts().last(), last);
    QCOMPARE(x.service->count(QStringLiteral("login")), 1);
    QVERIFY(!x.runner.timer().isActive());
    QVERIFY(!x.runner.buttonsRunning());
    QCOMPARE(x.runner.timer().interval(), interval);
}

void TestExchangeWindow::timerIntervals()
{
    RunnerFixture x;
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::FirstInterval);

    x.runner.Start();
    QVERIFY(x.runner.buttonsRunning());
    QVERIFY(x.runner.timer().isActive());
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::IntervalAfterSuccess);

    // The timer fires: a failed run brings the next one closer.
    x.service->failOn(QStringLiteral("getStatuses"), 2);
    x.runner.TimerTick();
    QVERIFY(x.runner.timer().isActive());
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::IntervalAfterFailure);
    QCOMPARE(x.texts().last(), QStringLiteral("getStatuses: сбой сервера"));

    x.runner.TimerTick();
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::IntervalAfterSuccess);
    QCOMPARE(x.service->count(QStringLiteral("login")), 3);

    x.runner.Stop();
    QVERIFY(!x.runner.timer().isActive());
    QVERIFY(!x.runner.buttonsRunning());

    // "Один раз" while nothing repeats: one run, and the timer stays off.
    x.runner.RunOnce();
    QVERIFY(!x.runner.timer().isActive());
    QCOMPARE(x.service->count(QStringLiteral("login")), 4);
}

void TestExchangeWindow::autoStartWaitsForTheTimer()
{
    RunnerFixture x;
    x.runner.Show(true);
    QVERIFY(x.runner.buttonsRunning());
    QVERIFY(x.runner.timer().isActive());
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::FirstInterval);
    QVERIFY(x.lines.isEmpty());

    // The real timer, shortened: it runs the exchange by itself.
    x.runner.timer().setInterval(10);
    QTRY_COMPARE(x.service->count(QStringLiteral("logout")), 1);
    QCOMPARE(x.texts(), (QStringList{QStringLiteral("Начало экспорта "), QStringLiteral("Считываем изменения из JIRA"),
                                     QStringLiteral("Начинаем выгрузку новых событий"), QStringLiteral("Выгрузка приложений"),
                                     QStringLiteral("Выгрузка копий экранов"), QStringLiteral("Конец экспорта ")}));
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::IntervalAfterSuccess);
    x.runner.Stop();
}

void TestExchangeWindow::runsNeverOverlap()
{
    RunnerFixture x;
    x.runner.Start();
    bool timerOnDuringRun = true;
    x.service->onCall = [&](const QString &call) {
        if (call != QLatin1String("getStatuses"))
            return;
        timerOnDuringRun = x.runner.timer().isActive();
        x.runner.TimerTick();
        x.runner.RunJiraExchangeLogged();
    };
    x.runner.TimerTick();
    QVERIFY(!timerOnDuringRun);
    QCOMPARE(x.service->count(QStringLiteral("login")), 2);
    QCOMPARE(x.texts().count(QStringLiteral("Начало экспорта ")), 2);
    QVERIFY(x.runner.timer().isActive());
    x.runner.Stop();
}

void TestExchangeWindow::stopEndsTheRunBeforeItsNextCall()
{
    RunnerFixture x;
    x.bugs.addBug(x.bugs.windows, QStringLiteral("Ждёт выгрузки"), QStringLiteral("Передан"));
    x.service->onCall = [&](const QString &call) {
        if (call == QLatin1String("getSavedFilters"))
            x.runner.Stop();
    };
    x.runner.Start();
    QCOMPARE(x.texts().last(), QStringLiteral("Обмен прерван пользователем"));
    QCOMPARE(x.service->count(QStringLiteral("getIssuesFromFilter")), 1);
    QCOMPARE(x.service->count(QStringLiteral("createIssue")), 0);
    QCOMPARE(x.service->calls.last(), QStringLiteral("logout"));
    QVERIFY(!x.runner.timer().isActive());
    QVERIFY(!x.runner.buttonsRunning());
}

void TestExchangeWindow::logLineIsTimeStamped()
{
    RunnerFixture x;
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    x.runner.LogExchange(QStringLiteral("Проверка"));
    QCOMPARE(x.lines, QStringList{QStringLiteral("05.03.2026 14:07:09 Проверка")});
}

void TestExchangeWindow::logFileIsRotated()
{
    QTemporaryDir dir;
    RunnerFixture x;
    const QString file = dir.filePath(QStringLiteral("logs/exchange.log"));
    x.runner.setLogFile(file);
    const QString text(1000, QLatin1Char('ж'));
    for (int i = 0; i < 600; ++i)
        x.runner.LogExchange(text);
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".1")));
    QVERIFY(QFileInfo(file + QStringLiteral(".1")).size() > JiraExchangeRunner::LogFileLimit);
    QVERIFY(QFileInfo(file).size() <= JiraExchangeRunner::LogFileLimit);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readLine()).trimmed().endsWith(text));
}

void TestExchangeWindow::passwordIsAskedOnceAndForgottenWhenRefused()
{
    RunnerFixture x;
    JiraPassword::Forget();
    x.db.ui.promptAnswers = {QStringLiteral("typed-1")};
    x.runner.RunOnce();
    QCOMPARE(x.service->loggedPassword, QStringLiteral("typed-1"));
    x.runner.RunOnce(); // kept for the session: no second question
    QCOMPARE(x.service->count(QStringLiteral("login")), 2);
    QVERIFY(!x.texts().join(QLatin1Char('\n')).contains(QStringLiteral("typed-1")));

    // JIRA refuses it: it is forgotten and asked again next time.
    x.service->failOn(QStringLiteral("login"), 3, QStringLiteral("Invalid username or password"));
    x.runner.RunOnce();
    x.db.ui.promptAnswers = {std::nullopt};
    x.runner.RunOnce();
    QCOMPARE(x.texts().last(), QStringLiteral("Не задан пароль пользователя JIRA"));
    QCOMPARE(x.service->count(QStringLiteral("login")), 3);

    // An older installation with the password in the database still works.
    x.db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"), QStringLiteral("stored"), QString());
    x.runner.RunOnce();
    QCOMPARE(x.service->loggedPassword, QStringLiteral("stored"));
}

void TestExchangeWindow::windowButtonsAndLog()
{
    RunnerFixture x;
    auto *w = TExportImportToClearQuestF::ShowJiraExchange(x.db.dm(), false);
    QCOMPARE(TExportImportToClearQuestF::ShowJiraExchange(x.db.dm(), false), w);
    auto service = x.service;
    w->runner().setLogFile(QString());
    w->runner().setServiceFactory([service](const JiraSettings &) { return service; });
    auto *run = w->findChild<QPushButton *>(QStringLiteral("btnRun"));
    auto *start = w->findChild<QPushButton *>(QStringLiteral("btnStart"));
    auto *stop = w->findChild<QPushButton *>(QStringLiteral("btnStop"));
    auto *log = w->findChild<QPlainTextEdit *>(QStringLiteral("mmLog"));
    QVERIFY(run && start && stop && log && w->findChild<QCheckBox *>(QStringLiteral("cbAttach")));
    QCOMPARE(run->text(), QStringLiteral("Один раз"));
    QVERIFY(run->isEnabled() && start->isEnabled() && !stop->isEnabled());

    x.service->failOn(QStringLiteral("getComponents"), 1, QStringLiteral("нет прав"));
    QTest::mouseClick(run, Qt::LeftButton);
    const QStringList shown = log->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].endsWith(QStringLiteral("Начало экспорта ")));
    QVERIFY(shown[1].endsWith(QStringLiteral("getComponents: нет прав")));
    QVERIFY(run->isEnabled() && !stop->isEnabled());

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!run->isEnabled() && !start->isEnabled() && stop->isEnabled());
    QVERIFY(w->runner().timer().isActive());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(run->isEnabled() && !stop->isEnabled());
    QVERIFY(!w->runner().timer().isActive());

    QPointer<TExportImportToClearQuestF> guard(w);
    w->close();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(TExportImportToClearQuestF::Instance(), nullptr);
}

void TestExchangeWindow::bugListOpensTheWindow()
{
    ExchangeFixture x;
    TfrmMain::exchangeOpener = nullptr;
    {
        TfrmMain list(x.db.dm());
        QAction *exchange = list.findChild<QAction *>(QStringLiteral("acExchange"));
        QVERIFY(exchange);
        QVERIFY(!exchange->isEnabled());
    }
    TfrmMain::exchangeOpener = [&x] { TExportImportToClearQuestF::ShowJiraExchange(x.db.dm(), false); };
    TfrmMain list(x.db.dm());
    QAction *exchange = list.findChild<QAction *>(QStringLiteral("acExchange"));
    QCOMPARE(exchange->text(), QStringLiteral("Выгрузить/Загрузить"));
    QVERIFY(exchange->isEnabled());
    exchange->trigger();
    TExportImportToClearQuestF *w = TExportImportToClearQuestF::Instance();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Экспорт / импорт"));
    // Opened by the list, the window waits: no run, no timer.
    QVERIFY(!w->runner().timer().isActive());
    delete w;
    TfrmMain::exchangeOpener = nullptr;
}

void TestExchangeWindow::settingsWrittenByHand()
{
    const QString path = AppSettings::FilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    JiraSettings defaults = JiraSettings::Load();
    QCOMPARE(defaults.binding, JiraSettings::Soap);
    QCOMPARE(defaults.serverUrl, QString());
    QCOMPARE(defaults.projectKey, QStringLiteral("WKP"));
    QCOMPARE(defaults.filterName, QStringLiteral("НеЗакрытое"));
    QCOMPARE(defaults.folderFieldId, QStringLiteral("customfield_10021"));
    QCOMPARE(defaults.loginFieldId, QStringLiteral("customfield_10020"));

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\r\nother=1\r\n\r\n[jira]\r\nserver_url = https://jira.example.org/ \r\nbinding=REST\r\n"
            "project_key=ABC\r\nfilter_name=\xd0\x9e\xd1\x82\xd0\xba\xd1\x80\xd1\x8b\xd1\x82\xd1\x8b\xd0\xb5 "
            "\xd0\xbc\xd0\xbd\xd0\xbe\xd0\xb9\r\ntimeout_ms=soon\r\nbrowser_driver= /opt/driver/chromedriver \r\n");
    f.close();
    const JiraSettings s = JiraSettings::Load();
    QCOMPARE(s.binding, JiraSettings::Rest);
    QCOMPARE(s.serverUrl, QStringLiteral("https://jira.example.org/"));
    QCOMPARE(s.projectKey, QStringLiteral("ABC"));
    QCOMPARE(s.filterName, QStringLiteral("Открытые мной"));
    QCOMPARE(s.folderFieldId, QStringLiteral("customfield_10021"));
    QCOMPARE(s.timeoutMs, JiraSettings().timeoutMs);
    QCOMPARE(s.browserDriver, QStringLiteral("/opt/driver/chromedriver"));
    QCOMPARE(s.browserProgram, QString());
    QFile::remove(path);
}

void TestExchangeWindow::largeFileGoesThroughTheBrowserPage()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromedriver")).isEmpty())
        QSKIP("chromedriver is not installed (package chromium-driver)");
    RunnerFixture x;
    FakeHttpServer page;
    QByteArray received;
    QByteArray pagePath;
    page.handler = [&](const FakeHttpServer::Request &r) -> FakeHttpServer::Response {
        const QByteArray head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
        if (r.path.startsWith("/upload")) {
            const QByteArray type = r.headers.value("content-type");
            const QByteArray boundary = "\r\n--" + type.mid(type.indexOf("boundary=") + 9);
            const qsizetype start = r.body.indexOf("\r\n\r\n", r.body.indexOf("name=\"filename.1\"")) + 4;
            received = r.body.mid(start, r.body.indexOf(boundary, start) - start);
            return {200, "text/html; charset=utf-8",
                    head + "Эта страница позволяет Вам управлять вложениями в отдельных запросах.</body></html>"};
        }
        if (!r.path.startsWith("/secure/"))
            return {404, "text/plain", ""};
        pagePath = r.path;
        return {200, "text/html; charset=utf-8",
                head + "<form method=\"post\" enctype=\"multipart/form-data\" action=\"/upload\">"
                       "<input type=\"file\" name=\"filename.1\"><input type=\"submit\" value=\"Приложить\">"
                       "</form></body></html>"};
    };
    x.db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("JIRA_URL"),
                            page.url() + QStringLiteral("/secure/AttachFile!default.jspa?id=%s"), QString());
    const QString key = x.service->addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    QByteArray bytes(150001, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13);
    x.addFile(QStringLiteral("attachments"), bug, QStringLiteral("большой.bin"), bytes);

    x.runner.RunJiraExchangeLogged();
    QVERIFY2(x.texts().contains(QStringLiteral("Конец экспорта ")), qPrintable(x.lines.join(QLatin1Char('\n'))));
    QCOMPARE(pagePath, "/secure/AttachFile!default.jspa?id=" + x.service->issue(key).data.id.toUtf8());
    QVERIFY(received == bytes);
    QVERIFY(!THTMLWrapper::instance().isOpen()); // closed when the run ends
}

void TestExchangeWindow::browserDriverFromSettings()
{
    RunnerFixture x;
    QTemporaryDir dir;
    JiraSettings settings;
    settings.browserDriver = dir.filePath(QStringLiteral("missing-chromedriver"));
    x.runner.setSettings(settings);
    x.db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("JIRA_URL"),
                            QStringLiteral("http://127.0.0.1:9/attach?id=%s"), QString());
    const QString key = x.service->addIssue(QStringLiteral("Передан в ПЛВ"));
    const int bug = x.linkedBug(key, QStringLiteral("Передан"));
    x.addFile(QStringLiteral("attachments"), bug, QStringLiteral("большой.bin"), QByteArray(150001, 'x'));

    x.runner.RunJiraExchangeLogged();
    // The driver named in the settings is the one tried; its absence is a message, not a hang.
    QVERIFY2(x.texts().last().contains(settings.browserDriver), qPrintable(x.lines.join(QLatin1Char('\n'))));
    QCOMPARE(x.runner.timer().interval(), JiraExchangeRunner::IntervalAfterFailure);
    QVERIFY(!THTMLWrapper::instance().isOpen());
}

QTEST_MAIN(TestExchangeWindow)
#include "tst_exchange_window.moc"
