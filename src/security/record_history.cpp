/*
 * Loads the change log of one record and works out who created it and who saved it last. Load
 * fills m_lines from a query such as RecordSql's. It takes the last editor and time from the
 * record's own user_id and lu_time, then asks FindCreation for the creator, falling back to the
 * last editor when nothing is found. The other methods read cells and old or new values of m_lines
 * for the window, and turn values into text through TDM::LogValue.
 */
#include "security/record_history.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "richtext/rich_text.h"

#include <QTextDocument>

namespace {

QString trimmedText(const ClientDataSet &ds, int row, const QString &column)
{
    const int c = ds.indexOf(column);
    // A missing column gives empty text, so lookups on a set without table_name or field_name
    // never match.
    return c < 0 ? QString() : ds.value(row, c).toString().trimmed();
}

// The record's own value of a column as text; empty when the set has no such column.
QString recordText(const ClientDataSet &record, const QString &column)
{
    const int c = record.indexOf(column);
    // With no current row (recNo below zero) the record yields empty text, so the last editor and
    // time stay blank.
    if (c < 0 || record.recNo() < 0)
        return {};
    return RecordHistory::ValueText(record.value(record.recNo(), c)).trimmed();
}

} // namespace

QString RecordHistory::RecordSql(const QString &tableName, int key)
{
    // The table name passes through QuoteSQL before it goes between the quotes. Ordering by
    // log_event_id puts the oldest change first, and FindCreation takes the first matching lines
    // in that order.
    return Fmt(QStringLiteral("select * from log_events e, log_event_dtl d  where e.log_event_id = d.log_event_id    and e.table_name = '%s' and e.table_key = %d  order by e.log_event_id "),
               QuoteSQL(tableName), key);
}

void RecordHistory::CheckSaved(const ClientDataSet &record)
{
    // Only a current row in state Inserted is refused; a set with no current row passes.
    if (record.recNo() >= 0 && record.rowState(record.recNo()) == ClientDataSet::Inserted)
        throw mErrorException(QStringLiteral("История изменений не доступна, запись еще не сохранена в БД!"));
}

void RecordHistory::Load(TDM &dm, const QString &sql, const QString &tableName, const ClientDataSet &record)
{
    dm.LoadDataSet(m_lines, sql);
    m_lines.first();
    m_updateUser = recordText(record, QStringLiteral("user_id"));
    m_updateTime = recordText(record, QStringLiteral("lu_time"));
    const Creation created = FindCreation(m_lines, tableName);
    // When FindCreation finds nothing, the creator and creation time repeat the last editor and
    // time.
    m_insertUser = created.user.isEmpty() ? m_updateUser : created.user;
    m_insertTime = created.time.isEmpty() ? m_updateTime : created.time;
}

RecordHistory::Creation RecordHistory::FindCreation(const ClientDataSet &lines, const QString &tableName)
{
    Creation out;
    bool userFound = false;
    const int oldColumn = lines.indexOf(QStringLiteral("old_value"));
    const int eventColumn = lines.indexOf(QStringLiteral("log_event_id"));
    // Without an old_value column there is nothing to read the creation from, so both fields stay
    // empty.
    if (oldColumn < 0)
        return out;
    auto isTable = [&](int row) {
        return trimmedText(lines, row, QStringLiteral("table_name")).compare(tableName, Qt::CaseInsensitive) == 0;
    };
    auto isField = [&](int row, QLatin1String name) {
        return trimmedText(lines, row, QStringLiteral("field_name")).compare(name, Qt::CaseInsensitive) == 0;
    };
    for (int row = 0; row < lines.rowCount(); ++row) {
        if (!isTable(row))
            continue;
        // Only the first user_id line of the table counts; later ones fall through to the lu_time
        // test and are ignored.
        if (!userFound && isField(row, QLatin1String("user_id"))) {
            userFound = true;
            out.user = ValueText(lines.value(row, oldColumn)).trimmed();
        } else if (isField(row, QLatin1String("lu_time"))) {
            out.time = ValueText(lines.value(row, oldColumn)).trimmed();
            if (!userFound && eventColumn >= 0) {
                // The first change logged no new user: the save stamps user_id, so
                // the creator saved it and is the user of that change.
                const QVariant event = lines.value(row, eventColumn);
                // Looks further down for a user_id change of the same event and table. Lines of
                // other events are skipped, and they do not end the search.
                for (int other = row + 1; other < lines.rowCount(); ++other) {
                    if (lines.value(other, eventColumn) != event || !isTable(other))
                        continue;
                    if (isField(other, QLatin1String("user_id"))) {
                        userFound = true;
                        out.user = ValueText(lines.value(other, oldColumn)).trimmed();
                        break;
                    }
                }
                // If there is still no user, the row's own user_id column is taken; ShownColumns
                // describes it as the user who saved.
                const int saver = lines.indexOf(QStringLiteral("user_id"));
                if (!userFound && saver >= 0)
                    out.user = ValueText(lines.value(row, saver)).trimmed();
            }
            // The first lu_time line ends the walk whether or not a user was found, so at most one
            // lu_time line is read.
            break;
        }
    }
    return out;
}

bool RecordHistory::IsSystemField(const QString &fieldName)
{
    const QString f = fieldName.trimmed();
    return f.compare(QLatin1String("user_id"), Qt::CaseInsensitive) == 0
        || f.compare(QLatin1String("lu_time"), Qt::CaseInsensitive) == 0;
}

bool RecordHistory::IsLineShown(int line, bool hideSystemFields) const
{
    // With hiding off, every line is shown. With it on, a line is hidden when its field_name,
    // trimmed and in any case, is user_id or lu_time.
    return !hideSystemFields || !IsSystemField(trimmedText(m_lines, line, QStringLiteral("field_name")));
}

QStringList RecordHistory::ShownColumns()
{
    // operation and the second log_event_id stay hidden; user_id says who saved.
    return {QStringLiteral("log_event_id"), QStringLiteral("table_name"), QStringLiteral("table_key"),
            QStringLiteral("log_event_dtl_id"), QStringLiteral("field_name"), QStringLiteral("lu_time"),
            QStringLiteral("user_id")};
}

QString RecordHistory::CellText(int line, const QString &column) const
{
    const int c = m_lines.indexOf(column);
    return c < 0 ? QString() : ValueText(m_lines.value(line, c)).trimmed();
}

QVariant RecordHistory::OldValue(int line) const
{
    const int c = m_lines.indexOf(QStringLiteral("old_value"));
    return c < 0 ? QVariant() : m_lines.value(line, c);
}

QVariant RecordHistory::NewValue(int line) const
{
    const int c = m_lines.indexOf(QStringLiteral("new_value"));
    return c < 0 ? QVariant() : m_lines.value(line, c);
}

void RecordHistory::FormatValue(QTextDocument *document, const QVariant &value)
{
    RichText::load(document, value);
}

QString RecordHistory::ValueText(const QVariant &value)
{
    return TDM::LogValue(value).toString();
}
