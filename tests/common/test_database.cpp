/*
 * Gives each test a private SQLite database copied from a template for its schema version, and
 * wires the data layers to it. Templates are built once per version and process: the schema is
 * installed, then upgraded to that version. They are cached by path in a static map, in a
 * temporary folder that lives until exit. Each TestDatabase copies one into its own folder and
 * installs its own scripted interaction. It then opens a connection, TDM and TDU on the copy and
 * sets the global DM and DU; close tears them down, and reopen rebuilds them on the same file.
 */
#include "test_database.h"

#include "schema/schema_installer.h"
#include "schema/upgrade_schema.h"

#include <QFile>
#include <QHash>
#include <stdexcept>

namespace {

QTemporaryDir &templateDir()
{
    static QTemporaryDir dir;
    return dir;
}

QHash<int, QString> &templates()
{
    static QHash<int, QString> t;
    return t;
}

} // namespace

void TestDatabase::build(const QString &path, int version)
{
    // Building on a file that already exists is refused, so a template always starts empty.
    if (QFile::exists(path))
        throw std::runtime_error("TestDatabase::build: the file exists already");
    ScriptedInteraction quiet;
    ScopedInteraction scope(&quiet);
    DbConnection connection(QStringLiteral("velmora_test_template"));
    ConnectionSettings s;
    s.server = ConnectionSettings::defaultServer();
    s.database = path;
    connection.setSettings(s);
    TDM dm(&connection);
    connection.open();
    SchemaInstaller::Install(dm);
    // Install creates version 1; any other target version is reached by upgrading.
    if (version != 1) {
        UpgradeOptions options;
        options.targetVersion = version;
        UpgradeSchema(dm, nullptr, options);
    }
    connection.close();
}

QString TestDatabase::templateFile(int version)
{
    // A version of 0 or less selects the latest schema.
    if (version <= 0)
        version = LatestSchemaVersion();
    auto &t = templates();
    if (auto it = t.constFind(version); it != t.constEnd())
        return *it;
    if (!templateDir().isValid())
        throw std::runtime_error("TestDatabase: no temporary folder");
    const QString path = templateDir().filePath(QStringLiteral("v%1.sqlite").arg(version));
    build(path, version);
    // Closing the last connection folds the write-ahead log into the file, so the
    // file alone is the whole database.
    if (QFile::exists(path + QStringLiteral("-wal")))
        throw std::runtime_error("TestDatabase: the template kept its write-ahead log");
    t.insert(version, path);
    return path;
}

TestDatabase::TestDatabase(int version, const QString &connectionName) : m_connectionName(connectionName)
{
    if (!m_dir.isValid())
        throw std::runtime_error("TestDatabase: no temporary folder");
    m_path = m_dir.filePath(QStringLiteral("test.sqlite"));
    if (!QFile::copy(templateFile(version), m_path))
        throw std::runtime_error("TestDatabase: cannot copy the template database");
    // The copy is made readable and writable by its owner, so the test can write to it whatever
    // the template's permissions.
    QFile(m_path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_uiScope = std::make_unique<ScopedInteraction>(&ui);
    open();
}

TestDatabase::~TestDatabase()
{
    close();
    m_uiScope.reset();
}

void TestDatabase::open()
{
    m_connection = std::make_unique<DbConnection>(m_connectionName);
    ConnectionSettings s;
    s.server = ConnectionSettings::defaultServer();
    s.database = m_path;
    m_connection->setSettings(s);
    m_dm = std::make_unique<TDM>(m_connection.get());
    m_connection->open();
    DM = m_dm.get();
    m_du = std::make_unique<TDU>();
    m_du->setConnection(m_connection.get());
    m_du->BuildPool();
    DU = m_du.get();
}

void TestDatabase::close()
{
    // DU and DM are released before the connection they point to.
    m_du.reset();
    m_dm.reset();
    m_connection.reset();
}

void TestDatabase::reopen()
{
    close();
    open();
}
