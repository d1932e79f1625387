/*
 * Finds the JIRA password by trying several sources in turn and keeps what it finds in one
 * process-wide session string. Get tries the session value first, then the SecretStore entry keyed
 * by the login in "EXP"/"USER_NAME", then the database's "EXP"/"USER_PWD", and last asks the user.
 * Only the keyring value and the user's answer are cached in the session. Forget clears the
 * session, and with a TDM also the keyring entry, so the next Get starts the chain again.
 * MoveStoredToKeyring blanks the database field only after the keyring took the password.
 */
#include "exchange/jira_password.h"

#include "data/dm.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "exchange/secret_store.h"

namespace {
QString &Session()
{
    // A function-local static, made on first use, so Get, Set and both Forget overloads share one
    // password for the whole process.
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
    // Only a non-empty session value ends the search, so a cleared session falls through to the
    // keyring.
    if (!Session().isEmpty())
        return Session();
    const std::optional<QString> kept = SecretStore::instance()->read(KeyringKey(dm));
    if (kept && !kept->isEmpty()) {
        Session() = *kept;
        return Session();
    }
    const QString stored = Stored(dm);
    // The database value is returned without being cached, so each Get reads it again, and
    // clearing the field takes effect on the next call.
    if (!stored.isEmpty())
        return stored;
    const std::optional<QString> answer = UserInteraction::instance()->prompt(
        TDM::AppTitle(), QStringLiteral("Пароль пользователя JIRA %1:").arg(User(dm)), QString(), true);
    // An empty answer counts as a refusal, so the session never caches an empty password.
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
    // Removes only the entry under the current login's key; an entry kept for another login stays.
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
    // Cleared only after the keyring write succeeded, so a failing keyring never leaves the
    // password in neither place.
    dm.WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"), QString(), QString());
    return Move::Moved;
}

void JiraPassword::OfferMoveToKeyring(TDM &dm)
{
    if (Stored(dm).isEmpty())
        return;
    UserInteraction *ui = UserInteraction::instance();
    if (ui->messageBox(TDM::AppTitle(),
                       QStringLiteral("Пароль пользователя JIRA хранится в базе данных открытым текстом. Перенести его в "
                                      "хранилище паролей системы и удалить из базы данных? На других рабочих местах он "
                                      "будет запрошен при следующем обмене."),
                       UserInteraction::Question, UserInteraction::Yes | UserInteraction::No)
        != UserInteraction::Yes)
        return;
    if (MoveStoredToKeyring(dm) == Move::Moved)
        ui->messageBox(TDM::AppTitle(), QStringLiteral("Пароль пользователя JIRA перенесён в хранилище паролей системы."),
                       UserInteraction::Information, UserInteraction::Ok);
    else
        ui->messageBox(TDM::AppTitle(),
                       QStringLiteral("Хранилище паролей системы недоступно; пароль оставлен в базе данных."),
                       UserInteraction::Warning, UserInteraction::Ok);
}
