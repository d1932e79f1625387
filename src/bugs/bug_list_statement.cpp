/*
 * Builds the SQL text for the bug list and the small texts shown around it. Compose and
 * ComposeDirect share the source tables, the folder limit and the filter through
 * appendSourceAndCondition. The batch form fills #bug_list and reads it back, while the direct
 * form returns the same select on its own. The remaining helpers produce the folder id list, the
 * Russian count word, and the quick-search lookup by typed number.
 */
#include "bugs/bug_list_statement.h"

#include "bugs/bug_folder_tree.h"
#include "data/general_routines.h"

namespace {

// The tables, the folders and the filter: the same for the batch and the direct select.
void appendSourceAndCondition(QString &sql, const BugListStatement::Options &options)
{
    sql += QStringLiteral(" from q_bugs_list bl ");
    sql += QStringLiteral("   left outer join bug_severities sv on bl.severity_id = sv.severity_id ");
    // The folder list is put in before the filter condition is added, so a "%" of a
    // like pattern in the condition is never taken for a place of the format.
    if (options.folderPaneShown)
        sql += Fmt(QStringLiteral(" where bl.folder_id in (%s) "), options.folderIds);
    else
        sql += QStringLiteral("where 1=1 ");
    sql += QStringLiteral("\r\n");
    // Inserted verbatim. An empty condition adds nothing, and a non-empty one brings its own
    // leading "and".
    sql += options.filterCondition;
    // Step 0 adds no condition, so bugs of every step are listed.
    if (options.listTestStep != 0)
        sql += QStringLiteral(" and test_step_id = ") + QString::number(options.listTestStep);
    sql += QStringLiteral("\r\n");
}

} // namespace

QString BugListStatement::Compose(const Options &options)
{
    QString sql;
    // Only a capacity hint sized to the two variable parts; the text grows past it if needed.
    sql.reserve(700 + options.folderIds.size() + options.filterCondition.size());
    // Dropping any earlier #bug_list first lets the batch run again in the same session.
    // identity(int, 1, 1) numbers the rows 1, 2, 3 as they are inserted.
    sql += QStringLiteral("if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#bug_list') and "
                          "xtype='U') drop table #bug_list \r\nselect bl.*, identity(int, 1, 1) as npp,   "
                          "dbo.sp_has_unread_notes(bl.bug_id,  ");
    sql += QString::number(options.userId);
    sql += QStringLiteral(") as has_unread_notes, ");
    sql += QStringLiteral("  sv.caption severity ");
    sql += QStringLiteral(" into #bug_list ");
    appendSourceAndCondition(sql, options);
    // A marker line that later code looks for; it is never replaced.
    sql += QStringLiteral("/*order by placeholder don't remove*/\r\n");
    // Reading back by npp returns the rows in insertion order.
    sql += QStringLiteral("select * from #bug_list order by npp");
    return sql;
}

QString BugListStatement::ComposeDirect(const Options &options)
{
    QString sql;
    sql.reserve(500 + options.folderIds.size() + options.filterCondition.size());
    // The rows are numbered in the order the select produces them, as the identity
    // column of the temporary table numbers them.
    sql += QStringLiteral("select bl.*, velmora_row_number() as npp,   dbo.sp_has_unread_notes(bl.bug_id,  ");
    sql += QString::number(options.userId);
    sql += QStringLiteral(") as has_unread_notes, ");
    sql += QStringLiteral("  sv.caption severity ");
    // No "into", no marker and no trailing select: the result is the select itself.
    appendSourceAndCondition(sql, options);
    return sql;
}

QString BugListStatement::FolderIds(TDM &dm, int focusedFolderId, bool onlySelectedFolder)
{
    // The single id is used as is, even 0, without any lookup.
    if (onlySelectedFolder)
        return QString::number(focusedFolderId);
    return BugFolderTree::CollectFolderIds(dm, focusedFolderId);
}

QString BugListStatement::CountWord(int count)
{
    // The last two digits pick the form. For 112, lastTwo is 12, giving "записей". For 21, lastTwo
    // is 21 and 21 % 10 is 1, giving "запись". For 23 it is "записи".
    const int lastTwo = qAbs(count) % 100;
    if (lastTwo >= 11 && lastTwo <= 14)
        return QStringLiteral("записей");
    switch (qAbs(count) % 10) {
    case 1:
        return QStringLiteral("запись");
    case 2:
    case 3:
    case 4:
        return QStringLiteral("записи");
    default:
        return QStringLiteral("записей");
    }
}

QString BugListStatement::RecordCountText(int count)
{
    return Fmt(QStringLiteral("Всего %d %s"), count, CountWord(count));
}

QString BugListStatement::RecordCountText(int loaded, int shown)
{
    // When the filter row hides nothing, the plain "Всего 17 записей" is shown without "показано".
    if (shown == loaded)
        return RecordCountText(loaded);
    return RecordCountText(loaded) + QStringLiteral(", показано: ") + QString::number(shown);
}

std::optional<int> BugListStatement::ParseBugNumber(const QString &text, QString *error)
{
    bool ok = false;
    // " 42 " is read as 42. "4a" fails and yields the message instead.
    const int number = text.trimmed().toInt(&ok);
    if (ok)
        return number;
    if (error)
        *error = QStringLiteral("«%1» не является номером ошибки: введите целое число").arg(text.trimmed());
    return std::nullopt;
}

QString BugListStatement::ExternalIdFor(int number)
{
    const QString digits = QString::number(number);
    // The prefix is cut so the result has 11 characters. For 123 there are 3 digits, left(8) gives
    // "WKP00000", and the result is "WKP00000123".
    return QStringLiteral("WKP000000000000").left(qMax(0, 11 - int(digits.size()))) + digits;
}

QString BugListStatement::QuickSearchStatement(int number)
{
    // 123 is looked up by external_id "WKP00000123". 50001 is looked up directly by bug_id.
    if (number < FirstOwnBugId)
        return Fmt(QStringLiteral("select * from q_bugs_list where external_id = '%s' "), ExternalIdFor(number));
    return Fmt(QStringLiteral("select * from q_bugs_list where bug_id = %d "), number);
}

QString BugListStatement::NotFoundText(int number)
{
    return Fmt(QStringLiteral("Не удалось найти ошибку %d"), number);
}
