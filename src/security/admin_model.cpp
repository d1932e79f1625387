/*
 * Builds and owns the models of the administration grids. Ten grids write straight through
 * TVXTADOTable tables, each row posted on its own, and two grids work on client data sets written
 * in batch. Six shared choice lists feed the lookup columns. Open() opens the tables, reloads the
 * lists and loads the members of the first group and the rights of the first role. The group and
 * role whose rows are shown are kept in m_membersGroupId and m_permsRoleId. SaveMembers and
 * StoreRolePerms write those rows back, and DeleteUser removes a user only if no other rows refer
 * to the user. Helpers also read and write the tree-lines setting and build the texts the window
 * shows.
 */
#include "security/admin_model.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "security/password_hash.h"
#include "security/user_references.h"
#include "security/windows_color.h"

#include <QColor>

#include <QRegularExpression>

namespace {

// The caption defaults to the field name and the kind to Plain. For example, col("name") gives
// field and caption "name".
DataSetColumn col(const char *field, const QString &caption = {}, DataSetColumn::Kind kind = DataSetColumn::Plain)
{
    DataSetColumn c;
    c.field = QString::fromLatin1(field);
    c.caption = caption.isEmpty() ? c.field : caption;
    c.kind = kind;
    return c;
}

// The choice list is shared rather than copied, so reloading it updates every column that uses it.
// nullable defaults to true, which makes the editor offer an empty entry.
DataSetColumn lookupCol(const char *field, const QString &caption, std::shared_ptr<DataChoiceList> list, bool nullable = true)
{
    DataSetColumn c = col(field, caption, DataSetColumn::Lookup);
    c.lookup = std::move(list);
    c.nullable = nullable;
    return c;
}

// Offers a fixed list of texts. nullable decides whether an empty choice, stored as Null, comes
// first.
DataSetColumn choiceCol(const char *field, const QStringList &choices, bool nullable)
{
    DataSetColumn c = col(field, {}, DataSetColumn::Choice);
    c.choices = choices;
    c.nullable = nullable;
    return c;
}

// Shows only whether a password is set; what is typed is stored as a salted hash.
DataSetColumn passwordCol(const char *field)
{
    // The column's kind is Custom and its tag is PasswordColumn; the window's delegate uses that
    // tag to give it a masked line edit.
    DataSetColumn c = col(field, {}, DataSetColumn::Custom);
    c.tag = AdminModel::PasswordColumn;
    c.show = [](const QVariant &v, int role) -> QVariant {
        // The stored value is never handed out, not even to an editor.
        if (role == Qt::DisplayRole)
            return v.isNull() || v.toString().trimmed().isEmpty() ? QString() : AdminModel::PasswordSetText();
        if (role == Qt::EditRole)
            return QString();
        return {};
    };
    // Store::Refuse rejects every role except the edit role. Store::Keep leaves the stored value
    // untouched. Store::Set writes the value left in stored, which is Null after a clear.
    c.store = [](const QVariant &value, int role, QVariant &stored) {
        if (role != Qt::EditRole)
            return DataSetColumn::Store::Refuse;
        // An empty entry keeps the stored value; a Null clears it.
        if (value.isNull() && value.typeId() != QMetaType::QString)
            stored = QVariant();
        else if (value.toString().isEmpty())
            return DataSetColumn::Store::Keep;
        else
            stored = PasswordHash::make(value.toString());
        return DataSetColumn::Store::Set;
    };
    return c;
}

// A Windows colour number, chosen with a colour picker rather than typed in the cell.
DataSetColumn colorCol(const char *field, const QString &caption = {})
{
    DataSetColumn c = col(field, caption, DataSetColumn::Custom);
    c.tag = AdminModel::ColorColumn;
    // The cell is not editable in place; the window opens a colour picker on double-click, Enter
    // or F2 instead.
    c.editable = false;
    c.show = [](const QVariant &v, int role) -> QVariant {
        if (WindowsColor::isDefault(v))
            return {};
        if (role == Qt::DecorationRole)
            return WindowsColor::toQColor(v.toLongLong());
        if (role == Qt::DisplayRole) {
            const QColor color = WindowsColor::toQColor(v.toLongLong());
            return color.isValid() ? color.name().toUpper() : v.toString().trimmed();
        }
        if (role == Qt::ToolTipRole || role == Qt::EditRole)
            return v;
        return {};
    };
    c.store = [](const QVariant &value, int role, QVariant &stored) {
        if (role != Qt::EditRole)
            return DataSetColumn::Store::Refuse;
        // A QColor from the picker is converted to the stored colour number. Any other value, such
        // as a number, is stored as it came.
        stored = value.typeId() == QMetaType::QColor ? QVariant(WindowsColor::fromQColor(value.value<QColor>())) : value;
        return DataSetColumn::Store::Set;
    };
    return c;
}

// Turns a key into a number for appending to SQL. Null gives "0", and so does a value that does
// not convert to an integer. QVariant(17) gives "17".
QString idText(const QVariant &id)
{
    return QString::number(id.isNull() ? 0 : id.toLongLong());
}

} // namespace

// The choice lists are created first because the column lists built below share their pointers.
AdminModel::AdminModel(TDM *dm) : m_dm(dm)
{
    // Each list is given its query, its key field and its display field, in that order.
    tcTestCaseStates = std::make_shared<DataChoiceList>(QStringLiteral("select * from test_case_states"),
                                                    QStringLiteral("test_case_state_id"), QStringLiteral("name"));
    bugActionChoices = std::make_shared<DataChoiceList>(QStringLiteral("select action_name from bug_actions"),
                                                    QStringLiteral("action_name"), QStringLiteral("action_name"));
    bugStatusChoices = std::make_shared<DataChoiceList>(QStringLiteral("select status from bug_statuses"),
                                                    QStringLiteral("status"), QStringLiteral("status"));
    permObjChoices = std::make_shared<DataChoiceList>(QStringLiteral("select perm_obj_id, name from permission_objects"),
                                                  QStringLiteral("perm_obj_id"), QStringLiteral("name"));
    roleChoices = std::make_shared<DataChoiceList>(QStringLiteral("select role_id, role_name from user_roles"),
                                               QStringLiteral("role_id"), QStringLiteral("role_name"));
    groupChoices = std::make_shared<DataChoiceList>(QStringLiteral("select group_id, group_name from user_groups"),
                                                QStringLiteral("group_id"), QStringLiteral("group_name"));

    // Fills grid slot g with a new DataSetModel, then binds the data set, the writer (SQL and
    // write rule) and the columns, in that order.
    auto model = [&](Grid g, ClientDataSet *ds, const QString &sql, DataSetModel::WriteRule rule, QList<DataSetColumn> columns) {
        m_tables[g] = std::make_unique<DataSetModel>();
        m_tables[g]->setDataSet(ds);
        m_tables[g]->setWriter(dm, sql, rule);
        m_tables[g]->setColumns(std::move(columns));
    };
    // Connects the table to the Lumdax connection and names it before t.sql() is read. That SQL
    // becomes the writer's SQL, and every such grid posts each row on its own.
    auto table = [&](Grid g, TVXTADOTable &t, const char *name, QList<DataSetColumn> columns) {
        t.setConnection(dm->Lumdax);
        t.setTableName(QString::fromLatin1(name));
        model(g, &t, t.sql(), DataSetModel::WriteRule::PostEachRow, std::move(columns));
    };
    table(TestStates, tcTestStates, "test_case_states",
          {col("test_case_state_id"), col("name"), colorCol("color"), col("description"),
           col("is_default", {}, DataSetColumn::Flag), col("is_folder_default", {}, DataSetColumn::Flag), col("sort_ord"),
           col("image_index")});
    table(BugStates, tBugStates, "bug_statuses", {col("status", QStringLiteral("Статус"))});
    table(BugActions, tBugActions, "bug_actions",
          {col("action_name", QStringLiteral("Наименование кнопки1")), col("image_index"), col("sort_ord"),
           lookupCol("new_status", QStringLiteral("Состояние1"), bugStatusChoices, false)});
    table(BugActionsOldStat, tBugActionsOldStat, "bug_actions_old_stat",
          {lookupCol("action_name", QStringLiteral("Наименование кнопки2"), bugActionChoices, false),
           lookupCol("old_status", QStringLiteral("Состояние2"), bugStatusChoices, false)});
    table(Levels, tcLevels, "test_case_tree_levels",
          {col("level_id", QStringLiteral("id"), DataSetColumn::ReadOnly), col("name", QStringLiteral("Наименование")),
           colorCol("color", QStringLiteral("Цвет"))});
    // The password column stores hashes and shows only whether a value is set.
    table(Users, tcUsers, "users",
          {col("user_id", {}, DataSetColumn::ReadOnly), col("login"), col("name"),
           passwordCol("password"), col("user_type")});
    table(Groups, tcGroups, "user_groups", {col("group_id", {}, DataSetColumn::ReadOnly), col("group_name")});
    table(Roles, tcRoles, "user_roles", {col("role_id", {}, DataSetColumn::ReadOnly), col("role_name")});
    table(PermObj, tcPermObj, "permission_objects",
          {col("perm_obj_id", {}, DataSetColumn::ReadOnly), col("name"),
           choiceCol("object_type", {QStringLiteral("TST"), QStringLiteral("BUG")}, false),
           col("is_default", {}, DataSetColumn::Flag)});
    table(Permission, tcPermission, "permissions",
          {col("permission_id", {}, DataSetColumn::ReadOnly),
           lookupCol("perm_obj_id", QStringLiteral("perm_obj_id"), permObjChoices, false),
           lookupCol("role_id", QStringLiteral("role_id"), roleChoices, false),
           lookupCol("group_id", QStringLiteral("group_id"), groupChoices, false)});

    // The two batch grids start with a Null key, which idText turns into 0. LoadMembers and
    // LoadRolePerms later replace this SQL with the real key's.
    model(UserRoles, &cdsUserRoles, MembersSql(QVariant()), DataSetModel::WriteRule::Batch,
          {col("related", QStringLiteral("Входит"), DataSetColumn::Flag), col("name", {}, DataSetColumn::ReadOnly)});
    model(RolesPerm, &cdsRolesPerm, RolePermsSql(QVariant()), DataSetModel::WriteRule::Batch,
                           {col("perm_id", {}, DataSetColumn::ReadOnly),
                            col("role_id", {}, DataSetColumn::ReadOnly),
                            lookupCol("old_case_id", QStringLiteral("old_case_id"), tcTestCaseStates),
                            lookupCol("new_case_id", QStringLiteral("new_case_id"), tcTestCaseStates),
                            choiceCol("mnemonic", {QStringLiteral("EDITPLAN")}, true),
                            lookupCol("action_name", QStringLiteral("Наименование кнопки"), bugActionChoices)});
}

// Opens the ten table-backed grids. The two client data sets are not opened here; they are loaded
// by key below.
void AdminModel::Open()
{
    for (Grid g : {TestStates, BugStates, BugActions, BugActionsOldStat, Levels, Users, Groups, Roles, PermObj, Permission})
        m_tables[g]->open();
    ReloadLookups();
    // If there are no groups, the members are loaded with a Null key and every user shows as not a
    // member. The role rights below follow the same rule.
    tcGroups.first();
    LoadMembers(tcGroups.isEmpty() ? QVariant() : tcGroups.value(0, QStringLiteral("group_id")));
    tcRoles.first();
    LoadRolePerms(tcRoles.isEmpty() ? QVariant() : tcRoles.value(0, QStringLiteral("role_id")));
}

void AdminModel::ReloadLookups()
{
    // Lists reload one by one, and an exception from any of them propagates, leaving the later
    // lists unloaded.
    for (const auto &list : {tcTestCaseStates, bugActionChoices, bugStatusChoices, permObjChoices, roleChoices, groupChoices})
        list->reload(*m_dm);
}

bool AdminModel::ShowLineTree()
{
    // Only a stored value of exactly "Y" counts as on; anything else, including no value, is off.
    return m_dm->ReadSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree")) == QLatin1String("Y");
}

void AdminModel::SetShowLineTree(bool on)
{
    // Stores "Y" or "N" under the same section and name that ShowLineTree reads, together with the
    // setting's caption.
    m_dm->WriteSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree"), on ? QStringLiteral("Y") : QStringLiteral("N"),
                        ShowLineCaption());
}

QString AdminModel::MembersSql(const QVariant &groupId)
{
    // Lists every user, left-joined to the group's links, so group_id is Null for users outside
    // the group. related is the constant 'N'. With key 5 the SQL ends "gr.group_id = 5".
    return QStringLiteral("select u.*, gr.group_id, 'N' related  from users u left outer join user_group_rel gr on "
                          "u.user_id = gr.user_id and gr.group_id = ")
        + idText(groupId);
}

QString AdminModel::RolePermsSql(const QVariant &roleId)
{
    // For example, key 3 selects the rows whose role_id = 3.
    return QStringLiteral("select u.*  from user_role_perm u where u.role_id = ") + idText(roleId);
}

void AdminModel::LoadMembers(const QVariant &groupId)
{
    // Loaded into a set of its own and copied, so that every column (also the
    // computed "related") can be edited.
    ClientDataSet loaded;
    m_dm->LoadDataSet(loaded, MembersSql(groupId));
    CopyDataSet(cdsUserRoles, loaded);
    // Sets related to "Y" for each row with a non-Null, non-zero group_id, which marks the users
    // already in the group.
    const int gid = cdsUserRoles.indexOf(QStringLiteral("group_id"));
    const int rel = cdsUserRoles.indexOf(QStringLiteral("related"));
    for (int r = 0; r < cdsUserRoles.rowCount(); ++r) {
        const QVariant g = cdsUserRoles.value(r, gid);
        if (!g.isNull() && g.toLongLong() != 0)
            cdsUserRoles.setValue(r, rel, QStringLiteral("Y"));
    }
    // Merging the change log makes the ticks set just above part of the loaded state.
    // MembersChanged() then reports only what the user changes.
    cdsUserRoles.mergeChangeLog();
    cdsUserRoles.first();
    m_membersGroupId = groupId;
    // The writer's SQL follows the group shown, so the grid's model keeps the same query as the
    // loaded rows.
    table(UserRoles).setSql(MembersSql(groupId));
}

void AdminModel::SaveMembers()
{
    // Both a Null key and 0 count as no group.
    if (m_membersGroupId.isNull() || m_membersGroupId.toLongLong() == 0)
        throw mErrorException(QStringLiteral("Надо выбрать группу предварительно"));
    const QString group = idText(m_membersGroupId);
    m_dm->BeginTransaction();
    try {
        // All of the group's links are deleted, then one link is inserted per ticked row, so
        // unticked users leave the group. Any exception rolls the whole set back and propagates.
        m_dm->RunSQL(QStringLiteral("delete from user_group_rel where group_id = ") + group);
        for (int r = 0; r < cdsUserRoles.rowCount(); ++r) {
            if (cdsUserRoles.value(r, QStringLiteral("related")).toString() != QLatin1String("Y"))
                continue;
            m_dm->RunSQL(QStringLiteral("insert into user_group_rel (user_id, group_id) values (")
                         + idText(cdsUserRoles.value(r, QStringLiteral("user_id"))) + QStringLiteral(" , ") + group
                         + QStringLiteral(") "));
        }
        m_dm->CommitTransaction();
    } catch (...) {
        m_dm->RollbackTransaction();
        throw;
    }
    // Runs only after a successful commit, so MembersChanged() turns false. After a failure the
    // change log stays and the ticks remain unsaved.
    cdsUserRoles.mergeChangeLog();
}

void AdminModel::AdoptMembersGroup(const QVariant &groupId)
{
    // Nothing is reloaded: the ticks now shown are kept and will be saved under this key.
    m_membersGroupId = groupId;
    table(UserRoles).setSql(MembersSql(groupId));
}

void AdminModel::ChangeGroup(const QVariant &groupId)
{
    // If the save throws, LoadMembers is not reached and the previous group's rows stay shown.
    if (MembersChanged())
        SaveMembers();
    LoadMembers(groupId);
}

QString AdminModel::UserName(int row) const
{
    // Falls back from the trimmed name to the trimmed login. If both are blank, the text is a
    // number sign followed by user_id, such as "№ 12".
    const QString name = tcUsers.value(row, QStringLiteral("name")).toString().trimmed();
    if (!name.isEmpty())
        return name;
    const QString login = tcUsers.value(row, QStringLiteral("login")).toString().trimmed();
    return login.isEmpty() ? QStringLiteral("№ ") + tcUsers.value(row, QStringLiteral("user_id")).toString() : login;
}

QString AdminModel::UserDeleteRefusal(int row)
{
    const QString name = UserName(row);
    // Runs outside any transaction. A VelmoraError becomes a refusal text so the user is kept;
    // other exceptions propagate.
    try {
        const QList<UserReferences::Found> found = UserReferences::find(
            *m_dm, tcUsers.value(row, QStringLiteral("user_id")), tcUsers.value(row, QStringLiteral("login")).toString());
        return found.isEmpty() ? QString() : UserReferences::refusal(name, found);
    } catch (const VelmoraError &) {
        return QStringLiteral("Не удалось проверить, ссылаются ли записи на пользователя «%1»; он не удалён.").arg(name);
    }
}

QString AdminModel::DeleteUser(int row)
{
    const QVariant id = tcUsers.value(row, QStringLiteral("user_id"));
    const QString login = tcUsers.value(row, QStringLiteral("login")).toString();
    const QString name = UserName(row);
    // The check runs inside the transaction of the delete, so what it saw still holds
    // when the row goes (on SQLite the transaction holds the write lock).
    const QString failed = QStringLiteral("Пользователя «%1» удалить не удалось: база данных отказала. "
                                          "Возможно, на него только что сослались; повторите попытку.")
                               .arg(name);
    // If the transaction cannot start, the fixed failure text is returned and nothing has been
    // touched.
    try {
        m_dm->BeginTransaction();
    } catch (const VelmoraError &) {
        return failed;
    }
    try {
        const QList<UserReferences::Found> found = UserReferences::find(*m_dm, id, login);
        // Rows that still name the user end the transaction with a rollback, and the reply lists
        // what refers to the user.
        if (!found.isEmpty()) {
            m_dm->RollbackTransaction();
            return UserReferences::refusal(name, found);
        }
        // The user's rows in the personal tables are removed first, then the user row, all within
        // one transaction.
        for (const QString &personal : UserReferences::personalTables())
            m_dm->RunSQLFmt(QStringLiteral("delete from %s where user_id = %d"), personal, id.toLongLong());
        m_dm->RunSQLFmt(QStringLiteral("delete from users where user_id = %d"), id.toLongLong());
        m_dm->CommitTransaction();
    } catch (const VelmoraError &) {
        // Any database error during the check, the deletes or the commit rolls everything back,
        // and only the fixed text reaches the caller.
        m_dm->RollbackTransaction();
        return failed;
    }
    // The users are reread only after a successful commit; on each failure path the table is left
    // as it was.
    table(Users).open();
    return {};
}

void AdminModel::LoadRolePerms(const QVariant &roleId)
{
    // The role and the writer's SQL are set before loading, and LoadDataSet then replaces the
    // rows, so unstored rights of the previous role are lost.
    m_permsRoleId = roleId;
    table(RolesPerm).setSql(RolePermsSql(roleId));
    m_dm->LoadDataSet(cdsRolesPerm, RolePermsSql(roleId));
}

void AdminModel::StoreRolePerms()
{
    // Only Null is refused here; unlike SaveMembers, a key of 0 is accepted.
    if (m_permsRoleId.isNull())
        throw mErrorException(QStringLiteral("Надо выбрать роль предварительно"));
    const int c = cdsRolesPerm.indexOf(QStringLiteral("role_id"));
    // Writing the current role into every row also gives newly added rows their role before
    // ApplyDataSet writes the changes.
    for (int r = 0; r < cdsRolesPerm.rowCount(); ++r)
        cdsRolesPerm.setValue(r, c, m_permsRoleId.toLongLong());
    m_dm->ApplyDataSet(cdsRolesPerm, RolePermsSql(m_permsRoleId));
}

void AdminModel::ReopenBugActions()
{
    // The tables are reopened before the lists, so the lists read the same rows the grids now
    // show.
    table(BugActions).open();
    table(BugStates).open();
    bugActionChoices->reload(*m_dm);
    bugStatusChoices->reload(*m_dm);
}

QString AdminModel::VersionLabel(const QString &fileVersion)
{
    // Accepts one to four dot-separated digit groups. Anything else, such as "2.1-beta", is shown
    // untrimmed after the prefix.
    static const QRegularExpression numbers(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
    const QString text = fileVersion.trimmed();
    if (!numbers.match(text).hasMatch())
        return QStringLiteral("Версия ") + fileVersion;
    QStringList p = text.split(QLatin1Char('.'));
    // Pads to three parts, so "3.1" is treated as "3.1.0".
    while (p.size() < 3)
        p << QStringLiteral("0");
    const QString a = p[0], b = p[1], c = p[2], d = p.value(3);
    const bool cOmitted = c == QLatin1String("0");
    QString label = QStringLiteral("Версия ") + a;
    if (!(b == QLatin1String("0") && cOmitted))
        label += QLatin1Char('.') + b;
    if (!cOmitted)
        label += QLatin1Char('.') + c;
    if (!d.isEmpty())
        label += QStringLiteral(" (сборка %1)").arg(d);
    return label;
}

QStringList AdminModel::HotKeys()
{
    // Fixed help lines that the window joins with line breaks.
    return {QStringLiteral("F11 - показ перечня открытых экранных форм"),
            QStringLiteral("В окне составления планов тестирования"),
            QStringLiteral("  F2 - новый тест"),
            QStringLiteral("  + - раскрыть папку тестов"),
            QStringLiteral("  -  - закрыть папку тестов"),
            QStringLiteral("В форма шагов теста"),
            QStringLiteral("  F2 - создание нового шага теста")};
}
