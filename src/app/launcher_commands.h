#pragma once

#include <QHash>
#include <QString>
#include <functional>

class QWidget;

// The windows the launcher opens, registered at start-up by the parts that
// provide them (key: the button's object name). A button without a registered
// window stays disabled.
class LauncherCommands
{
public:
    using Opener = std::function<void(QWidget *launcher)>;
    static void Register(const QString &button, Opener opener);
    static Opener Find(const QString &button);
    static void Clear();
};
