#include "data/connection_settings.h"

#include <QFile>
#include <QStringList>

namespace {

const char *const kConnectionFormat =
    "Provider=SQLOLEDB.1;%1;Initial Catalog=%2;Data Source=%3;Use Procedure for Prepare=1;"
    "Auto Translate=True;Packet Size=4096;Workstation ID=VELMORA"
    ";Use Encryption for Data=False;Tag with column collation when possible=False";

// ODBC values that contain ; { } or blanks at the ends must be braced, with a
// closing brace doubled, so that a value never adds an attribute of its own.
QString odbcValue(const QString &v)
{
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('{')) && !v.contains(QLatin1Char('}'))
        && v.trimmed() == v)
        return v;
    QString escaped = v;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

} // namespace

bool ConnectionSettings::isEmbedded() const
{
    return server.compare(QLatin1String(EmbeddedServer), Qt::CaseInsensitive) == 0;
}

QString ConnectionSettings::connectionString() const
{
    const QString security = usesSqlLogin()
        ? QStringLiteral("Persist Security Info=False;User ID=") + login
        : QStringLiteral("Integrated Security=SSPI;Persist Security Info=False");
    return QString::fromLatin1(kConnectionFormat).arg(security, database, server);
}

void ConnectionSettings::splitServer(const QString &srv, QString *host, QString *instance, int *port)
{
    QString h = srv.trimmed();
    QString inst;
    int p = 0;
    const qsizetype slash = h.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        inst = h.mid(slash + 1);
        h = h.left(slash);
    }
    const qsizetype comma = h.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        p = h.mid(comma + 1).trimmed().toInt();
        h = h.left(comma);
    } else {
        const qsizetype colon = h.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && h.count(QLatin1Char(':')) == 1) {
            bool ok = false;
            const int maybe = h.mid(colon + 1).toInt(&ok);
            if (ok) {
                p = maybe;
                h = h.left(colon);
            }
        }
    }
    if (h == QLatin1String(".") || h.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        h = QStringLiteral("127.0.0.1");
    if (host) *host = h;
    if (instance) *instance = inst;
    if (port) *port = p;
}

QString ConnectionSettings::freeTdsDriverPath()
{
    static const QStringList candidates = {
        QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"),
        QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so"),
        QStringLiteral("/usr/lib/odbc/libtdsodbc.so"),
        QStringLiteral("/usr/local/lib/libtdsodbc.so"),
    };
    for (const QString &c : candidates)
        if (QFile::exists(c))
            return c;
    return {};
}

QString ConnectionSettings::odbcConnectionString(const QString &password) const
{
    QString host, instance;
    int port = 0;
    splitServer(server, &host, &instance, &port);
    const QString driverPath = freeTdsDriverPath();
    QStringList parts;
    parts << QStringLiteral("DRIVER=") + odbcValue(driverPath.isEmpty() ? QStringLiteral("FreeTDS") : driverPath);
    // A named instance is found through the SQL Browser; FreeTDS accepts host\instance.
    parts << QStringLiteral("SERVER=") + odbcValue(instance.isEmpty() ? host : host + QLatin1Char('\\') + instance);
    if (port > 0)
        parts << QStringLiteral("PORT=%1").arg(port);
    parts << QStringLiteral("DATABASE=") + odbcValue(database);
    if (usesSqlLogin()) {
        parts << QStringLiteral("UID=") + odbcValue(login);
        parts << QStringLiteral("PWD=") + odbcValue(password);
    } else {
        parts << QStringLiteral("Trusted_Connection=Yes");
    }
    parts << QStringLiteral("TDS_Version=7.4");
    parts << QStringLiteral("ClientCharset=UTF-8");
    parts << QStringLiteral("APP=Velmora");
    parts << QStringLiteral("WSID=VELMORA");
    return parts.join(QLatin1Char(';')) + QLatin1Char(';');
}
