/*
 * Tests the password digests, the conversion between Windows colour numbers and QColor, the
 * version label, and the admin model and window that edit users, groups, roles, rights and
 * settings. Each database test builds its own TestDatabase, so every test starts from the same
 * freshly filled schema. Model tests call AdminModel::Open before they reach any table, and window
 * tests call FormShow before they look at any grid. Results are read back with plain SQL through
 * `column` and with the grid models through `rowWhere` and `cell`. `db.ui` records every message
 * shown and supplies the scripted button answers.
 */
#include "test_database.h"

#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "security/admin_model.h"
#include "security/admin_window.h"
#include "security/password_hash.h"
#include "security/windows_color.h"
#include "widgets/data_set_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

namespace {

// Runs the query and returns the first column of every row as trimmed text, in the order the query
// gives them. A query with no rows gives an empty list, so a test can compare it with an empty
// QStringList.
QStringList column(TDM &dm, const QString &sql)
{
    // The rows are loaded into a local data set that is dropped on return, so nothing here touches
    // the form's own grids.
    ClientDataSet rows;
    dm.LoadDataSet(rows, sql);
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out << rows.value(r, 0).toString().trimmed();
    return out;
}

// Finds the first row whose raw value in `field`, trimmed, equals the text of `value`. It returns
// -1 when no row matches. Only the stored side is trimmed, so a `value` with outer spaces never
// matches. Raw values are used, so a choice column is matched by its key and not by the name it
// displays.
int rowWhere(const DataSetModel &model, const QString &field, const QVariant &value)
{
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.rawValue(r, field).toString().trimmed() == value.toString())
            return r;
    return -1;
}

// Builds the model index for a row and a named field, so tests never depend on the order of the
// columns.
QModelIndex cell(const DataSetModel &model, int row, const QString &field)
{
    return model.index(row, model.columnByName(field));
}

} // namespace

// Qt Test runs each private slot as one test. A slot ending in `_data` fills the table of rows for
// the slot of the same name without that ending, which then reads one row at a time with QFETCH.
class TestAdminWindow : public QObject
{
    Q_OBJECT

private slots:
    // ---- password digests

    void pbkdf2KnownAnswers_data()
    {
        // The same password and salt are run at 1, 2 and 4096 rounds, so a fault in the loop that
        // chains the rounds shows up as a difference between rows.
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expectedHex");
        QTest::newRow("one round") << QByteArray("password") << QByteArray("salt") << 1
                                   << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("two rounds") << QByteArray("password") << QByteArray("salt") << 2
                                    << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("4096 rounds") << QByteArray("password") << QByteArray("salt") << 4096
                                     << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        // The expected value has 80 hex digits, which asks for 40 bytes. That is more than one
        // 32-byte SHA-256 output, so the second block and the cut to the requested length are
        // checked.
        QTest::newRow("longer than one block")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
            << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
        // The salt is built with an explicit length of 6 so that its leading zero byte is kept and
        // not taken as the end of the text. The password is the UTF-8 bytes of a Cyrillic word.
        // The 128 expected hex digits ask for exactly two blocks.
        QTest::newRow("utf-8 password, salt with a zero byte, two blocks")
            << QStringLiteral("пароль").toUtf8() << QByteArray("\x00\x01salt", 6) << 3
            << QByteArray("a3ce168f7803b49f3ad4f73e32b82363bc4f2bae3bd500b8870018b5517a717e"
                          "c04be5ec06ee56d91aecfb11b661d10aa412612da85d3b045c69d1d8a55d995f");
    }
    void pbkdf2KnownAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expectedHex);
        // The requested length is half the number of hex digits, so every expected byte is
        // compared. For example, 64 digits ask for 32 bytes.
        QCOMPARE(PasswordHash::pbkdf2Sha256(password, salt, iterations, int(expectedHex.size() / 2)).toHex(), expectedHex);
    }

    void passwordDigestVerifies()
    {
        // The password holds a quote and a `$`. A `$` is the field separator of the stored form,
        // and the checks on the parts make sure it does not leak in.
        const QString typed = QStringLiteral("Пароль с ' и $");
        const QString a = PasswordHash::make(typed);
        const QString b = PasswordHash::make(typed);
        // The stored form has four parts separated by `$`: the scheme name, the number of rounds,
        // the salt in base64 and the digest.
        const QStringList parts = a.split(QLatin1Char('$'));
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], QStringLiteral("pbkdf2-sha256"));
        QCOMPARE(parts[1].toInt(), PasswordHash::DefaultIterations);
        QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), PasswordHash::SaltBytes);
        // Two digests of the same password differ only because the salt is new each time, yet both
        // verify.
        QVERIFY(a != b); // a fresh salt each time
        QVERIFY(!a.contains(typed));
        QVERIFY(PasswordHash::verify(typed, a));
        QVERIFY(PasswordHash::verify(typed, b));
        // A trailing space and a change of case in the first letter must both fail, so the
        // password is compared exactly.
        QVERIFY(!PasswordHash::verify(typed + QLatin1Char(' '), a));
        QVERIFY(!PasswordHash::verify(QStringLiteral("пароль с ' и $"), a));
    }

    // Each row is a stored value that isHash must reject. The rows cover a clear text value, an
    // empty value, another scheme, zero rounds, rounds that are not a number, salt text that is
    // not valid base64 and a form with only three parts.
    void storedValuesThatAreNoDigest_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("password kept in clear") << "secret";
        QTest::newRow("empty") << "";
        QTest::newRow("other scheme") << "md5$1$c2FsdA==$c2FsdA==";
        QTest::newRow("no rounds") << "pbkdf2-sha256$0$c2FsdA==$c2FsdA==";
        QTest::newRow("rounds not a number") << "pbkdf2-sha256$x$c2FsdA==$c2FsdA==";
        QTest::newRow("bad base64") << "pbkdf2-sha256$10$***$c2FsdA==";
        QTest::newRow("missing part") << "pbkdf2-sha256$10$c2FsdA==";
    }
    void storedValuesThatAreNoDigest()
    {
        QFETCH(QString, stored);
        QVERIFY(!PasswordHash::isHash(stored));
        // Verifying a value against itself must fail. A password kept in clear text therefore
        // never logs in when the same text is typed.
        QVERIFY(!PasswordHash::verify(stored, stored));
    }

    // ---- colours

    void windowsColorNumbers_data()
    {
        // A Windows colour number holds red in its lowest byte, then green, then blue. For
        // example, 0x123456 gives red 0x56, green 0x34 and blue 0x12.
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QColor>("color");
        QTest::newRow("black") << qint64(0) << QColor(0, 0, 0);
        QTest::newRow("red is the low byte") << qint64(0x0000FF) << QColor(255, 0, 0);
        QTest::newRow("green") << qint64(0x00FF00) << QColor(0, 255, 0);
        QTest::newRow("blue is the third byte") << qint64(0xFF0000) << QColor(0, 0, 255);
        // 16777184 is 0xFFFFE0, so red is 0xE0 and green and blue are 0xFF.
        QTest::newRow("seeded level colour") << qint64(16777184) << QColor(0xE0, 0xFF, 0xFF);
        QTest::newRow("mixed") << qint64(0x123456) << QColor(0x56, 0x34, 0x12);
        QTest::newRow("white") << qint64(0xFFFFFF) << QColor(255, 255, 255);
    }
    void windowsColorNumbers()
    {
        QFETCH(qint64, number);
        QFETCH(QColor, color);
        // Each row is checked in both directions, and none of the plain RGB numbers may count as a
        // system colour.
        QCOMPARE(WindowsColor::toQColor(number), color);
        QCOMPARE(qint64(WindowsColor::fromQColor(color)), number);
        QVERIFY(!WindowsColor::isSystemColor(number));
        // Alpha plays no part in the number.
        QColor translucent = color;
        translucent.setAlpha(10);
        QCOMPARE(qint64(WindowsColor::fromQColor(translucent)), number);
    }

    void windowsSystemColors()
    {
        // Stored as signed integers: system colours are negative numbers.
        const qint64 window = qint32(0x80000005u);
        QVERIFY(window < 0);
        QVERIFY(WindowsColor::isSystemColor(window));
        // System colour 5 is expected to take the current palette's Base colour, not a fixed RGB
        // value.
        QCOMPARE(WindowsColor::toQColor(window), QGuiApplication::palette().color(QPalette::Base));
        QVERIFY(!WindowsColor::toQColor(0x1FFFFFFF).isValid()); // "none"
        QVERIFY(!WindowsColor::toQColor(qint32(0x80000063u)).isValid()); // unknown index
        // Both a null value and 0 count as the default colour. A real colour number such as
        // 16777184 does not.
        QVERIFY(WindowsColor::isDefault(QVariant()));
        QVERIFY(WindowsColor::isDefault(QVariant(0)));
        QVERIFY(!WindowsColor::isDefault(QVariant(16777184)));
    }

    // ---- texts

    void versionLabel_data()
    {
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("label");
        QTest::newRow("all four") << "2.1.3.57" << "Версия 2.1.3 (сборка 57)";
        QTest::newRow("minor and release zero") << "1.0.0.57" << "Версия 1 (сборка 57)";
        QTest::newRow("minor zero, release not") << "1.0.3.4" << "Версия 1.0.3 (сборка 4)";
        QTest::newRow("release zero") << "1.2.0.0" << "Версия 1.2 (сборка 0)";
        QTest::newRow("no build number") << "2.5.1" << "Версия 2.5.1";
        QTest::newRow("two numbers") << "0.1" << "Версия 0.1";
        QTest::newRow("not a version") << "beta 7" << "Версия beta 7";
    }
    void versionLabel()
    {
        QFETCH(QString, fileVersion);
        QFETCH(QString, label);
        // VersionLabel is static, so no database or model is needed for this test.
        QCOMPARE(AdminModel::VersionLabel(fileVersion), label);
    }

    // ---- users: only whether a password is set

    void usersGridKeepsOnlyDigests_data()
    {
        // `storedBefore` is the value placed in root's password column before the model opens. A
        // null value leaves the seeded value, which shows as empty, so a fresh root has no
        // password.
        QTest::addColumn<QVariant>("storedBefore");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<bool>("changes");
        QTest::newRow("first password") << QVariant() << "Secret'1" << "" << true;
        QTest::newRow("legacy clear text is not shown") << QVariant("qwerty") << "new pass" << "задан" << true;
        // An empty entry must leave a legacy clear text value untouched and must not turn it into
        // a digest of the empty string.
        QTest::newRow("empty entry keeps the stored value") << QVariant("qwerty") << "" << "задан" << false;
    }
    void usersGridKeepsOnlyDigests()
    {
        QFETCH(QVariant, storedBefore);
        QFETCH(QString, typed);
        QFETCH(QString, shownBefore);
        QFETCH(bool, changes);

        TestDatabase db;
        TDM &dm = db.dm();
        // The password column is only overwritten when the row gives a value.
        if (!storedBefore.isNull())
            dm.RunSQLFmt(QStringLiteral("update users set password = '%s' where login = 'root'"), storedBefore.toString());
        AdminModel admin(&dm);
        admin.Open();
        DataSetModel &users = admin.table(AdminModel::Users);
        const int row = rowWhere(users, QStringLiteral("login"), QStringLiteral("root"));
        QVERIFY(row >= 0);
        const QModelIndex pw = cell(users, row, QStringLiteral("password"));
        // Any stored value, digest or clear text, shows only as the "set" text, and the value
        // itself is never displayed.
        QCOMPARE(pw.data(Qt::DisplayRole).toString(), shownBefore);
        QCOMPARE(pw.data(Qt::EditRole).toString(), QString()); // an editor never receives the value

        // Edits go through the model's setData and post, the same path the grid editor uses, and
        // then the column is read back with SQL.
        QVERIFY(users.setData(pw, typed));
        QVERIFY(users.post());
        const QVariant stored = dm.GetOneValue(QStringLiteral("select password from users where login = 'root'"));
        if (!changes) {
            // When nothing changes, the exact stored variant, including its clear text, must still
            // be in place.
            QCOMPARE(stored, storedBefore);
            return;
        }
        QVERIFY(PasswordHash::isHash(stored.toString()));
        QVERIFY(PasswordHash::verify(typed, stored.toString()));
        QVERIFY(!stored.toString().contains(typed));
        // After a change the cell shows the same text that PasswordSetText returns.
        QCOMPARE(pw.data(Qt::DisplayRole).toString(), AdminModel::PasswordSetText());
        // Nothing of the digest leaks into what any role of the grid gives out.
        for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole)})
            QVERIFY(!pw.data(role).toString().contains(QStringLiteral("pbkdf2")));
        // A user without a password shows nothing.
        const int dbo = rowWhere(users, QStringLiteral("login"), QStringLiteral("dbo"));
        // The dbo row is found by its login, and its password cell must show empty text.
        QCOMPARE(cell(users, dbo, QStringLiteral("password")).data().toString(), QString());
    }

    // ---- group members

    void membersSavedAsTicked_data()
    {
        // `before` is the membership written with SQL. `tick` and `untick` are applied in that
        // order through the grid, and `after` is the expected membership sorted by login. When one
        // user is both ticked and unticked, the untick comes last and wins.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("tick");
        QTest::addColumn<QStringList>("untick");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("two ticked into an empty group") << QStringList{} << QStringList{"ann", "bob"} << QStringList{}
                                                        << QStringList{"ann", "bob"};
        QTest::newRow("untick one, tick another")
            << QStringList{"ann", "cid"} << QStringList{"bob"} << QStringList{"cid"} << QStringList{"ann", "bob"};
        QTest::newRow("untick everyone") << QStringList{"ann", "bob", "cid"} << QStringList{}
                                         << QStringList{"ann", "bob", "cid"} << QStringList{};
        QTest::newRow("tick and untick the same user") << QStringList{"ann"} << QStringList{"cid"} << QStringList{"cid"}
                                                       << QStringList{"ann"};
    }
    void membersSavedAsTicked()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, tick);
        QFETCH(QStringList, untick);
        QFETCH(QStringList, after);

        TestDatabase db;
        TDM &dm = db.dm();
        // Three extra users are added whose names are their logins in upper case.
        for (const char *login : {"ann", "bob", "cid"})
            dm.RunSQLFmt(QStringLiteral("insert into users (login, name) values ('%s', '%s')"), QString::fromLatin1(login),
                         QString::fromLatin1(login).toUpper());
        dm.RunSQL(QStringLiteral("insert into user_groups (group_name) values ('Проверяющие')"));
        // LastIdentity is read right after each insert, so each key belongs to the group just
        // created.
        const int group = dm.LastIdentity();
        dm.RunSQL(QStringLiteral("insert into user_groups (group_name) values ('Другая')"));
        const int other = dm.LastIdentity();
        for (const QString &login : before)
            dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) select user_id, %d from users where login = '%s'"),
                         group, login);
        // The other group keeps its own member whatever happens to the first.
        dm.RunSQLFmt(QStringLiteral("insert into user_group_rel (user_id, group_id) select user_id, %d from users where login = 'bob'"),
                     other);

        AdminModel admin(&dm);
        admin.Open();
        admin.ChangeGroup(group);
        DataSetModel &members = admin.table(AdminModel::UserRoles);
        // The members grid holds one row for every user, ticked or not, so its size equals the
        // number of users.
        QCOMPARE(members.rowCount(), int(column(dm, QStringLiteral("select login from users")).size()));
        for (const QString &login : before) {
            const int r = rowWhere(members, QStringLiteral("login"), login);
            // Every user who was already a member must start out ticked.
            QCOMPARE(cell(members, r, QStringLiteral("related")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        }
        // Loading a group's members does not count as a change.
        QVERIFY(!admin.MembersChanged());
        for (const QString &login : tick)
            QVERIFY(members.setData(cell(members, rowWhere(members, QStringLiteral("login"), login), QStringLiteral("related")),
                                    Qt::Checked, Qt::CheckStateRole));
        for (const QString &login : untick)
            QVERIFY(members.setData(cell(members, rowWhere(members, QStringLiteral("login"), login), QStringLiteral("related")),
                                    Qt::Unchecked, Qt::CheckStateRole));
        // Nothing is written until another group becomes current.
        QCOMPARE(column(dm, Fmt(QStringLiteral("select u.login from user_group_rel r join users u on u.user_id = r.user_id where r.group_id = %d order by u.login"), group)),
                 before);
        // Making another group current saves the ticks of the group being left. Only after this do
        // the rows for the first group change.
        admin.ChangeGroup(other);
        QCOMPARE(column(dm, Fmt(QStringLiteral("select u.login from user_group_rel r join users u on u.user_id = r.user_id where r.group_id = %d order by u.login"), group)),
                 after);
        // This query has no order because the other group holds a single member.
        QCOMPARE(column(dm, Fmt(QStringLiteral("select u.login from user_group_rel r join users u on u.user_id = r.user_id where r.group_id = %d"), other)),
                 QStringList{QStringLiteral("bob")});
        // Once the save is done, the other group is the one the members grid shows.
        QCOMPARE(admin.MembersGroupId().toInt(), other);
    }

    void membersNeedAGroup()
    {
        TestDatabase db;
        AdminModel admin(&db.dm());
        admin.Open();
        // Members are loaded for a null key, as for a group whose row was not yet stored.
        admin.LoadMembers(QVariant()); // a new group without a key yet
        QVERIFY(admin.cdsUserRoles.rowCount() > 0);
        // The tick is set straight on the data set as "Y", which is the value the related column
        // holds for a ticked user.
        admin.cdsUserRoles.setValue(0, QStringLiteral("related"), QStringLiteral("Y"));
        const int relBefore = db.dm().GetOneValue(QStringLiteral("select count(*) from user_group_rel")).toInt();
        QString error;
        try {
            // Leaving this group with ticks but no key must raise the message below and not write
            // any membership rows.
            admin.ChangeGroup(1);
        } catch (const mErrorException &e) {
            error = e.message();
        }
        QCOMPARE(error, QStringLiteral("Надо выбрать группу предварительно"));
        // The count of membership rows over all groups stays the same, so nothing was written for
        // any key.
        QCOMPARE(db.dm().GetOneValue(QStringLiteral("select count(*) from user_group_rel")).toInt(), relBefore);
    }

    void membersFailureRollsBack()
    {
        TestDatabase db;
        TDM &dm = db.dm();
        dm.RunSQL(QStringLiteral("insert into users (login, name) values ('gone', 'Gone')"));
        AdminModel admin(&dm);
        admin.Open();
        // Group 1 becomes current, and its stored members are taken as the baseline.
        admin.ChangeGroup(1);
        const QStringList before = column(dm, QStringLiteral("select user_id from user_group_rel where group_id = 1 order by user_id"));
        QVERIFY(!before.isEmpty());
        // The ticked user disappears before the save: its insert fails after the delete ran.
        QVERIFY(admin.cdsUserRoles.locate(QStringLiteral("login"), QStringLiteral("gone")));
        admin.cdsUserRoles.setValue(admin.cdsUserRoles.recNo(), QStringLiteral("related"), QStringLiteral("Y"));
        // The ticked user is removed with SQL, so the model still holds a tick for a key that no
        // longer exists.
        dm.RunSQL(QStringLiteral("delete from users where login = 'gone'"));
        // The save fails with a DbError raised from the database layer and not from the model's
        // own checks.
        QVERIFY_THROWS_EXCEPTION(DbError, admin.SaveMembers());
        // No transaction may stay open after the failure. The delete that ran first is rolled
        // back, so group 1 keeps its earlier members.
        QVERIFY(!dm.InTransaction());
        QCOMPARE(column(dm, QStringLiteral("select user_id from user_group_rel where group_id = 1 order by user_id")), before);
        // The failed save keeps the ticks, so the user can correct them and save again.
        QVERIFY(admin.MembersChanged()); // the ticks are still there to correct
    }

    // ---- rights of a role

    void roleRightsStoredForTheCurrentRole()
    {
        TestDatabase db;
        TDM &dm = db.dm();
        AdminModel admin(&dm);
        admin.Open();
        // The role is found by its name, so the test does not depend on a seeded key.
        const int role = dm.GetOneValue(QStringLiteral("select role_id from user_roles where role_name = 'Разработчик ПО'")).toInt();
        admin.LoadRolePerms(role);
        const int rightsBefore = admin.cdsRolesPerm.rowCount();
        DataSetModel &perms = admin.table(AdminModel::RolesPerm);
        // insertRow returns the index of the new row, which is used here to fill in its mnemonic.
        const int row = perms.insertRow();
        QVERIFY(perms.setData(cell(perms, row, QStringLiteral("mnemonic")), QStringLiteral("EDITPLAN")));
        QVERIFY(admin.RolePermsChanged());
        // Moving to another role drops what was not stored.
        admin.LoadRolePerms(1);
        admin.LoadRolePerms(role);
        QCOMPARE(admin.cdsRolesPerm.rowCount(), rightsBefore);

        const int again = perms.insertRow();
        QVERIFY(perms.setData(cell(perms, again, QStringLiteral("mnemonic")), QStringLiteral("EDITPLAN")));
        // StoreRolePerms writes the pending row. The key of the loaded role must go into it, which
        // the next two checks show.
        admin.StoreRolePerms();
        QVERIFY(!admin.RolePermsChanged());
        QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from user_role_perm where role_id = %d and mnemonic = 'EDITPLAN'"), role).toInt(), 1);
        // No right may be stored without a role, which would happen if the new row missed the
        // current role's key.
        QCOMPARE(dm.GetOneValue(QStringLiteral("select count(*) from user_role_perm where role_id is null")).toInt(), 0);
    }

    // ---- deleting users

    void userDeletedOnlyWhenNothingNamesIt_data()
    {
        QTest::addColumn<QString>("login");
        // `%1` and `%2` in the setup lines are replaced with plain text substitution. They are not
        // QString::arg placeholders.
        QTest::addColumn<QStringList>("setup"); // %1: the user's key, %2: another user's key
        QTest::addColumn<QStringList>("refusal"); // the lines naming what refers; empty: deleted
        // Rows that refer only to the other user, and login columns holding near misses such as
        // 'anna', 'anne' and 'an', must not block the delete. The user's own settings and read
        // marks are deleted together with the user.
        QTest::newRow("only the user's own settings and read marks")
            << "ann"
            << QStringList{"insert into user_settings (user_id, prop_name, prop_data) values (%1, 'FONT', 'Arial')",
                           "insert into bug_read_notes (bug_note_id, user_id) values (7, %1)",
                           "insert into bugs (caption, tester_id, developer_id) values ('чужая', %2, %2)",
                           "insert into bug_events (bug_id, user_id, status) values (1, %2, 'Создан')",
                           "insert into user_group_rel (user_id, group_id) values (%2, 1)",
                           "insert into test_cases (name, user_id, locked_user) values ('t', 'anna', 'anne')",
                           "insert into log_events (table_name, operation, table_key, user_id) values ('bugs', 'I', 1, 'an')"}
            << QStringList{};
        QTest::newRow("tester of two bugs")
            << "ann"
            << QStringList{"insert into bugs (caption, tester_id) values ('a', %1)",
                           "insert into bugs (caption, tester_id) values ('b', %1)"}
            << QStringList{"- ошибки (тестировщик): 2"};
        QTest::newRow("developer and author of an event")
            << "ann"
            << QStringList{"insert into bugs (caption, developer_id) values ('a', %1)",
                           "insert into bug_events (bug_id, user_id, status) values (1, %1, 'Создан')"}
            << QStringList{"- ошибки (разработчик): 1", "- события ошибок: 1"};
        QTest::newRow("author of a note and of a stored filter")
            << "ann"
            << QStringList{"insert into bug_notes (bug_id, note, user_id) values (1, 'n', %1)",
                           "insert into bug_filters (user_id, caption) values (%1, 'Мои')"}
            << QStringList{"- заметки к ошибкам: 1", "- сохранённые фильтры ошибок: 1"};
        QTest::newRow("member of a group")
            << "ann" << QStringList{"insert into user_group_rel (user_id, group_id) values (%1, 1)"}
            << QStringList{"- группы (снимите отметки на закладке «Группы»): 1"};
        // The login columns match 'ANN' and 'Ann' to the login 'ann', so each of the three rows is
        // counted.
        QTest::newRow("test plan rows by login in another letter case")
            << "ann"
            << QStringList{"insert into test_case_tree (name, user_id) values ('g', 'ANN')",
                           "insert into test_cases (name, user_id, locked_user) values ('t', 'root', 'Ann')",
                           "insert into test_steps (name, user_id) values ('s', 'ann')"}
            << QStringList{"- группы тестов: 1", "- тесты, занятые на редактирование: 1", "- шаги тестов: 1"};
        // The event row also refers to test case 1, which is inserted before the setup lines run.
        QTest::newRow("packages, runs and the change log")
            << "ann"
            << QStringList{"insert into test_labs (name, user_id) values ('p', 'ann')",
                           "insert into run_steps (run_state, user_id) values ('PASS', 'ann')",
                           "insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, lu_time) "
                           "values (1, 'ann', 1, 2, '2024-01-01 00:00:00')",
                           "insert into log_events (table_name, operation, table_key, user_id) values ('bugs', 'U', 1, 'ann')"}
            << QStringList{"- история состояний тестов: 1", "- пакеты тестов: 1", "- шаги прогонов: 1", "- журнал изменений: 1"};
        // 'O''Hara' in the SQL is the text O'Hara, which matches the login o'hara regardless of
        // case.
        QTest::newRow("login with a quote")
            << "o'hara" << QStringList{"insert into attachments (file_name, user_id) values ('f', 'O''Hara')"}
            << QStringList{"- вложения: 1"};
    }
    void userDeletedOnlyWhenNothingNamesIt()
    {
        QFETCH(QString, login);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, refusal);
        TestDatabase db;
        TDM &dm = db.dm();
        // The login passes through SqlText before it goes into the quoted literal, which the
        // o'hara row needs.
        dm.RunSQLFmt(QStringLiteral("insert into users (login, name) values ('%s', 'Анна')"), SqlText(login));
        const int user = dm.LastIdentity();
        dm.RunSQL(QStringLiteral("insert into users (login, name) values ('other', 'Другой')"));
        const int other = dm.LastIdentity();
        dm.RunSQL(QStringLiteral("insert into test_cases (name) values ('случай')"));
        for (const QString &sql : setup)
            dm.RunSQL(QString(sql).replace(QLatin1String("%1"), QString::number(user)).replace(QLatin1String("%2"), QString::number(other)));
        // Row counts of every table any setup line can touch. A refused delete must leave all of
        // them as they were.
        QStringList tables{"users", "user_settings", "bug_read_notes", "bugs", "bug_events", "bug_notes", "bug_filters",
                           "user_group_rel", "test_case_tree", "test_cases", "test_steps", "test_labs", "run_steps",
                           "test_case_events", "attachments", "log_events"};
        // Each entry reads "table=count", so two snapshots compare as two lists and a difference
        // names the table.
        auto counts = [&] {
            QStringList out;
            for (const QString &t : tables)
                out << t + QLatin1Char('=') + dm.GetOneValue(QStringLiteral("select count(*) from ") + t).toString();
            return out;
        };
        const QStringList before = counts();

        AdminModel admin(&dm);
        admin.Open();
        QVERIFY(admin.tcUsers.locate(QStringLiteral("user_id"), user));
        const int row = admin.tcUsers.recNo();
        // The refusal text is built first, and DeleteUser must return the same text. An empty text
        // means the delete went ahead.
        const QString refused = admin.UserDeleteRefusal(row);
        const QString result = admin.DeleteUser(row);
        QCOMPARE(result, refused);
        // No transaction is left open in either outcome.
        QVERIFY(!dm.InTransaction());
        if (refusal.isEmpty()) {
            QVERIFY2(result.isEmpty(), qPrintable(result));
            QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from users where user_id = %d"), user).toInt(), 0);
            QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from user_settings where user_id = %d"), user).toInt(), 0);
            QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from bug_read_notes where user_id = %d"), user).toInt(), 0);
            // The deleted user's row leaves the users grid, and the other user's row stays.
            QVERIFY(!admin.tcUsers.locate(QStringLiteral("user_id"), user));
            QVERIFY(admin.tcUsers.locate(QStringLiteral("user_id"), other));
            // What names the other user stays as it was.
            QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from bugs where tester_id = %d"), other),
                     dm.GetOneValue(QStringLiteral("select count(*) from bugs")));
            return;
        }
        QStringList lines = result.split(QLatin1Char('\n'));
        // The first line names the user by display name. Each later line is one referring kind
        // with its count, and these lines may come in any order.
        QCOMPARE(lines.takeFirst(), QStringLiteral("Пользователя «Анна» нельзя удалить: на него ссылаются"));
        for (const QString &line : refusal)
            QVERIFY2(lines.contains(line), qPrintable(result));
        // Besides the expected lines, no other lines are allowed.
        QCOMPARE(lines.size(), refusal.size());
        QCOMPARE(counts(), before);
        QVERIFY(admin.tcUsers.locate(QStringLiteral("user_id"), user));
    }

    void deletingAUserAsksFirst()
    {
        TestDatabase db;
        TDM &dm = db.dm();
        dm.RunSQL(QStringLiteral("insert into users (login, name) values ('bob', 'Боб')"));
        dm.RunSQL(QStringLiteral("insert into users (login, name) values ('ann', 'Анна')"));
        dm.RunSQL(QStringLiteral("insert into user_group_rel (user_id, group_id) select user_id, 1 from users where login = 'ann'"));
        // The window is opened on the test database, and the users grid is found through the form.
        TKorvelAboutForm form(&dm);
        form.FormShow();
        form.show();
        QTableView *view = form.grid(AdminModel::Users);
        DataSetModel *users = form.gridModel(AdminModel::Users);
        auto userCount = [&](const char *login) {
            return dm.GetOneValueFmt(QStringLiteral("select count(*) from users where login = '%s'"), QString::fromLatin1(login)).toInt();
        };

        view->setCurrentIndex(cell(*users, rowWhere(*users, QStringLiteral("login"), QStringLiteral("bob")), QStringLiteral("name")));
        db.ui.buttonAnswers = {UserInteraction::No};
        // Ctrl+Delete on the grid asks the question, and the scripted answer No keeps the user.
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Удалить пользователя «Боб»?")});
        QCOMPARE(db.ui.messages[0].icon, UserInteraction::Question);
        QCOMPARE(userCount("bob"), 1);
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier); // answered Yes
        QCOMPARE(db.ui.messages.size(), 2);
        QCOMPARE(userCount("bob"), 0);
        // After the confirmed delete, the row is also gone from the grid model.
        QCOMPARE(rowWhere(*users, QStringLiteral("login"), QStringLiteral("bob")), -1);

        // A group member: refused with what refers, without a question or a driver's text.
        db.ui.messages.clear();
        view->setCurrentIndex(cell(*users, rowWhere(*users, QStringLiteral("login"), QStringLiteral("ann")), QStringLiteral("name")));
        // The delete is started through the grid's own action, the same path as the keyboard
        // shortcut.
        view->findChild<QAction *>(QStringLiteral("acDeleteRow"))->trigger();
        // A refusal is shown at once as a single warning, without the confirming question first.
        QCOMPARE(db.ui.messages.size(), 1);
        QCOMPARE(db.ui.messages[0].icon, UserInteraction::Warning);
        QVERIFY2(db.ui.messages[0].text.contains(QStringLiteral("группы")), qPrintable(db.ui.messages[0].text));
        // The message comes from the model's refusal text, not from a constraint error raised by
        // the database.
        QVERIFY(!db.ui.messages[0].text.contains(QStringLiteral("constraint"), Qt::CaseInsensitive));
        QCOMPARE(userCount("ann"), 1);
        QVERIFY(rowWhere(*users, QStringLiteral("login"), QStringLiteral("ann")) >= 0);
    }

    // ---- the window

    void windowFilledFromFreshDatabase()
    {
        TestDatabase db;
        TKorvelAboutForm form(&db.dm());
        form.FormShow();
        // The title and the tab titles, in their order, must match the window's layout.
        QCOMPARE(form.windowTitle(), QStringLiteral("О программе - Менеджер тестов"));
        auto *tabs = form.findChild<QTabWidget *>(QStringLiteral("pcMain"));
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"Горячие клавиши", "Настройки", "Статусы", "Переход состояний ошибок",
                                      "Цвета групп тестов", "Пользователи", "Группы", "Роли", "Объекты", "Полномочия",
                                      "О программе"}));
        // The hot keys text is split on line breaks and compared line by line with the model's
        // list.
        QCOMPARE(form.findChild<QPlainTextEdit *>(QStringLiteral("mmHotKeys"))->toPlainText().split(QLatin1Char('\n')),
                 AdminModel::HotKeys());
        QVERIFY(form.findChild<QLabel *>(QStringLiteral("lbVersion"))->text().startsWith(QStringLiteral("Версия ")));
        // Every grid is filled from the fresh database. The rights grid is checked on its own
        // after the loop, since it shows the rights of the first role.
        for (int g = 0; g < AdminModel::GridCount; ++g) {
            if (g == AdminModel::RolesPerm)
                continue; // the first role's rights: present after the upgrade, checked below
            QVERIFY2(form.gridModel(AdminModel::Grid(g))->rowCount() > 0, qPrintable(QString::number(g)));
        }
        QVERIFY(form.gridModel(AdminModel::RolesPerm)->rowCount() > 0);
        // Choice columns show names, not keys.
        DataSetModel *grants = form.gridModel(AdminModel::Permission);
        // Choice columns show the name looked up for the stored key, so row 0 of the grants shows
        // a role name and a group name.
        QCOMPARE(cell(*grants, 0, QStringLiteral("role_id")).data().toString(), QStringLiteral("Руководитель"));
        QCOMPARE(cell(*grants, 0, QStringLiteral("group_id")).data().toString(), QStringLiteral("Базовая группа"));
        // When the environment variable names a folder, each tab is shown and saved as
        // admin_tab_N.png, with N counted from 1. When the variable is not set, nothing is saved.
        if (const QString dir = qEnvironmentVariable("VELMORA_ADMIN_SCREENSHOTS"); !dir.isEmpty()) {
            form.resize(1300, 640);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QTest::qWait(50);
                QVERIFY(form.grab().save(QDir(dir).filePath(QStringLiteral("admin_tab_%1.png").arg(i + 1))));
            }
        }
    }

    void settingWritesShowLineTree_data()
    {
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<bool>("checkedBefore");
        QTest::addColumn<QString>("storedAfterClick");
        // The rows give the start state: no stored value, then "Y", then "N". The check box starts
        // ticked only for "Y", and each click writes the opposite value.
        QTest::newRow("absent") << QString() << false << "Y";
        QTest::newRow("on") << "Y" << true << "N";
        QTest::newRow("off") << "N" << false << "Y";
    }
    void settingWritesShowLineTree()
    {
        QFETCH(QString, storedBefore);
        QFETCH(bool, checkedBefore);
        QFETCH(QString, storedAfterClick);
        TestDatabase db;
        // The setting is written only when the row gives a stored value.
        if (!storedBefore.isNull())
            db.dm().WriteSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree"), storedBefore, QString());
        TKorvelAboutForm form(&db.dm());
        form.FormShow();
        auto *box = form.findChild<QCheckBox *>(QStringLiteral("cbShowLine"));
        QVERIFY(box);
        QCOMPARE(box->isChecked(), checkedBefore);
        // Opening the window only reads the setting and must not write a default value.
        QCOMPARE(db.dm().ReadSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree")), storedBefore);
        box->click();
        QCOMPARE(db.dm().ReadSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree")), storedAfterClick);
        // The first write also stores the setting's description text.
        QCOMPARE(db.dm().GetOneValue(QStringLiteral("select description from sys_params where system_id = 'INTF' and var_name = 'ShowLineTree'")).toString(),
                 QStringLiteral("Показывать линии в дереве тестов"));
        box->click();
        QCOMPARE(db.dm().ReadSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree")),
                 storedAfterClick == QLatin1String("Y") ? QStringLiteral("N") : QStringLiteral("Y"));
        // Clicking twice updates the same setting row and never adds a second one.
        QCOMPARE(db.dm().GetOneValue(QStringLiteral("select count(*) from sys_params where var_name = 'ShowLineTree'")).toInt(), 1);
    }

    void levelColourPickedIsStoredAsWindowsNumber()
    {
        TestDatabase db;
        TKorvelAboutForm form(&db.dm());
        form.FormShow();
        QColor offered;
        // The colour dialog is replaced by a hook that records the colour offered and returns a
        // fixed choice.
        form.chooseColor = [&](const QColor &initial, QWidget *) {
            offered = initial;
            return QColor(0x12, 0x34, 0x56);
        };
        DataSetModel *levels = form.gridModel(AdminModel::Levels);
        const int row = rowWhere(*levels, QStringLiteral("name"), QStringLiteral("Заголовок 2"));
        // pickColor opens the chooser for the cell and, when a valid colour comes back, puts it
        // into the row as an edit.
        form.pickColor(AdminModel::Levels, cell(*levels, row, QStringLiteral("color")));
        QCOMPARE(offered, QColor(0xE0, 0xFF, 0xFF)); // the stored 16777184
        QVERIFY(form.postGrid(AdminModel::Levels));
        // The chosen RGB 12 34 56 is stored as 0x563412, because red goes into the lowest byte.
        QCOMPARE(db.dm().GetOneValue(QStringLiteral("select color from test_case_tree_levels where name = 'Заголовок 2'")).toInt(),
                 0x563412);
        // The cell shows the colour as #RRGGBB text and gives the QColor as its decoration.
        QCOMPARE(cell(*levels, row, QStringLiteral("color")).data().toString(), QStringLiteral("#123456"));
        QCOMPARE(cell(*levels, row, QStringLiteral("color")).data(Qt::DecorationRole).value<QColor>(), QColor(0x12, 0x34, 0x56));
        // Cancelling the picker changes nothing.
        form.chooseColor = [](const QColor &, QWidget *) { return QColor(); };
        form.pickColor(AdminModel::Levels, cell(*levels, row, QStringLiteral("color")));
        QCOMPARE(form.model().table(AdminModel::Levels).editRow(), -1);
    }

    void membersSavedOnClose_data()
    {
        // `saveFails` removes the ticked user before the close. `closeWithoutSaving` is the
        // scripted answer to the question asked after a failed save.
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("closeWithoutSaving");
        QTest::addColumn<bool>("closed");
        QTest::newRow("saved") << false << false << true;
        QTest::newRow("save fails, stay to correct") << true << false << false;
        QTest::newRow("save fails, close without saving") << true << true << true;
    }
    void membersSavedOnClose()
    {
        QFETCH(bool, saveFails);
        QFETCH(bool, closeWithoutSaving);
        QFETCH(bool, closed);
        TestDatabase db;
        TDM &dm = db.dm();
        dm.RunSQL(QStringLiteral("insert into users (login, name) values ('ann', 'Анна')"));
        dm.RunSQL(QStringLiteral("insert into user_groups (group_name) values ('Только Анна')"));
        const int group = dm.LastIdentity();
        TKorvelAboutForm form(&dm);
        form.FormShow();
        form.show();
        DataSetModel *groups = form.gridModel(AdminModel::Groups);
        // Making a group row current in the groups grid also makes it the group whose members are
        // shown.
        form.grid(AdminModel::Groups)->setCurrentIndex(cell(*groups, rowWhere(*groups, QStringLiteral("group_id"), group), QStringLiteral("group_name")));
        QCOMPARE(form.model().MembersGroupId().toInt(), group);
        DataSetModel *members = form.gridModel(AdminModel::UserRoles);
        QVERIFY(members->setData(cell(*members, rowWhere(*members, QStringLiteral("login"), QStringLiteral("ann")), QStringLiteral("related")),
                                 Qt::Checked, Qt::CheckStateRole));
        // The ticked user is deleted, so the membership insert on close fails in the same way as
        // in membersFailureRollsBack.
        if (saveFails)
            dm.RunSQL(QStringLiteral("delete from users where login = 'ann'")); // the ticked user is gone
        // Yes closes without saving, and No keeps the window open so the ticks can be corrected.
        db.ui.buttonAnswers = {closeWithoutSaving ? UserInteraction::Yes : UserInteraction::No};
        // Closing saves the pending members first. A question is asked only when that save fails.
        form.reject();
        QCOMPARE(form.isVisible(), !closed);
        QCOMPARE(db.ui.messages.size(), saveFails ? 1 : 0);
        if (saveFails)
            QCOMPARE(db.ui.messages[0].icon, UserInteraction::Question);
        // After a failed save the group has no members, because the tick pointed at a deleted user
        // and nothing was written.
        QCOMPARE(column(dm, Fmt(QStringLiteral("select u.login from user_group_rel r join users u on u.user_id = r.user_id where r.group_id = %d"), group)),
                 saveFails ? QStringList{} : QStringList{QStringLiteral("ann")});
        QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from user_group_rel where group_id = %d"), group).toInt(), saveFails ? 0 : 1);
        QVERIFY(!dm.InTransaction());
        // The ticks stay pending after a failed save, whether the window closed or not.
        QCOMPARE(form.model().MembersChanged(), saveFails);
    }

    void rejectedRowStaysInEdit_data()
    {
        QTest::addColumn<int>("grid");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("check"); // the stored value, unchanged
        // Each row puts one bad value into a stored row. The database refuses the value with the
        // given constraint text, and the `check` query must read the same result before and after.
        QTest::newRow("group without a name")
            << int(AdminModel::Groups) << "group_name" << "Базовая группа" << "group_name" << QVariant()
            << "NOT NULL constraint failed" << "select group_name from user_groups where group_id = 1";
        QTest::newRow("state key used twice")
            << int(AdminModel::TestStates) << "name" << "Designed" << "test_case_state_id" << QVariant("1")
            << "UNIQUE constraint failed" << "select test_case_state_id from test_case_states where name = 'Designed'";
        QTest::newRow("grant of a role that does not exist")
            << int(AdminModel::Permission) << "permission_id" << "1" << "role_id" << QVariant(999)
            << "FOREIGN KEY constraint failed" << "select role_id from permissions where permission_id = 1";
        // Changing the old status of the 'Снят' transition would duplicate a transition that
        // already exists, so its row from 'Создан' must still be counted as before.
        QTest::newRow("transition given twice")
            << int(AdminModel::BugActionsOldStat) << "action_name" << "Снят" << "old_status" << QVariant("Отменим?")
            << "UNIQUE constraint failed"
            << "select count(*) from bug_actions_old_stat where action_name = 'Снят' and old_status = 'Создан'";
    }
    void rejectedRowStaysInEdit()
    {
        QFETCH(int, grid);
        QFETCH(QString, keyField);
        QFETCH(QString, key);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        QFETCH(QString, check);

        TestDatabase db;
        // A second group is added so that the groups grid also has a row to move to.
        db.dm().RunSQL(QStringLiteral("insert into user_groups (group_name) values ('Вторая')"));
        TKorvelAboutForm form(&db.dm());
        form.FormShow();
        const auto g = AdminModel::Grid(grid);
        DataSetModel *model = form.gridModel(g);
        QTableView *view = form.grid(g);
        QVERIFY(model->rowCount() >= 2);
        const QVariant storedBefore = db.dm().GetOneValue(check);
        const int row = rowWhere(*model, keyField, key);
        QVERIFY(row >= 0);
        view->setCurrentIndex(cell(*model, row, field));
        QVERIFY(model->setData(cell(*model, row, field), value));
        // setData leaves the row in edit, and nothing reaches the database yet.
        QCOMPARE(form.model().table(g).editRow(), row);

        // Leaving the row sends it; the database refuses.
        const int elsewhere = row == 0 ? 1 : 0;
        view->setCurrentIndex(model->index(elsewhere, 0));
        // The failed post puts the current index back on the edited row. QTRY waits because the
        // move back may happen after the event loop runs.
        QTRY_COMPARE(view->currentIndex().row(), row);
        QCOMPARE(db.ui.messages.size(), 1);
        QVERIFY2(db.ui.messages[0].text.contains(message), qPrintable(db.ui.messages[0].text));
        // The database error is shown as a critical message that holds the driver's constraint
        // text.
        QCOMPARE(db.ui.messages[0].icon, UserInteraction::Critical);
        QCOMPARE(form.model().table(g).editRow(), row);
        // The typed value stays in the model, null when the row set null, so the user can correct
        // it.
        QCOMPARE(model->rawValue(row, field).isNull(), value.isNull());
        QCOMPARE(db.dm().GetOneValue(check), storedBefore);
        // Closing is refused as well while the row is in edit.
        form.show();
        // Closing while the row is in edit fails again and adds a second message.
        form.reject();
        QVERIFY(form.isVisible());
        QCOMPARE(db.ui.messages.size(), 2);
        // Escape gives the row up.
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(form.model().table(g).editRow(), -1);
        QVERIFY(!form.model().table(g).hasChanges());
        QCOMPARE(rowWhere(*model, keyField, key) >= 0, true);
        form.reject();
        QVERIFY(!form.isVisible());
    }

    void typedNumbersMustConvert_data()
    {
        // The sort_ord column takes whole numbers only. A fraction or trailing letters are refused
        // before anything is posted.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("digits") << "12" << true;
        QTest::newRow("negative") << "-3" << true;
        QTest::newRow("letters") << "12a" << false;
        QTest::newRow("fraction in an integer column") << "1.5" << false;
    }
    void typedNumbersMustConvert()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        TestDatabase db;
        AdminModel admin(&db.dm());
        admin.Open();
        DataSetModel &states = admin.table(AdminModel::TestStates);
        // The spy catches the model's refused signal, which carries the message as its first
        // argument.
        QSignalSpy refused(&states, &DataSetModel::refused);
        // setData returns false for text that does not convert, and in that case no edit row is
        // left open.
        QCOMPARE(states.setData(cell(states, 0, QStringLiteral("sort_ord")), typed), accepted);
        if (accepted) {
            QVERIFY(states.post());
            // An accepted number is stored, and its text read back matches what was typed.
            QCOMPARE(db.dm().GetOneValue(QStringLiteral("select sort_ord from test_case_states where test_case_state_id = 1")).toString(),
                     typed);
        } else {
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused[0][0].toString(), QStringLiteral("Неверное число."));
            QCOMPARE(admin.table(AdminModel::TestStates).editRow(), -1);
        }
    }

    void grantAddedWithTheMouseOnly()
    {
        TestDatabase db;
        TDM &dm = db.dm();
        dm.RunSQL(QStringLiteral("insert into user_groups (group_name) values ('Наблюдатели')"));
        const int group = dm.LastIdentity();
        TKorvelAboutForm form(&dm);
        form.FormShow();
        // The window is sized and shown for real, because the drop-downs are opened with real
        // mouse clicks.
        form.resize(1000, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *tabs = form.findChild<QTabWidget *>(QStringLiteral("pcMain"));
        tabs->setCurrentWidget(form.findChild<QWidget *>(QStringLiteral("tsPermission")));
        QTableView *view = form.grid(AdminModel::Permission);
        DataSetModel *grants = form.gridModel(AdminModel::Permission);
        const int rowsBefore = grants->rowCount();

        // Opens the drop-down of a cell's editor with a click on its arrow and picks an entry.
        auto pick = [&](const QModelIndex &index, const QString &text) {
            view->scrollTo(index);
            QPointer<QComboBox> combo = view->findChild<QComboBox *>(QStringLiteral("cb_") + grants->column(index.column()).field);
            if (!combo) {
                const QRect r = view->visualRect(index);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
                combo = view->findChild<QComboBox *>(QStringLiteral("cb_") + grants->column(index.column()).field);
            }
            QVERIFY(combo);
            // The click lands 4 pixels inside the combo box's right edge, on the arrow, which
            // opens the list.
            QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 4, combo->height() / 2));
            QTest::qWait(20);
            // The new row and its editor are still there while the list is open.
            QCOMPARE(grants->rowCount(), rowsBefore + 1);
            QVERIFY(combo);
            QTRY_VERIFY(combo->view()->isVisible());
            const int item = combo->findText(text);
            QVERIFY2(item >= 0, qPrintable(text));
            QAbstractItemView *list = combo->view();
            const QPoint at = list->visualRect(list->model()->index(item, 0)).center();
            // Waiting longer than the double-click interval keeps the item click from being taken
            // as part of the click that opened the list.
            QTest::qWait(QApplication::doubleClickInterval() + 50); // a release right after opening only opens
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            // Clicking the item closes the list, and the combo box then shows the picked text.
            QTRY_VERIFY(!list->isVisible());
            QCOMPARE(combo->currentText(), text);
        };

        // The grid's popup menu adds the row.
        QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
        auto *acInsert = view->findChild<QAction *>(QStringLiteral("acInsertRow"));
        QVERIFY(acInsert && view->actions().contains(acInsert));
        acInsert->trigger();
        QCOMPARE(grants->rowCount(), rowsBefore + 1);
        // The inserted row is appended at the end, so its index equals the row count before the
        // insert.
        const int row = rowsBefore;
        pick(cell(*grants, row, QStringLiteral("perm_obj_id")), QStringLiteral("Категории ошибок"));
        pick(cell(*grants, row, QStringLiteral("role_id")), QStringLiteral("Разработчик ПО"));
        pick(cell(*grants, row, QStringLiteral("group_id")), QStringLiteral("Наблюдатели"));
        // Leaving the row with a click on another one writes it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell(*grants, 0, QStringLiteral("role_id"))).center());
        QTRY_COMPARE(form.model().table(AdminModel::Permission).editRow(), -1);
        // No message may be shown, neither an error nor a question.
        QCOMPARE(db.ui.texts(), QStringList());
        QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from permissions p join user_roles r on r.role_id = p.role_id "
                                                  "where p.group_id = %d and p.perm_obj_id = 2 and r.role_name = 'Разработчик ПО'"),
                                   group).toInt(),
                 1);
    }

    void insertedRowsReachTheTable()
    {
        TestDatabase db;
        TKorvelAboutForm form(&db.dm());
        form.FormShow();
        DataSetModel *groups = form.gridModel(AdminModel::Groups);
        // insertRow appends an empty row, and the last row of the model is taken as the new one.
        form.insertRow(AdminModel::Groups);
        const int row = groups->rowCount() - 1;
        // The group name contains quotes, so the later lookup doubles them inside the SQL literal.
        QVERIFY(groups->setData(cell(*groups, row, QStringLiteral("group_name")), QStringLiteral("Группа 'Б'")));
        // The members of the new group: ticking and moving to another group saves them.
        DataSetModel *members = form.gridModel(AdminModel::UserRoles);
        const int root = rowWhere(*members, QStringLiteral("login"), QStringLiteral("root"));
        QVERIFY(members->setData(cell(*members, root, QStringLiteral("related")), Qt::Checked, Qt::CheckStateRole));
        // Moving to row 0 stores the new group and then saves root as its member under the key it
        // was given.
        form.grid(AdminModel::Groups)->setCurrentIndex(groups->index(0, 0));
        const int id = db.dm().GetOneValue(QStringLiteral("select group_id from user_groups where group_name = 'Группа ''Б'''")).toInt();
        QVERIFY(id > 1);
        // The key generated on insert is copied back into the model row.
        QCOMPARE(groups->rawValue(row, QStringLiteral("group_id")).toInt(), id);
        QCOMPARE(column(db.dm(), Fmt(QStringLiteral("select u.login from user_group_rel r join users u on u.user_id = r.user_id where r.group_id = %d"), id)),
                 QStringList{QStringLiteral("root")});
        QCOMPARE(db.ui.messages.size(), 0);
        // An inserted row nothing was typed into is dropped, not sent.
        const int count = groups->rowCount();
        // A row inserted but left empty is dropped when the grid moves off it. The row count goes
        // back and no message appears.
        form.insertRow(AdminModel::Groups);
        QCOMPARE(groups->rowCount(), count + 1);
        form.grid(AdminModel::Groups)->setCurrentIndex(groups->index(0, 0));
        QCOMPARE(groups->rowCount(), count);
        QCOMPARE(db.ui.messages.size(), 0);
        // Deleting a group that still has members is refused by the database and the row stays.
        const int base = rowWhere(*groups, QStringLiteral("group_name"), QStringLiteral("Базовая группа"));
        // Column 1 of the base group's row is selected, so the delete acts on that row.
        form.grid(AdminModel::Groups)->setCurrentIndex(groups->index(base, 1));
        // The base group still has members, so the database refuses the delete with a foreign key
        // error and the grid keeps the row.
        form.deleteRow(AdminModel::Groups);
        QCOMPARE(db.ui.messages.size(), 1);
        QVERIFY(db.ui.messages[0].text.contains(QStringLiteral("FOREIGN KEY constraint failed")));
        QCOMPARE(groups->rowCount(), count);
        QVERIFY(rowWhere(*groups, QStringLiteral("group_name"), QStringLiteral("Базовая группа")) >= 0);
    }
};

// QTEST_MAIN builds the application object and runs every private slot of the class in order. A
// QApplication is needed because the tests create widgets.
QTEST_MAIN(TestAdminWindow)
#include "tst_admin_window.moc"
