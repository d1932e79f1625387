#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Rewrites the T-SQL the program sends into SQLite statements that do the same.
// One T-SQL batch may become several SQLite statements, run in order; only the
// result of statements that return rows is read by the caller.
// Throws TsqlTranslationError naming a construct it does not know, never
// translating it silently wrong.
class TsqlTranslator
{
public:
    // Cached by the exact text.
    const QStringList &translate(const QString &tsql);
    // The translation itself, without the cache.
    static QStringList translateUncached(const QString &tsql);
    void clearCache() { m_cache.clear(); }
    int cacheSize() const { return int(m_cache.size()); }

private:
    QHash<QString, QStringList> m_cache;
};
