// Cost of the T-SQL translation: a cached lookup, and the first translation
// of the bug list batch (the longest statement the program composes often);
// and the memory the cache keeps after many saves, each a text of its own.

#include "data/tsql_translator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString bugListBatch()
{
    return QStringLiteral(
               "if exists (select * from tempdb..sysobjects where id = object_id(N'tempdb..#bug_list') and xtype='U') "
               "drop table #bug_list \r\nselect bl.*, identity(int, 1, 1) as npp,   dbo.sp_has_unread_notes(bl.bug_id,  ")
        + QStringLiteral("7") + QStringLiteral(") as has_unread_notes, ") + QStringLiteral("  sv.caption severity ")
        + QStringLiteral(" into #bug_list ") + QStringLiteral(" from q_bugs_list bl ")
        + QStringLiteral("   left outer join bug_severities sv on bl.severity_id = sv.severity_id ")
        + QStringLiteral(" where bl.folder_id in (3, 17, 18, 19, 20) ") + QStringLiteral("\r\n")
        + QStringLiteral("\r\n and \r\nbl.status in ('Создан',  'Передан',  'Отложен') \r\n and priority_test = 'Высокий'"
                         "\r\n and  exists (select blf.bug_events_id from q_bugs_list_all blF  where blf.bug_id = bl.bug_id"
                         "   and blf.user_id = 4 and blf.status = 'Создан' and  date_event between '2024-01-01 00:00:00' "
                         "and '2024-02-01 00:00:00')\r\n and (exists (select blf.bug_events_id from q_bugs_list_all blF  "
                         "where blf.bug_id = bl.bug_id   and (blf.description  like '%вход%' )) or (bl.caption  like '%вход%' ))")
        + QStringLiteral("\r\n") + QStringLiteral("/*order by placeholder don't remove*/\r\n")
        + QStringLiteral("select * from #bug_list order by npp");
}

// Resident memory of this process in MB (0 where /proc is not there).
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The statements of one save of a bug: values inside the text, so every save is new.
QString saveStatements(int n)
{
    return QStringLiteral("update bugs set caption = 'Ошибка входа %1', version = '1.0', developer_id = 3, tester_id = 2, "
                          "priority_dev = 'Высокий', priority_test = 'Низкий', folder_id = 2, category_id = NULL, "
                          "severity_id = 1, change_date = GetDate() where (bug_id = %1) ")
               .arg(n)
        + QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id)  values ('bugs', 'U', "
                         "%1,  '2024-01-10 10:00:00', 'tester' ) ")
              .arg(n);
}

double medianUs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const QString batch = bugListBatch();
    QElapsedTimer t;

    // first translation: every round translates the text anew
    std::vector<double> first;
    for (int round = 0; round < 2000; ++round) {
        t.start();
        const QStringList r = TsqlTranslator::translateUncached(batch);
        first.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (r.size() != 3)
            return 1;
    }

    // cached: the same text again, many lookups per timing to see below a microsecond
    TsqlTranslator tr;
    tr.translate(batch);
    const QString copy = QString(batch.constData(), batch.size()); // a different string object, as callers pass
    std::vector<double> cached;
    constexpr int perRound = 1000;
    qsizetype sink = 0;
    for (int round = 0; round < 200; ++round) {
        t.start();
        for (int i = 0; i < perRound; ++i)
            sink += tr.translate(copy).size();
        cached.push_back(double(t.nsecsElapsed()) / 1000.0 / perRound);
    }

    // many saves through one cache: the cache stays at its capacity, and so does memory
    constexpr int saves = 100000;
    TsqlTranslator many;
    for (int i = 0; i < TsqlTranslator::kCacheCapacity; ++i)
        many.translate(saveStatements(i));
    const double full = residentMb();
    for (int i = TsqlTranslator::kCacheCapacity; i < saves; ++i)
        many.translate(saveStatements(i));
    const double growth = residentMb() - full;

    const double f = medianUs(first), c = medianUs(cached);
    std::printf("translator_bug_list_first: %.1f us\n", f);
    std::printf("translator_cached_lookup: %.3f us\n", c);
    std::printf("translator_first_to_cached_ratio: %.0f x\n", f / c);
    std::printf("translator_cache_entries_after_%d_saves: %d\n", saves, many.cacheSize());
    std::printf("translator_memory_growth_after_full_cache: %.1f MB\n", growth);
    std::printf("translator_targets_met: %s\n",
                (f < 300.0 && c < 2.0 && many.cacheSize() <= TsqlTranslator::kCacheCapacity && growth < 8.0) ? "yes" : "no");
    return sink > 0 ? 0 : 1;
}
