#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <unordered_map>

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
    // Cached by the exact text. The reference stays valid until clearCache().
    const QStringList &translate(const QString &tsql);
    // The translation itself, without the cache.
    static QStringList translateUncached(const QString &tsql);
    void clearCache() { m_cache.clear(); }
    int cacheSize() const { return int(m_cache.size()); }

private:
    struct Hasher
    {
        size_t operator()(const QString &s) const noexcept { return qHash(s); }
    };
    // Node-based, so references handed out survive later insertions.
    std::unordered_map<QString, QStringList, Hasher> m_cache;
};
