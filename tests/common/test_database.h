#pragma once

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A fresh embedded database for one test, made through the real installation and
// version upgrade. The database of each version is built once per process and
// copied for every test, so many tests can each start from a clean file cheaply.
//
//   TestDatabase db;                  // newest version, DM and DU set, scripted UI
//   DM->RunSQL("insert into ...");
//   QCOMPARE(db.ui.messages.size(), 0);
class TestDatabase
{
public:
    // version 0 = the newest; 1 = the base schema just installed.
    explicit TestDatabase(int version = 0, const QString &connectionName = QStringLiteral("Lumdax"));
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    DbConnection &connection() { return *m_connection; }
    TDM &dm() { return *m_dm; }
    TDU &du() { return *m_du; }
    QString path() const { return m_path; }
    // Answers the program's questions; every message shown is recorded here.
    ScriptedInteraction ui;

    // Closes and opens the same file again, with a new DM and DU (fresh caches).
    void reopen();
    void close();

    // Creates a database file at the version (installation, then the upgrade steps
    // up to it). The file must not exist yet.
    static void build(const QString &path, int version);
    // The path of the process-wide copy of a version, built on first use.
    static QString templateFile(int version);

private:
    void open();

    QTemporaryDir m_dir;
    QString m_path;
    QString m_connectionName;
    std::unique_ptr<DbConnection> m_connection;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TDU> m_du;
    std::unique_ptr<ScopedInteraction> m_uiScope;
};
