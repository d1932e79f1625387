// Keystroke scripts typed through XTest into line edits of a window of the test,
// under an X server with the us,ru layout (run with xvfb-run; skipped elsewhere):
// TABs, a modifier group, a function key, Cyrillic and Latin text, Caps Lock on,
// a window that loses the focus mid-way and a window that does not exist.

#include "data/velmora_exception.h"
#include "exchange/key_script_x11.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>


namespace {

// Through XKB and XTest, below: X11's headers clash with Qt's names.
bool capsLockOn();
void toggleCapsLock();

struct F5Counter : QObject
{
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_F5)
            ++count;
        return false;
    }
};

} // namespace

class TestKeyScriptX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void typing_data();
    void typing();
    void stopsWhenFocusIsLost();
    void missingWindow();

private:
    void showWindow(QWidget &w);
};

void TestKeyScriptX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run)");
    // The layout is set only on the test's own X server, never on a user's desktop.
    if (qEnvironmentVariableIsSet("VELMORA_OWN_XSERVER")) {
        if (QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")}) != 0)
            QSKIP("setxkbmap could not set the us,ru layout");
    } else {
        QProcess query;
        query.start(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
        query.waitForFinished(5000);
        if (!query.readAll().contains("us,ru"))
            QSKIP("needs the us,ru layout (setxkbmap -layout us,ru)");
    }
}

void TestKeyScriptX11::showWindow(QWidget &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QTest::qWait(200);
}

void TestKeyScriptX11::typing_data()
{
    QTest::addColumn<QString>("first");  // text already in the first edit
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("caps");
    QTest::addColumn<QString>("expectFirst");
    QTest::addColumn<QString>("expectSecond");
    QTest::addColumn<int>("f5");

    QTest::newRow("tabs, cyrillic and latin")
        << "" << "C:\\Мои Файлы\\отчёт Ё,ж.txt{TAB}ab{tab}" << false
        << "C:\\Мои Файлы\\отчёт Ё,ж.txt" << "ab" << 0;
    QTest::newRow("modifier group selects all")
        << "старое" << "{CTRL-a}Новое" << false << "Новое" << "" << 0;
    QTest::newRow("function key, unknown word")
        << "" << "x{F5}{HELLO}y" << false << "xy" << "" << 1;
    QTest::newRow("caps lock on")
        << "" << "AbЖж{TAB}q" << true << "AbЖж" << "q" << 0;
    QTest::newRow("shift held down by command")
        << "" << "{SHIFTDOWN}a{SHIFTUP}a" << false << "Aa" << "" << 0;
}

void TestKeyScriptX11::typing()
{
    QFETCH(QString, first);
    QFETCH(QString, script);
    QFETCH(bool, caps);
    QFETCH(QString, expectFirst);
    QFETCH(QString, expectSecond);
    QFETCH(int, f5);

    QWidget w;
    auto *layout = new QVBoxLayout(&w);
    auto *e1 = new QLineEdit(first);
    auto *e2 = new QLineEdit;
    layout->addWidget(e1);
    layout->addWidget(e2);
    F5Counter counter;
    e1->installEventFilter(&counter);
    showWindow(w);
    e1->setFocus();
    if (caps != capsLockOn())
        toggleCapsLock();
    QCOMPARE(capsLockOn(), caps);

    KeyScriptX11::SendKeystrokes(script, w.winId(), true);
    QTest::qWait(100);
    QCOMPARE(e1->text(), expectFirst);
    QCOMPARE(e2->text(), expectSecond);
    QCOMPARE(counter.count, f5);
    QCOMPARE(capsLockOn(), caps);
    if (caps)
        toggleCapsLock();
}

void TestKeyScriptX11::stopsWhenFocusIsLost()
{
    QWidget target;
    auto *edit = new QLineEdit(&target);
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    other.move(400, 0);
    showWindow(other);
    showWindow(target);
    edit->setFocus();
    // Another window takes the focus while the long text is typed.
    QTimer::singleShot(400, &other, [&] {
        other.activateWindow();
        otherEdit->setFocus();
    });
    QString message;
    try {
        KeyScriptX11::SendKeystrokes(QString(80, u'z'), target.winId(), true);
    } catch (const VelmoraError &e) {
        message = e.message();
    }
    QTest::qWait(100);
    QCOMPARE(message, QStringLiteral("Окно потеряло фокус ввода, набор текста остановлен"));
    QVERIFY(edit->text().size() < 80);
    QCOMPARE(otherEdit->text(), QString());
}

void TestKeyScriptX11::missingWindow()
{
    try {
        KeyScriptX11::SendKeystrokes(QStringLiteral("a"), 0x7ffffff0, true);
        QFAIL("typed into a window that does not exist");
    } catch (const VelmoraError &e) {
        QCOMPARE(e.message(), QStringLiteral("HWND ссылается на не существующее окно."));
    }
}

QTEST_MAIN(TestKeyScriptX11)
#include "tst_key_script_x11.moc"

// X11's macros (KeyPress, None, ...) would break the Qt code above.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

bool capsLockOn()
{
    Display *d = XOpenDisplay(nullptr);
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    XCloseDisplay(d);
    return state.locked_mods & LockMask;
}

void toggleCapsLock()
{
    Display *d = XOpenDisplay(nullptr);
    const KeyCode code = XKeysymToKeycode(d, XK_Caps_Lock);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    QTest::qWait(100);
}

} // namespace
