// The audited save: every saved change of a row of the test plan or of test
// execution leaves one log_events row and one log_event_dtl row per changed
// column, so the history can be shown and a past version rebuilt from it.

#include "data/clock.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace {

// The row's save time: whole seconds, the precision the log and every "YYYY-MM-DD
// HH:NN:SS" text of the program have, so a logged lu_time reads back equal.
QDateTime saveTime()
{
    QDateTime now = Clock::now();
    const QTime t = now.time();
    now.setTime(QTime(t.hour(), t.minute(), t.second()));
    return now;
}

// Log values are stored as text; a Null goes in as a typed Null so every driver
// binds it as SQL NULL.
QVariant boundText(const QVariant &v)
{
    return v.isNull() ? QVariant(QMetaType::fromType<QString>()) : v;
}

} // namespace

// The one text form each kind of value is logged in, independent of the locale,
// so that a past version can be rebuilt from old_value exactly:
//   Null             -> SQL NULL (not a text)
//   whole numbers    -> decimal, no group separators ("-12")
//   floating point   -> '.' as decimal point, the shortest text that reads back to the
//                       same double ("0.1", "1e+20")
//   date-time        -> "yyyy-MM-dd HH:mm:ss", with ".zzz" only when there are milliseconds
//   date / time      -> "yyyy-MM-dd" / "HH:mm:ss"
//   boolean          -> "1" / "0"
//   bytes (image)    -> Base64
//   text             -> unchanged (blanks and line breaks kept)
QVariant TDM::LogValue(const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        return value.toString();
    }
}

void TDM::WriteLogEvent(const QString &tableName, int key, const QString &operation)
{
    RunSQLFmt(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id)  values ('%s', '%s', %d,  '%s', '%s' ) "),
              QuoteSQL(tableName), QuoteSQL(operation), key, NowSQLText(), QuoteSQL(CurrentLogin()));
}

void TDM::PostWithLog(ClientDataSet &ds, const QString &sql, bool logOnly, const QString &keyColumn,
                      const QString &tableName)
{
    // Edits are written into the set as they are made, so there is no edit
    // buffer to post first. Saving the current row is an edit of it even when no
    // value differs: it is stamped below, so the history shows that someone saved
    // (one event with the lu_time detail). Without a current row there is nothing
    // to save unless other rows of the set changed.
    const int row = ds.recNo();
    if (!ds.hasChanges() && row < 0)
        return;
    if (row >= 0) {
        // Stamped before the comparison, so every logged change carries lu_time
        // (and user_id when someone else saved last): the history finds the
        // creator in the old values of the first change.
        if (ds.indexOf(QStringLiteral("user_id")) >= 0)
            ds.setValue(row, QStringLiteral("user_id"), CurrentLogin());
        if (ds.indexOf(QStringLiteral("lu_time")) >= 0)
            ds.setValue(row, QStringLiteral("lu_time"), saveTime());
    }

    // A table without the stamp columns and without a change: nothing to log or send.
    if (!ds.hasChanges())
        return;

    const bool ownTransaction = !InTransaction();
    if (ownTransaction)
        BeginTransaction();
    try {
        if (row >= 0 && ds.rowState(row) == ClientDataSet::Modified) {
            int eventId = 0;
            const QList<DataColumn> &cols = ds.columns();
            for (int c = 0; c < cols.size(); ++c) {
                const QVariant oldValue = LogValue(ds.originalValue(row, c));
                const QVariant newValue = LogValue(ds.value(row, c));
                // Letter case counts; blanks at either end do not.
                if (oldValue.toString().trimmed() == newValue.toString().trimmed())
                    continue;
                if (eventId == 0) {
                    WriteLogEvent(tableName, ds.value(row, keyColumn).toInt(), QStringLiteral("U"));
                    eventId = LastIdentity();
                }
                Lumdax->executeBound(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value, new_value) values (?, ?, ?, ?)"),
                                     {eventId, cols[c].name, boundText(oldValue), boundText(newValue)});
            }
            if (eventId == 0) {
                if (ownTransaction)
                    CommitTransaction();
                return;
            }
        }
        if (!logOnly)
            ApplyDataSet(ds, sql);
        if (ownTransaction)
            CommitTransaction();
    } catch (...) {
        if (ownTransaction)
            RollbackTransaction();
        throw;
    }
}

void TDM::PostAllWithLog(ClientDataSet &ds, const QString &sql, const QString &keyColumn, const QString &tableName)
{
    // Nothing edited in the whole set: no row is saved, so none is stamped or logged.
    if (!ds.hasChanges())
        return;
    const int current = ds.recNo();
    for (ds.first(); !ds.eof(); ds.next())
        PostWithLog(ds, sql, true, keyColumn, tableName);
    ds.setRecNo(current);
    ApplyDataSet(ds, sql);
}

void TDM::WriteStateEvent(bool isGroup, int objectId, int oldStateId, int newStateId, const QString &comment)
{
    const QString table = isGroup ? QStringLiteral("test_case_tree_events") : QStringLiteral("test_case_events");
    const QString keyColumn = isGroup ? QStringLiteral("test_case_tree_id") : QStringLiteral("test_case_id");
    int oldId = oldStateId;
    int newId = newStateId;
    if (newStateId != oldStateId && oldStateId != 0) {
        // a real transition
    } else if (!comment.trimmed().isEmpty()) {
        oldId = newId = -1; // a comment without a state change
    } else {
        return;
    }
    // The comment is stored as typed: quotes doubled, line breaks kept.
    RunSQLFmt(QStringLiteral("insert into %s (%s, user_id, old_state_id, new_state_id, comment, lu_time)  values (%d, '%s', %d, %d, '%s',  '%s' ) "),
              table, keyColumn, objectId, QuoteSQL(CurrentLogin()), oldId, newId, SqlText(comment), NowSQLText());
}
