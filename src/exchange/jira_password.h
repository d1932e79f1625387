#pragma once

#include <QString>

class TDM;

// The JIRA password for this session. It is asked once and kept in memory only,
// never written anywhere; an older installation that still keeps it in
// "EXP"/"USER_PWD" goes on working with that value.
class JiraPassword
{
public:
    // The session's password, else the stored one, else the user is asked (through
    // the interaction seam); throws when the user declines.
    static QString Get(TDM &dm);
    static void Set(const QString &password);
    // Forgets it, e.g. after JIRA refused the login.
    static void Forget();
};
