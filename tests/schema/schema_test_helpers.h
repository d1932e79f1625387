/*
 * Schema tests use these helpers to look at a database in two ways. nativeColumn, nativeExec,
 * columnsOf and hasColumn run QSqlQuery directly on the connection's QSqlDatabase, so they see the
 * stored file's own catalogue. countOf, dbVersion and rowsOf go through the global DM data module,
 * the same path the program uses, so DM must point at a live module before any of them is called.
 * RecordingObserver stands in for the upgrade's observer and keeps what it reports, so a test can
 * check those reports afterwards.
 */
#pragma once

#include "data/db_connection.h"
#include "data/dm.h"
#include "schema/upgrade_schema.h"

#include <QSqlQuery>
#include <QStringList>

// Records what the upgrade reports.
struct RecordingObserver : UpgradeObserver
{
    // Keeps every text shown, in order; hides and events only count calls.
    QStringList shown;
    int hides = 0;
    int events = 0;
    void showInfo(const QString &text) override { shown << text; }
    void hideInfo() override { ++hides; }
    void processEvents() override { ++events; }
};

// Reads the embedded file's own catalogue, bypassing the translation.
inline QStringList nativeColumn(DbConnection &c, const QString &sql, int column = 0)
{
    QSqlQuery q(c.database());
    QStringList out;
    if (!q.exec(sql))
        return {QStringLiteral("<error: %1>").arg(sql)};
    while (q.next())
        out << q.value(column).toString();
    return out;
}

inline void nativeExec(DbConnection &c, const QString &sql)
{
    QSqlQuery q(c.database());
    q.exec(sql);
}

inline QStringList columnsOf(DbConnection &c, const QString &table)
{
    QSqlQuery q(c.database());
    QStringList out;
    q.exec(QStringLiteral("pragma table_info(\"%1\")").arg(table));
    while (q.next())
        out << q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString().toLower();
    return out;
}

inline bool hasColumn(DbConnection &c, const QString &table, const QString &column)
{
    for (const QString &col : columnsOf(c, table))
        if (col.section(QLatin1Char(' '), 0, 0).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

inline int countOf(const QString &sql)
{
    return DM->GetOneValue(sql).toInt();
}

inline QString dbVersion()
{
    return DM->ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"));
}

// Every row of a query as one tab-joined line, for comparing whole tables.
inline QStringList rowsOf(const QString &sql)
{
    ClientDataSet ds;
    DM->LoadDataSet(ds, sql);
    QStringList out;
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.columnCount(); ++c)
        {
            const QVariant &v = ds.value(r, c);
            // NULL becomes the literal text "NULL" and date-times get one fixed format, so
            // expected rows can be written as plain strings.
            if (v.isNull())
                cells << QStringLiteral("NULL");
            else if (v.typeId() == QMetaType::QDateTime)
                cells << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                cells << v.toString();
        }
        out << cells.join(QLatin1Char('\t'));
    }
    return out;
}
