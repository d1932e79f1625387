#include "app/launcher_commands.h"

namespace {
QHash<QString, LauncherCommands::Opener> &commands()
{
    static QHash<QString, LauncherCommands::Opener> c;
    return c;
}
} // namespace

void LauncherCommands::Register(const QString &button, Opener opener)
{
    commands().insert(button, std::move(opener));
}

LauncherCommands::Opener LauncherCommands::Find(const QString &button)
{
    return commands().value(button);
}

void LauncherCommands::Clear()
{
    commands().clear();
}
