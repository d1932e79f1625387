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
    // Work done once the connection is open, before any command is given (windows
    // that are created hidden at start-up).
    using StartupHook = std::function<void()>;
    static void RegisterStartup(StartupHook hook);
    static void RunStartup();
    static void Clear();
};
