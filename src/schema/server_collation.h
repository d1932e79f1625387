#pragma once

#include <QString>
#include <QVariant>

class TDM;

// The collation of a SQL Server database and whether the program can work in it.
// Databases of the older program keep Cyrillic in varchar columns, and the
// program's own statements send Cyrillic literals without the N prefix; both are
// right only when the collation's code page is 1251.
class ServerCollation
{
public:
    static constexpr int RequiredCodePage = 1251;
    // The collation to create the database with.
    static QString Recommended() { return QStringLiteral("Cyrillic_General_CI_AS"); }

    ServerCollation() = default;
    // The name and code page as the server reports them (either may be Null).
    ServerCollation(const QVariant &name, const QVariant &codePage);

    // Reads the current database's collation.
    static ServerCollation Read(TDM &dm);
    // The statement Read sends: one row, columns collation_name and code_page.
    static QString ReadSql();

    QString name() const { return m_name; }
    // -1 when the server does not know the collation.
    int codePage() const { return m_codePage; }
    bool suitable() const { return m_codePage == RequiredCodePage; }
    // Why the collation does not suit the program, naming the one to use; empty
    // when it suits.
    QString warning() const;
    // The installation's refusal of such a database.
    QString installRefusal() const;

private:
    QString m_name;
    int m_codePage = -1;
};
