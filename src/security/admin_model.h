#pragma once

#include "data/client_data_set.h"
#include "data/vxt_query.h"
#include "widgets/data_set_model.h"

#include <QStringList>
#include <array>
#include <memory>

class TDM;

// Everything the administration window does with the database: its tables, the
// members of a group, the rights of a role, the tree-lines setting and the texts
// it shows. The window only shows these and forwards what the user does.
class AdminModel
{
public:
    enum Grid {
        TestStates,
        BugStates,
        BugActions,
        BugActionsOldStat,
        Levels,
        Users,
        Groups,
        UserRoles,
        Roles,
        RolesPerm,
        PermObj,
        Permission,
        GridCount
    };

    explicit AdminModel(TDM *dm);

    // Opens every table and choice list.
    void Open();

    // The model of a grid: its shown columns and the edit state of its rows.
    DataSetModel &table(Grid g) { return *m_tables[g]; }

    // Marks of the columns the window edits in its own way (DataSetColumn::tag).
    enum ColumnTag { NoTag, PasswordColumn, ColorColumn };
    // What a password cell shows when a password is set.
    static QString PasswordSetText() { return QStringLiteral("задан"); }

    // ---- the tree-lines setting ("INTF" / "ShowLineTree")
    bool ShowLineTree();
    void SetShowLineTree(bool on);

    // ---- members of a group (cdsUserRoles)
    // The group the members shown belong to (Null before the first group).
    QVariant MembersGroupId() const { return m_membersGroupId; }
    void LoadMembers(const QVariant &groupId);
    bool MembersChanged() const { return cdsUserRoles.hasChanges(); }
    // Replaces the group's members with the ticked users, in one transaction.
    void SaveMembers();
    // The members shown belong to this group from now on (a new group that has just
    // received its key); the ticks stay.
    void AdoptMembersGroup(const QVariant &groupId);
    // Another group becomes current: changed members are saved first.
    void ChangeGroup(const QVariant &groupId);

    // ---- deleting a user
    // The name the user is known by in messages (name, else login).
    QString UserName(int row) const;
    // Why the user of a row cannot be deleted (empty when nothing names the user).
    QString UserDeleteRefusal(int row);
    // Deletes the user of a row of tcUsers with the user's own settings and read marks,
    // in one transaction, and reads the users again. A user that other rows still name
    // is kept; so is one the database refuses. Returns what to tell the user then
    // (empty on success); no driver text reaches it.
    QString DeleteUser(int row);

    // ---- rights of a role (cdsRolesPerm)
    QVariant PermsRoleId() const { return m_permsRoleId; }
    // Loads the rights of a role; unsaved changes of the previous role are dropped.
    void LoadRolePerms(const QVariant &roleId);
    bool RolePermsChanged() const { return cdsRolesPerm.hasChanges(); }
    // Gives every row the current role and writes the changes (all or nothing).
    void StoreRolePerms();

    // Reads the bug actions and statuses again, so the choice lists show new entries.
    void ReopenBugActions();
    // Reads every choice list again.
    void ReloadLookups();

    static QString MembersSql(const QVariant &groupId);
    static QString RolePermsSql(const QVariant &roleId);
    // "Версия a.b.c (сборка d)" from a file version "a.b.c.d".
    static QString VersionLabel(const QString &fileVersion);
    static QString InitialVersionLabel() { return QStringLiteral("Версия от дд мммм гггг."); }
    static QStringList HotKeys();
    static QString ShowLineCaption() { return QStringLiteral("Показывать линии в дереве тестов"); }

    TVXTADOTable tcTestStates;
    TVXTADOTable tBugStates;
    TVXTADOTable tBugActions;
    TVXTADOTable tBugActionsOldStat;
    TVXTADOTable tcLevels;
    TVXTADOTable tcUsers;
    TVXTADOTable tcGroups;
    TVXTADOTable tcRoles;
    TVXTADOTable tcPermObj;
    TVXTADOTable tcPermission;
    ClientDataSet cdsUserRoles;
    ClientDataSet cdsRolesPerm;

    // Choice lists of the grids.
    std::shared_ptr<DataChoiceList> tcTestCaseStates;
    std::shared_ptr<DataChoiceList> bugActionChoices;
    std::shared_ptr<DataChoiceList> bugStatusChoices;
    std::shared_ptr<DataChoiceList> permObjChoices;
    std::shared_ptr<DataChoiceList> roleChoices;
    std::shared_ptr<DataChoiceList> groupChoices;

private:
    TDM *m_dm;
    std::array<std::unique_ptr<DataSetModel>, GridCount> m_tables;
    QVariant m_membersGroupId;
    QVariant m_permsRoleId;
};
