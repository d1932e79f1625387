#include "exchange/jira_password.h"

#include "data/dm.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"

namespace {
QString &Session()
{
    static QString password;
    return password;
}
} // namespace

QString JiraPassword::Get(TDM &dm)
{
    if (!Session().isEmpty())
        return Session();
    const QString stored = dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"));
    if (!stored.isEmpty())
        return stored;
    const QString user = dm.ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_NAME"));
    const std::optional<QString> answer = UserInteraction::instance()->prompt(
        TDM::AppTitle(), QStringLiteral("Пароль пользователя JIRA %1:").arg(user), QString(), true);
    if (!answer || answer->isEmpty())
        throw VelmoraError(QStringLiteral("Не задан пароль пользователя JIRA"));
    Session() = *answer;
    return Session();
}

void JiraPassword::Set(const QString &password)
{
    Session() = password;
}

void JiraPassword::Forget()
{
    Session().clear();
}
