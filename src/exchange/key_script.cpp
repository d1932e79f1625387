#include "exchange/key_script.h"

#include <QHash>

namespace {

// Position by position: the Cyrillic capitals and the Latin keys that carry
// them; the comma of the list sits on the "?" key.
const QString kCyrillic = QStringLiteral("ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,Ё");
const QString kLatin = QStringLiteral("QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?~");

using Key = KeyScript::Key;
using Step = KeyScript::Step;

const QHash<QString, Key> &namedKeys()
{
    static const QHash<QString, Key> keys = {
        {"F1", Key::F1}, {"F2", Key::F2}, {"F3", Key::F3}, {"F4", Key::F4},
        {"F5", Key::F5}, {"F6", Key::F6}, {"F7", Key::F7}, {"F8", Key::F8},
        {"F9", Key::F9}, {"F10", Key::F10}, {"F11", Key::F11}, {"F12", Key::F12},
        {"LEFT", Key::Left}, {"RIGHT", Key::Right}, {"UP", Key::Up}, {"DOWN", Key::Down},
        {"HOME", Key::Home}, {"END", Key::End}, {"NUMLOCK", Key::NumLock},
        {"DELETE", Key::Delete}, {"DEL", Key::Delete},
        {"INSERT", Key::Insert}, {"INS", Key::Insert},
    };
    return keys;
}

Key modifierNamed(const QString &upper)
{
    if (upper == QLatin1String("ALT"))
        return Key::Alt;
    if (upper == QLatin1String("CTRL"))
        return Key::Ctrl;
    if (upper == QLatin1String("SHIFT"))
        return Key::Shift;
    return Key::None;
}

void typeText(const QString &text, QList<Step> &out)
{
    for (QChar c : text)
        out.append(Step{Step::Type, Key::None, c});
}

void runCommand(const QString &rawContent, QList<Step> &out)
{
    const QString content = rawContent.trimmed();
    const QString upper = content.toUpper();
    const qsizetype dash = content.indexOf(u'-');
    if (dash >= 0) {
        const Key mod = modifierNamed(upper.left(dash));
        if (mod == Key::None)
            return;
        out.append(Step{Step::Down, mod, {}});
        typeText(content.mid(dash + 1), out);
        out.append(Step{Step::Up, mod, {}});
        return;
    }
    for (const auto &[name, mod] : {std::pair{"ALT", Key::Alt}, std::pair{"CTRL", Key::Ctrl},
                                    std::pair{"SHIFT", Key::Shift}}) {
        if (upper == QLatin1String(name) + QLatin1String("DOWN")) {
            out.append(Step{Step::Down, mod, {}});
            return;
        }
        if (upper == QLatin1String(name) + QLatin1String("UP")) {
            out.append(Step{Step::Up, mod, {}});
            return;
        }
    }
    const auto it = namedKeys().constFind(upper);
    if (it != namedKeys().constEnd())
        out.append(Step{Step::Press, it.value(), {}});
}

} // namespace

QString KeyScript::normalize(const QString &script)
{
    QString s = script;
    s.replace(u'«', u'"').replace(u'»', u'"');
    s.replace(QLatin1String("\n\r"), QLatin1String("\r"));
    s.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    return s;
}

QList<KeyScript::Step> KeyScript::parse(const QString &script)
{
    QString s = normalize(script);
    s.replace(QLatin1String("{ENTER}"), QLatin1String("\r"), Qt::CaseInsensitive);
    s.replace(QLatin1String("{TAB}"), QLatin1String("\t"), Qt::CaseInsensitive);
    s.replace(QLatin1String("{ESCAPE}"), QString(QChar(27)), Qt::CaseInsensitive);
    s.replace(QLatin1String("{ESC}"), QString(QChar(27)), Qt::CaseInsensitive);

    QList<Step> out;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = s.indexOf(u'{', pos);
        const qsizetype close = open < 0 ? -1 : s.indexOf(u'}', open + 1);
        if (close < 0)
            break;
        typeText(s.mid(pos, open - pos), out);
        runCommand(s.mid(open + 1, close - open - 1), out);
        pos = close + 1;
    }
    typeText(s.mid(pos), out);
    return out;
}

QChar KeyScript::latinKeyOf(QChar cyrillic)
{
    const qsizetype i = kCyrillic.indexOf(cyrillic.toUpper());
    return i < 0 ? QChar() : kLatin.at(i);
}

bool KeyScript::isCyrillicKey(QChar ch)
{
    return kCyrillic.contains(ch.toUpper());
}

bool KeyScript::cyrillicNeedsShift(QChar ch)
{
    return kCyrillic.contains(ch);
}

QString KeyScript::keyName(Key key)
{
    switch (key) {
    case Key::None: return QString();
    case Key::Alt: return QStringLiteral("Alt");
    case Key::Ctrl: return QStringLiteral("Ctrl");
    case Key::Shift: return QStringLiteral("Shift");
    case Key::Left: return QStringLiteral("Left");
    case Key::Right: return QStringLiteral("Right");
    case Key::Up: return QStringLiteral("Up");
    case Key::Down: return QStringLiteral("Down");
    case Key::Home: return QStringLiteral("Home");
    case Key::End: return QStringLiteral("End");
    case Key::NumLock: return QStringLiteral("NumLock");
    case Key::Delete: return QStringLiteral("Delete");
    case Key::Insert: return QStringLiteral("Insert");
    default:
        return QStringLiteral("F%1").arg(int(key) - int(Key::F1) + 1);
    }
}
