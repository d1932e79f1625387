#pragma once

#include <QString>

class TDM;

// The JIRA password. It lives in the desktop keyring (SecretStore) and, for this
// session, in memory; without a keyring service it is asked once per session and
// written nowhere. An older installation that still keeps it in "EXP"/"USER_PWD"
// goes on working with that value until it is moved into the keyring.
class JiraPassword
{
public:
    enum class Move { NothingStored, Moved, NoKeyring };

    // The session's password, else the keyring's, else the database's, else the
    // user is asked (through the interaction seam) and the answer kept in the
    // keyring when there is one; throws when the user declines.
    static QString Get(TDM &dm);
    static void Set(const QString &password);
    // Forgets it here and in the keyring, e.g. after JIRA refused the login.
    static void Forget(TDM &dm);
    static void Forget();
    // Moves a password kept in the database into the keyring and clears it there;
    // the database keeps it when the keyring cannot take it.
    static Move MoveStoredToKeyring(TDM &dm);
    // When the database still holds the password, asks the administrator whether to
    // move it and says how it went.
    static void OfferMoveToKeyring(TDM &dm);
};
