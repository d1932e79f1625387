/*
 * Wraps the batch translation in a least-recently-used cache: m_recent orders entries newest first
 * and m_index maps each text to its list node.
 */
#include "data/tsql_translator.h"

#include "data/tsql/statements.h"

QStringList TsqlTranslator::translateUncached(const QString &tsql)
{
    return tsql::translateBatch(tsql);
}

const QStringList &TsqlTranslator::translate(const QString &tsql)
{
    if (const auto it = m_index.find(tsql); it != m_index.end()) {
        // A hit moves the node to the front without copying or invalidating it.
        m_recent.splice(m_recent.begin(), m_recent, it->second);
        return it->second->second;
    }
    QStringList translated = translateUncached(tsql); // throws before anything is cached
    m_recent.emplace_front(tsql, std::move(translated));
    m_index.emplace(m_recent.front().first, m_recent.begin());
    if (m_index.size() > size_t(kCacheCapacity)) {
        m_index.erase(m_recent.back().first);
        m_recent.pop_back();
    }
    return m_recent.front().second;
}
