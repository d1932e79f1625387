#pragma once

#include "data/client_data_set.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QTextDocument;
class TDM;

// What the change history window shows of a record, apart from the window: the
// logged column changes, who created the record and when (found in the old values
// of its first logged change), who saved it last, and the values as text.
class RecordHistory
{
public:
    struct Creation
    {
        QString user; // empty when no change of the record carries it
        QString time;
    };

    // The changes of one record, oldest first.
    static QString RecordSql(const QString &tableName, int key);
    // A record still being inserted has no history: raises mErrorException.
    static void CheckSaved(const ClientDataSet &record);

    // Loads the change lines of the SQL (log_events joined with log_event_dtl) and
    // fills creator and last editor. The record is the current row of the set.
    void Load(TDM &dm, const QString &sql, const QString &tableName, const ClientDataSet &record);

    const ClientDataSet &lines() const { return m_lines; }
    const QString &insertUser() const { return m_insertUser; }
    const QString &insertTime() const { return m_insertTime; }
    const QString &updateUser() const { return m_updateUser; }
    const QString &updateTime() const { return m_updateTime; }

    // The first user_id and lu_time lines of the table's rows give, in their old
    // values, the user and time of creation; the walk stops at the time.
    static Creation FindCreation(const ClientDataSet &lines, const QString &tableName);

    // The stamps every save changes (user_id, lu_time).
    static bool IsSystemField(const QString &fieldName);
    bool IsLineShown(int line, bool hideSystemFields) const;

    // Columns of a line in the grid, in order; the others are not shown.
    static QStringList ShownColumns();
    // A cell of the grid as text.
    QString CellText(int line, const QString &column) const;
    QVariant OldValue(int line) const;
    QVariant NewValue(int line) const;

    // A logged value as formatted text: an RTF document with its formatting,
    // anything else as written; Null leaves the document empty.
    static void FormatValue(QTextDocument *document, const QVariant &value);
    // A value of the record or of the log as one text ("yyyy-MM-dd HH:mm:ss" for times).
    static QString ValueText(const QVariant &value);

private:
    ClientDataSet m_lines;
    QString m_insertUser;
    QString m_insertTime;
    QString m_updateUser;
    QString m_updateTime;
};
