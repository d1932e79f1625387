#include "exchange/key_script_x11.h"

#include "data/velmora_exception.h"
#include "exchange/key_script.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

bool g_badWindow = false;

int ignoreErrors(Display *, XErrorEvent *)
{
    g_badWindow = true;
    return 0;
}

// Waits while the program's own windows keep working (the target may be one of them).
void pause(int ms)
{
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

KeySym keysymOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t')
        return XK_Tab;
    if (u == u'\r' || u == u'\n')
        return XK_Return;
    if (u == 27)
        return XK_Escape;
    if ((u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff))
        return u;
    return 0x01000000 + u;
}

KeySym keysymOf(KeyScript::Key key)
{
    using K = KeyScript::Key;
    switch (key) {
    case K::Alt: return XK_Alt_L;
    case K::Ctrl: return XK_Control_L;
    case K::Shift: return XK_Shift_L;
    case K::Left: return XK_Left;
    case K::Right: return XK_Right;
    case K::Up: return XK_Up;
    case K::Down: return XK_Down;
    case K::Home: return XK_Home;
    case K::End: return XK_End;
    case K::NumLock: return XK_Num_Lock;
    case K::Delete: return XK_Delete;
    case K::Insert: return XK_Insert;
    default:
        // X11's headers define None as a macro: the function keys are told by their range.
        if (int(key) >= int(K::F1) && int(key) <= int(K::F12))
            return XK_F1 + (int(key) - int(K::F1));
        return NoSymbol;
    }
}

class Typist
{
public:
    Typist(Display *d, Window w) : m_d(d), m_w(w) {}

    void key(KeySym sym, bool down)
    {
        const KeyCode code = XKeysymToKeycode(m_d, sym);
        if (code == 0)
            throw VelmoraError(QStringLiteral("Нет клавиши для ") + QString::fromLatin1(XKeysymToString(sym)));
        XTestFakeKeyEvent(m_d, code, down ? True : False, CurrentTime);
        XFlush(m_d);
    }
    void press(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }

    void checkFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_d, &focus, &revert);
        if (focus != m_w)
            throw VelmoraError(QStringLiteral("Окно потеряло фокус ввода, набор текста остановлен"));
    }

    void setRussian(bool on)
    {
        if (m_russian == on)
            return;
        XkbLockGroup(m_d, XkbUseCoreKbd, on ? 1 : 0);
        XSync(m_d, False);
        pause(50);
        m_russian = on;
    }

    void typeText(const QString &text)
    {
        checkFocus();
        XkbStateRec state{};
        XkbGetState(m_d, XkbUseCoreKbd, &state);
        const bool caps = state.locked_mods & LockMask;
        if (caps)
            press(XK_Caps_Lock);
        for (QChar c : text) {
            pause(20);
            checkFocus();
            KeySym sym = keysymOf(c);
            bool shift = false;
            if (KeyScript::isCyrillicKey(c)) {
                setRussian(true);
                shift = KeyScript::cyrillicNeedsShift(c);
                sym = keysymOf(KeyScript::latinKeyOf(c));
            } else {
                setRussian(false);
            }
            const KeyCode code = XKeysymToKeycode(m_d, sym);
            if (code == 0)
                throw VelmoraError(QStringLiteral("Пропускаем символ ") + c);
            if (!KeyScript::isCyrillicKey(c) && c != u'\t' && c != u'\r')
                shift = XkbKeycodeToKeysym(m_d, code, 0, 0) != sym && XkbKeycodeToKeysym(m_d, code, 0, 1) == sym;
            if (shift)
                key(XK_Shift_L, true);
            XTestFakeKeyEvent(m_d, code, True, CurrentTime);
            XTestFakeKeyEvent(m_d, code, False, CurrentTime);
            if (shift)
                key(XK_Shift_L, false);
            XFlush(m_d);
        }
        pause(20);
        if (caps)
            press(XK_Caps_Lock);
        setRussian(false);
        XSync(m_d, False);
    }

private:
    Display *m_d;
    Window m_w;
    bool m_russian = false;
};

} // namespace

void KeyScriptX11::SendKeystrokes(const QString &script, unsigned long window, bool wait)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        throw VelmoraError(QStringLiteral("Нет соединения с X-сервером для ввода с клавиатуры"));
    const auto closeDisplay = [d] { XCloseDisplay(d); };
    try {
        int ev = 0, err = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(d, &ev, &err, &major, &minor))
            throw VelmoraError(QStringLiteral("X-сервер не поддерживает XTest"));
        XkbLockGroup(d, XkbUseCoreKbd, 0);

        g_badWindow = false;
        auto *old = XSetErrorHandler(ignoreErrors);
        XWindowAttributes attrs{};
        const bool exists = XGetWindowAttributes(d, window, &attrs) && !g_badWindow;
        if (exists) {
            XRaiseWindow(d, window);
            XSetInputFocus(d, window, RevertToParent, CurrentTime);
        }
        XSync(d, False);
        XSetErrorHandler(old);
        if (!exists || g_badWindow)
            throw VelmoraError(QStringLiteral("HWND ссылается на не существующее окно."));

        const QDeadlineTimer deadline(5000);
        Window focus = 0;
        int revert = 0;
        do {
            pause(100);
            XGetInputFocus(d, &focus, &revert);
        } while (wait && focus != window && !deadline.hasExpired());

        Typist typist(d, window);
        QString pending;
        const auto flush = [&] {
            if (!pending.isEmpty())
                typist.typeText(pending);
            pending.clear();
        };
        for (const KeyScript::Step &s : KeyScript::parse(script)) {
            switch (s.action) {
            case KeyScript::Step::Type: pending += s.ch; break;
            case KeyScript::Step::Press: flush(); typist.checkFocus(); typist.press(keysymOf(s.key)); break;
            case KeyScript::Step::Down: flush(); typist.checkFocus(); typist.key(keysymOf(s.key), true); break;
            case KeyScript::Step::Up: flush(); typist.key(keysymOf(s.key), false); break;
            }
        }
        flush();
        pause(100);
    } catch (...) {
        closeDisplay();
        throw;
    }
    closeDisplay();
}
