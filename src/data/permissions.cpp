// Permission checks: a user holds a right on an object when some chain
// user -> group -> grant on that object -> role -> right exists. Rights are only
// granted, never denied, so each check is one count.

#include "data/dm.h"
#include "data/velmora_exception.h"

namespace {

// Bug action rights are always asked on this permission object (the default
// "BUG" object of a seeded database); the bug's folder does not enter.
constexpr int kBugPermObject = 2;

} // namespace

bool TDM::CanChangeTestState(int permObjectId, int oldStateId, int newStateId)
{
    // Old state 0: the object has no state yet, which only a right from NULL allows.
    const QString oldCondition =
        oldStateId == 0 ? QStringLiteral(" is null ") : QStringLiteral(" = ") + QString::number(oldStateId);
    return GetOneValueFmt(QStringLiteral("select count(*) from   user_group_rel gr,   user_role_perm rp,   permissions p where   gr.user_id = %d   and p.group_id = gr.group_id   and p.role_id = rp.role_id   and p.perm_obj_id = %d   and rp.old_case_id %s   and rp.new_case_id = %d "),
                          CurrentUserId(), permObjectId, oldCondition, newStateId)
               .toInt()
        != 0;
}

bool TDM::HasMnemonicRight(int permObjectId, const QString &mnemonic)
{
    return GetOneValueFmt(QStringLiteral("select count(*) from   user_group_rel gr,   user_role_perm rp,   permissions p where   gr.user_id = %d   and p.group_id = gr.group_id   and p.role_id = rp.role_id   and p.perm_obj_id = %d   and rp.mnemonic = '%s' "),
                          CurrentUserId(), permObjectId, QuoteSQL(mnemonic))
               .toInt()
        != 0;
}

int TDM::DefaultTestPermObject(int nodeId)
{
    // Every part of the plan is guarded by the one default "TST" object for now.
    (void)nodeId;
    if (cachedDefaultTestPermObject == -1) {
        try {
            const QVariant id = GetOneValue(
                QStringLiteral("select perm_obj_id from permission_objects  where object_type = 'TST' and is_default = 'Y' "));
            if (id.isNull())
                throw TVelmoraException(QString());
            cachedDefaultTestPermObject = id.toInt();
        } catch (const std::exception &) {
            // No such row, several of them or a database error: the plan cannot be
            // guarded, which is a fault of the installation.
            throw mErrorException(QStringLiteral(
                "Не нашел запись в permission_objects с object_type = 'TST' and is_default = 'Y' "));
        }
    }
    return cachedDefaultTestPermObject;
}

bool TDM::CanEditPlan(int nodeId)
{
    return HasMnemonicRight(DefaultTestPermObject(nodeId), QStringLiteral("EDITPLAN"));
}

void TDM::CheckEditPlan(int nodeId)
{
    if (!CanEditPlan(nodeId))
        throw mErrorException(QStringLiteral("У Вас нет полномочий на изменение плана тестирования в этой части."));
}

bool TDM::CanSetBugStatus(const QString &currentStatus, const QString &newStatus, int folderId)
{
    (void)folderId;
    const std::pair<QString, QString> key{currentStatus, newStatus};
    if (const auto it = bugActionRights.constFind(key); it != bugActionRights.constEnd())
        return *it;
    // One count answers both questions: some action leads from the current status
    // to the new one, and one of the user's roles holds that action.
    const bool allowed =
        GetOneValueFmt(QStringLiteral("select count(*) from   user_group_rel gr,   user_role_perm rp,   permissions p,    bug_actions baa, bug_actions_old_stat olds where   gr.user_id = %d   and p.group_id = gr.group_id   and p.role_id = rp.role_id   and p.perm_obj_id = %d   and rp.action_name = baa.action_name   and baa.new_status = '%s'   and olds.action_name = baa.action_name   and olds.old_status = '%s' "),
                       CurrentUserId(), kBugPermObject, QuoteSQL(newStatus), QuoteSQL(currentStatus))
            .toInt()
        != 0;
    bugActionRights.insert(key, allowed);
    return allowed;
}
