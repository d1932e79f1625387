#pragma once

#include <QString>
#include <QStringList>

// The base schema (schema version 1) for an empty database. Later versions are
// reached only through the upgrade steps, never by editing these scripts.
namespace InstallScripts {

// SQL Server: one entry per batch (a function or procedure must be alone in its batch).
QStringList msSqlBatches();
// SQLite: one native script, run as a whole.
QString sqliteScript();
// Reference rows both backends need (plain inserts that read the same on both).
QStringList seedStatements();
// Tables the base schema creates, in creation order.
QStringList baseTables();

} // namespace InstallScripts
