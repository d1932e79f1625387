#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <list>
#include <unordered_map>
#include <utility>

// Rewrites the T-SQL the program sends into SQLite statements that do the same.
// One T-SQL batch may become several SQLite statements, run in order; only the
// result of statements that return rows is read by the caller.
// Throws TsqlTranslationError naming a construct it does not know, never
// translating it silently wrong.
//
// The SQLite connection must have SqliteFunctions::install() applied: the
// translations call getdate(), velmora_spid(), velmora_add() and compare texts
// with the VNOCASE collation.
class TsqlTranslator
{
public:
    // Enough for every statement a session repeats; statements that carry their
    // values (one new text per save) push out the oldest instead of piling up.
    static constexpr int kCacheCapacity = 4096;

    // Cached by the exact text; when the cache is full the least recently used
    // translation is dropped. The reference stays valid until its entry is
    // dropped (kCacheCapacity other texts later) or clearCache().
    const QStringList &translate(const QString &tsql);
    // The translation itself, without the cache.
    static QStringList translateUncached(const QString &tsql);
    void clearCache()
    {
        m_index.clear();
        m_recent.clear();
    }
    int cacheSize() const { return int(m_index.size()); }
    bool isCached(const QString &tsql) const { return m_index.find(tsql) != m_index.end(); }

private:
    struct Hasher
    {
        size_t operator()(const QString &s) const noexcept { return qHash(s); }
    };
    using Entry = std::pair<QString, QStringList>;
    // Most recently used first; list nodes never move, so references handed out
    // survive later insertions.
    std::list<Entry> m_recent;
    std::unordered_map<QString, std::list<Entry>::iterator, Hasher> m_index;
};
