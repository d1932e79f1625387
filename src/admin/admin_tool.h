#pragma once

#include <QString>
#include <QStringList>

class QTextStream;
class DbConnection;
class ClientDataSet;

// The administrator's command-line tool over the program's own data layer:
//   velmora-admin [--server S --database D [--login L]] COMMAND
// Exit codes: 0 done, 1 database error (the driver's text on standard error),
// 2 usage error.
class AdminTool
{
public:
    enum ExitCode { Ok = 0, DatabaseFailure = 1, UsageFailure = 2 };

    AdminTool(QTextStream &out, QTextStream &err, QTextStream &in);
    int run(const QStringList &arguments);

    static QString usage();
    // One value as the sql command prints it (tabs and line breaks escaped, so a
    // row stays one line).
    static QString formatValue(const QVariant &value);
    // Prints a result set: a header line of column names, then one line per row.
    static void printResult(const ClientDataSet &ds, QTextStream &out);

private:
    int install(DbConnection &connection);
    int upgrade(DbConnection &connection);
    int info(DbConnection &connection);
    int sql(DbConnection &connection, QString text);
    int check(DbConnection &connection);
    bool askPassword(const QString &login, QString *password);

    QTextStream &m_out;
    QTextStream &m_err;
    QTextStream &m_in;
};
