#include "data/connection_settings.h"

#include <QFile>
#include <QStringList>

#include "data/velmora_exception.h"

#include <optional>

namespace {

const char *const kConnectionFormat =
    "Provider=SQLOLEDB.1;%1;Initial Catalog=%2;Data Source=%3;Use Procedure for Prepare=1;"
    "Auto Translate=True;Packet Size=4096;Workstation ID=VELMORA"
    ";Use Encryption for Data=False;Tag with column collation when possible=False";

// How a value goes into the ODBC string. Debian 12's FreeTDS (1.3) takes a
// braced value verbatim up to the first "};" and does not undo the "}}" doubling
// that ODBC prescribes, so doubling would change a password. A value is braced
// only when it must be (a ";", a leading "{" or blanks at the ends) and is then
// written without doubling. Empty when the value cannot be passed at all.
std::optional<QString> odbcValue(const QString &v)
{
    const bool needsBraces = v.contains(QLatin1Char(';')) || v.startsWith(QLatin1Char('{')) || v.trimmed() != v;
    if (!needsBraces)
        return v;
    if (v.contains(QLatin1String("};")))
        return std::nullopt;
    return QLatin1Char('{') + v + QLatin1Char('}');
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
    // "host\instance,port": the comma ends the whole name, so the port is never
    // taken into the instance name.
    const qsizetype comma = h.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        p = h.mid(comma + 1).trimmed().toInt();
        h = h.left(comma).trimmed();
    }
    const qsizetype slash = h.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        inst = h.mid(slash + 1);
        h = h.left(slash);
    } else if (comma < 0) {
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
    const auto add = [&parts](const QString &key, const QString &value) {
        const std::optional<QString> v = odbcValue(value);
        if (!v)
            throw DbError(QStringLiteral("Параметр подключения %1 содержит \"};\": драйвер FreeTDS не может его принять").arg(key));
        parts << key + QLatin1Char('=') + *v;
    };
    add(QStringLiteral("DRIVER"), driverPath.isEmpty() ? QStringLiteral("FreeTDS") : driverPath);
    // A port given with the name wins over the instance, as with other SQL Server
    // clients: the instance is then not looked up through the SQL Browser.
    if (port > 0) {
        add(QStringLiteral("SERVER"), host);
        parts << QStringLiteral("PORT=%1").arg(port);
    } else {
        // A named instance is found through the SQL Browser; FreeTDS accepts host\instance.
        add(QStringLiteral("SERVER"), instance.isEmpty() ? host : host + QLatin1Char('\\') + instance);
    }
    add(QStringLiteral("DATABASE"), database);
    if (usesSqlLogin()) {
        add(QStringLiteral("UID"), login);
        add(QStringLiteral("PWD"), password);
    } else {
        parts << QStringLiteral("Trusted_Connection=Yes");
    }
    parts << QStringLiteral("TDS_Version=7.4");
    parts << QStringLiteral("ClientCharset=UTF-8");
    parts << QStringLiteral("APP=Velmora");
    parts << QStringLiteral("WSID=VELMORA");
    return parts.join(QLatin1Char(';')) + QLatin1Char(';');
}
