/*
 * Reads the review history of a test or group from its event table and lets the newest comment be
 * rewritten. TableOf picks the table and columns for the kind; Sql and Load write the events into
 * a text document, and ChangeLastComment takes the highest event key, hands its comment to an
 * editor callback and updates that row.
 */
#include "testplan/review_history.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include <QRegularExpression>

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

ReviewHistory::Table ReviewHistory::TableOf(Kind kind)
{
    // Only Group uses the tree event table; every other kind gets the test event table.
    if (kind == Kind::Group)
        return {QStringLiteral("test_case_tree_events"), QStringLiteral("tree_event_id"), QStringLiteral("test_case_tree_id")};
    return {QStringLiteral("test_case_events"), QStringLiteral("test_case_event_id"), QStringLiteral("test_case_id")};
}

QString ReviewHistory::Sql(Kind kind, int objectId)
{
    // Both state joins are outer, so events without an old or new state still appear; "order by 1
    // desc" sorts on the first column of e.* descending.
    return QStringLiteral("select e.*, s.name name_new, s2.name name_old  from ") + TableOf(kind).table + QStringLiteral(" e ")
        + QStringLiteral("   left outer join test_case_states s on s.test_case_state_id = e.new_state_id ")
        + QStringLiteral("   left outer join test_case_states s2 on s2.test_case_state_id = e.old_state_id ")
        + (kind == Kind::Group ? QStringLiteral(" where test_case_tree_id = ") : QStringLiteral(" where test_case_id = "))
        + QString::number(objectId) + QStringLiteral(" order by 1 desc ");
}

QColor ReviewHistory::CommentColor()
{
    return QColor(Qt::blue);
}

bool ReviewHistory::Load(TDM &dm, Kind kind, int objectId, QTextDocument *document)
{
    document->clear();
    ClientDataSet events;
    dm.LoadDataSet(events, Sql(kind, objectId));
    QTextCursor cursor(document);
    QTextCharFormat normal;
    normal.setFontPointSize(10);
    QTextCharFormat comment = normal;
    comment.setForeground(CommentColor());
    bool firstLine = true;
    // The first line fills the document's initial empty block; each later line opens a new block,
    // so the text never starts with a blank line.
    auto line = [&](const QString &text, const QTextCharFormat &format) {
        if (!firstLine)
            cursor.insertBlock(QTextBlockFormat(), format);
        else
            cursor.setBlockCharFormat(format);
        firstLine = false;
        cursor.insertText(text, format);
    };
    for (events.first(); !events.eof(); events.next()) {
        QString head = events.FieldValue(QStringLiteral("lu_time")).toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
            + QLatin1Char(' ') + events.FieldText(QStringLiteral("user_id")) + QLatin1Char(' ');
        const QString nameNew = events.FieldText(QStringLiteral("name_new"));
        // Without a new state name the line ends after the login, with no "old --> new" part.
        if (!nameNew.isEmpty())
            head += events.FieldText(QStringLiteral("name_old")) + QStringLiteral(" --> ") + nameNew;
        line(head, normal);
        const QString text = events.FieldText(QStringLiteral("comment"));
        if (!text.trimmed().isEmpty()) {
            // Each stored line becomes its own blue block: "a\r\nb" gives two comment lines, then
            // one empty normal line.
            const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            for (const QString &l : lines)
                line(l, comment);
            line(QString(), normal);
        }
    }
    return !events.isEmpty();
}

bool ReviewHistory::ChangeLastComment(TDM &dm, Kind kind, int objectId, bool historyEmpty, const CommentEditor &editor)
{
    // The check relies on the shown document, not the table, so the caller must pass the state of
    // a loaded history.
    if (historyEmpty)
        TDU::RaiseProgramError(QStringLiteral("Не нашел последний комментарий"));
    const Table t = TableOf(kind);
    const QString maxSql = kind == Kind::Group ? QStringLiteral("select max(tree_event_id) from %s where test_case_tree_id = %d")
                                               : QStringLiteral("select max(test_case_event_id) from %s where test_case_id = %d");
    // The highest key for the object is treated as the newest event; the comment read next belongs
    // to that row.
    const int eventId = dm.GetOneValueFmt(maxSql, t.table, objectId).toInt();
    const QString old = dm.GetOneValueFmt(QStringLiteral("select comment from %s where %s = %d"), t.table, t.keyColumn, eventId)
                            .toString();
    const std::optional<QString> edited = editor(old);
    // A cancelled or unchanged edit writes nothing and returns false, so the frame skips its
    // reload.
    if (!edited || *edited == old)
        return false;
    // Stored as typed, like the comment of a new event: quotes doubled, line breaks kept.
    dm.RunSQLFmt(QStringLiteral("update %s set comment = '%s', user_id = '%s', lu_time = '%s' where %s = %d"), t.table,
                 SqlText(*edited), QuoteSQL(dm.CurrentLogin()), NowSQLText(), t.keyColumn, eventId);
    return true;
}
