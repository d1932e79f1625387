#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class TDM;

// The rows of other tables that name a user, either by the key users.user_id (bugs,
// events, notes, filters, group membership) or by the login text (the test plan,
// packages, runs, attachments and the change log). A user they name is not deleted:
// the rows would lose their author, tester or developer without a word.
class UserReferences
{
public:
    struct Found
    {
        QString what; // what the rows are, as the user reads it
        int rows = 0;
    };

    // Every kind of row that names the user, with its count; empty when none does.
    // A blank login is matched by key only.
    static QList<Found> find(TDM &dm, const QVariant &userId, const QString &login);
    // The refusal shown for a user that rows still name.
    static QString refusal(const QString &userName, const QList<Found> &found);
    // Tables of the user's own that are deleted together with the user.
    static QStringList personalTables();
};
