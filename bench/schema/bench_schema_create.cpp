// Fresh creation of the embedded database up to the newest version: the base
// installation plus every upgrade step, as the first start does it. The baseline
// is the same final schema created by SQLite directly in one transaction.

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"
#include "schema/schema_installer.h"
#include "schema/upgrade_schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// v is taken by value and sorted, and the middle element is returned; for an even count that is
// the upper middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

ConnectionSettings embedded(const QString &path)
{
    // Uses the default server, with the database file at path.
    ConnectionSettings s;
    s.server = ConnectionSettings::defaultServer();
    s.database = path;
    return s;
}

// Milliseconds to create the database through the program's own path.
double createThroughProgram(const QString &path, QStringList *finalSchema)
{
    QElapsedTimer t;
    t.start();
    {
        DbConnection c(QStringLiteral("bench"));
        c.setSettings(embedded(path));
        TDM dm(&c);
        c.open();
        SchemaInstaller::Install(dm);
        UpgradeSchema(dm);
        // Only when asked does this collect the schema. Tables come first, then indexes, then the
        // rest, each group in rowid order, so replaying the list creates tables before their
        // indexes. Internal sqlite_ objects and entries without SQL are left out.
        if (finalSchema) {
            QSqlQuery q(c.database());
            q.exec(QStringLiteral("select sql from sqlite_master where sql is not null and name not like 'sqlite%' "
                                  "order by case type when 'table' then 0 when 'index' then 1 else 2 end, rowid"));
            while (q.next())
                *finalSchema << q.value(0).toString();
        }
    }
    return double(t.nsecsElapsed()) / 1e6;
}

double createDirectly(const QString &path, const QStringList &schema)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "pragma journal_mode = wal", nullptr, nullptr, nullptr);
    // The schema names this collation; creating tables compares nothing, so a
    // plain stand-in serves.
    sqlite3_create_collation(db, "VNOCASE", SQLITE_UTF8, nullptr,
                             [](void *, int n1, const void *a, int n2, const void *b) {
                                 return sqlite3_strnicmp(static_cast<const char *>(a), static_cast<const char *>(b),
                                                         std::min(n1, n2));
                             });
    // The whole schema runs as one transaction, one statement per line.
    QString script = QStringLiteral("begin;\n");
    for (const QString &s : schema)
        script += s + QStringLiteral(";\n");
    script += QStringLiteral("commit;\n");
    char *err = nullptr;
    // On failure the error is printed, but the elapsed time is still returned.
    if (sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "baseline failed: %s\n", err);
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ScriptedInteraction quiet;
    ScopedInteraction scope(&quiet);
    QTemporaryDir dir;
    const int runs = 15;
    std::vector<double> program, direct;
    QStringList schema;
    // Each run writes its own file (p0…p14) and so creates a fresh database. Run 0 also records
    // the final schema, which the direct runs then replay.
    for (int i = 0; i < runs; ++i)
        program.push_back(createThroughProgram(dir.filePath(QStringLiteral("p%1.sqlite").arg(i)), i == 0 ? &schema : nullptr));
    for (int i = 0; i < runs; ++i)
        direct.push_back(createDirectly(dir.filePath(QStringLiteral("d%1.sqlite").arg(i)), schema));
    const double p = median(program), d = median(direct);
    std::printf("schema_create: fresh embedded database to version %d, %d runs\n", LatestSchemaVersion(), runs);
    std::printf("  install + upgrade (median):   %8.1f ms   (worst %.1f ms, target < 2000 ms)\n", p,
                *std::max_element(program.begin(), program.end()));
    std::printf("  final schema by SQLite alone: %8.1f ms   (%lld objects)\n", d, static_cast<long long>(schema.size()));
    // A baseline of zero prints 0 instead of dividing by it.
    std::printf("  ratio program / baseline:     %8.1f\n", d > 0 ? p / d : 0.0);
    // Pass or fail depends only on the program's median, not on the ratio.
    return p < 2000.0 ? 0 : 1;
}
