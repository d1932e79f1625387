#pragma once

#include <QString>

// Where the database is and who logs in. The server value "sqlite" names the
// embedded backend; the database is then a file path.
struct ConnectionSettings
{
    QString server;
    QString database;
    QString login; // empty: integrated (operating-system) authentication

    static constexpr const char *EmbeddedServer = "sqlite";
    // Used when neither the command line nor the ini file names a server.
    static QString defaultServer() { return QString::fromLatin1(EmbeddedServer); }
    static QString defaultDatabase() { return QStringLiteral("Velmora"); }

    bool isEmbedded() const;
    bool usesSqlLogin() const { return !login.isEmpty(); }

    // The OLE DB style connection string: security part, database, server.
    QString connectionString() const;
    // The same settings as an ODBC string for FreeTDS. The password is put in only
    // here, never kept in the settings.
    QString odbcConnectionString(const QString &password = {}) const;
    // Path of the FreeTDS ODBC driver on this machine (empty when not installed).
    static QString freeTdsDriverPath();

    // Host, instance and port of a "host\instance", "host,port", "host\instance,port"
    // or "host:port" server name (port 0 when none is given).
    static void splitServer(const QString &server, QString *host, QString *instance, int *port);
};
