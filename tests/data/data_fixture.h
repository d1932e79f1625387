/*
 * Builds an empty SQLite file in a temporary directory and wires the data layer to it for one
 * test. open() routes prompts to the scripted ui, creates the connection and a TDM published
 * through the global DM, opens the connection, then builds a TDU pool published through DU, and by
 * default adds four tables. The destructor drops du, dm and conn before the interaction scope and
 * ui go.
 */
#pragma once

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"

#include <QTemporaryDir>
#include <memory>

// A fresh embedded database with only the few tables the data layer itself reads.
// (Suites of later areas use the full installation instead.)
struct DataFixture
{
    QTemporaryDir dir;
    std::unique_ptr<DbConnection> conn;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TDU> du;
    ScriptedInteraction ui;
    std::unique_ptr<ScopedInteraction> uiScope;

    QString path() const { return dir.filePath(QStringLiteral("test.sqlite")); }

    void open(bool withTables = true)
    {
        // The scope is installed first so any question asked while connecting is answered by ui.
        uiScope = std::make_unique<ScopedInteraction>(&ui);
        conn = std::make_unique<DbConnection>(QStringLiteral("fixture"));
        ConnectionSettings s;
        s.server = QStringLiteral("sqlite");
        s.database = path();
        conn->setSettings(s);
        dm = std::make_unique<TDM>(conn.get());
        DM = dm.get();
        conn->open();
        du = std::make_unique<TDU>();
        du->setConnection(conn.get());
        du->BuildPool();
        DU = du.get();
        // With false the file stays empty, for tests that create their own schema.
        if (withTables)
            createTables();
    }

    void createTables()
    {
        conn->execute(QStringLiteral(
            "create table users (user_id integer primary key autoincrement, login varchar(50) collate VNOCASE, "
            "name varchar(100) collate VNOCASE, user_type varchar(10) collate VNOCASE, password varchar(100))"));
        conn->execute(QStringLiteral(
            "create table sys_params (system_id varchar(10) collate VNOCASE, var_name varchar(50) collate VNOCASE, "
            "var_value varchar(255) collate VNOCASE, description varchar(255) collate VNOCASE)"));
        conn->execute(QStringLiteral(
            "create table user_settings (user_setting_id integer primary key autoincrement, user_id int, "
            "prop_name varchar(50) collate VNOCASE, prop_data text)"));
        conn->execute(QStringLiteral(
            "create table test_case_states (test_case_state_id integer primary key autoincrement, "
            "name varchar(50) collate VNOCASE, image_index int)"));
    }

    ~DataFixture()
    {
        // Reset explicitly so the data objects are gone while uiScope is still installed; the
        // implicit reverse-declaration order would destroy uiScope and ui first.
        du.reset();
        dm.reset();
        conn.reset();
    }
};
