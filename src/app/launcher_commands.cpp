/*
 * Keeps the button-to-opener table and the start-up hook list in function-local statics, built on
 * first use, so any registering call finds them ready.
 */
#include "app/launcher_commands.h"

#include <QList>

namespace {
QHash<QString, LauncherCommands::Opener> &commands()
{
    static QHash<QString, LauncherCommands::Opener> c;
    return c;
}
QList<LauncherCommands::StartupHook> &startupHooks()
{
    static QList<LauncherCommands::StartupHook> h;
    return h;
}
} // namespace

void LauncherCommands::Register(const QString &button, Opener opener)
{
    // A second registration under the same button replaces the first.
    commands().insert(button, std::move(opener));
}

LauncherCommands::Opener LauncherCommands::Find(const QString &button)
{
    // An unknown button yields an empty Opener, which tests as false.
    return commands().value(button);
}

void LauncherCommands::RegisterStartup(StartupHook hook)
{
    startupHooks().append(std::move(hook));
}

void LauncherCommands::RunStartup()
{
    for (const StartupHook &hook : std::as_const(startupHooks()))
        hook();
}

void LauncherCommands::Clear()
{
    commands().clear();
    startupHooks().clear();
}
