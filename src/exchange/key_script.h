#pragma once

#include <QChar>
#include <QList>
#include <QString>

// A keystroke script turned into the key actions it stands for, before anything
// is typed: plain characters, special keys pressed, modifiers held down and let
// go. Braces hold commands ("{F5}", "{CTRL-v}", "{ALTDOWN}"); "{TAB}", "{ENTER}"
// and "{ESC}" become the characters themselves; « and » become a plain quote.
// Typing the characters (layout, Shift, Caps Lock) is the injector's business.
class KeyScript
{
public:
    enum class Key {
        None, Alt, Ctrl, Shift,
        F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
        Left, Right, Up, Down, Home, End, NumLock, Delete, Insert
    };

    struct Step
    {
        enum Action { Type, Press, Down, Up };
        Action action = Type;
        Key key = Key::None; // Press, Down, Up
        QChar ch;            // Type
        bool operator==(const Step &) const = default;
    };

    // The quote and line-break replacements done before anything else.
    static QString normalize(const QString &script);
    static QList<Step> parse(const QString &script);

    // The key of the Latin layout that carries a Cyrillic letter (upper-cased
    // first) on the ЙЦУКЕН layout, or a null QChar for any other character.
    static QChar latinKeyOf(QChar cyrillic);
    // Whether typing the character needs the Russian layout, and whether Shift
    // is then held (capitals, "Ё" and the comma of that layout).
    static bool isCyrillicKey(QChar ch);
    static bool cyrillicNeedsShift(QChar ch);

    static QString keyName(Key key);
};
