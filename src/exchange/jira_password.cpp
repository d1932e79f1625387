#include "exchange/jira_password.h"

#include "data/dm.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "exchange/secret_store.h"

namespace {
QString &Session()
{
    static QString password;
    return password;
}

QString User(TDM &dm)
{
    return dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_NAME"));
}

// One entry per JIRA login, so a changed login does not pick up another's password.
QString KeyringKey(TDM &dm)
{
    return QStringLiteral("jira/") + User(dm);
}

QString Stored(TDM &dm)
{
    return dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"));
}
} // namespace

QString JiraPassword::Get(TDM &dm)
{
    if (!Session().isEmpty())
        return Session();
    const std::optional<QString> kept = SecretStore::instance()->read(KeyringKey(dm));
    if (kept && !kept->isEmpty()) {
        Session() = *kept;
        return Session();
    }
    const QString stored = Stored(dm);
    if (!stored.isEmpty())
        return stored;
    const std::optional<QString> answer = UserInteraction::instance()->prompt(
        TDM::AppTitle(), QStringLiteral("Пароль пользователя JIRA %1:").arg(User(dm)), QString(), true);
    if (!answer || answer->isEmpty())
        throw VelmoraError(QStringLiteral("Не задан пароль пользователя JIRA"));
    Session() = *answer;
    // Without a keyring service the write fails and the password stays in memory only.
    if (kept)
        SecretStore::instance()->write(KeyringKey(dm), Session());
    return Session();
}

void JiraPassword::Set(const QString &password)
{
    Session() = password;
}

void JiraPassword::Forget(TDM &dm)
{
    Forget();
    SecretStore::instance()->remove(KeyringKey(dm));
}

void JiraPassword::Forget()
{
    Session().clear();
}

JiraPassword::Move JiraPassword::MoveStoredToKeyring(TDM &dm)
{
    const QString stored = Stored(dm);
    if (stored.isEmpty())
        return Move::NothingStored;
    if (!SecretStore::instance()->write(KeyringKey(dm), stored))
        return Move::NoKeyring;
    dm.WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"), QString(), QString());
    return Move::Moved;
}
