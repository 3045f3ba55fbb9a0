/*
 * Keeps prepared statements for reuse, the most recently returned at the front. A lease takes its
 * statement out of the cache or prepares a new one, and its destructor hands it back through
 * giveBack, which drops entries from the far end beyond the capacity. The cache must therefore
 * outlive its leases.
 */
#include "statementcache.h"

#include "statementguard.h"

namespace bsrv {

std::atomic<long long> StatementCache::s_prepares{0};

StatementCache::StatementCache(sqlite3* db, StatementGuard& guard, size_t capacity)
    : m_db(db), m_guard(guard), m_capacity(capacity == 0 ? 1 : capacity) {}

StatementCache::~StatementCache() = default;

StatementCache::Lease::~Lease() {
    if (!m_stmt) return;
    // The reset ends a half-read query, and since bindings survive a reset, they are cleared
    // separately so the next lease starts with nulls.
    sqlite3_reset(m_stmt->get());
    sqlite3_clear_bindings(m_stmt->get());
    m_cache.giveBack(std::move(m_key), std::move(m_stmt));
}

int StatementCache::Lease::step() {
    return m_stmt->step();
}

StatementCache::Lease StatementCache::lease(std::string_view sql) {
    std::string key;
    key.reserve(sql.size() + 1);
    // The guard's mode is part of the key: text prepared in internal mode is not handed out for
    // the same text outside it.
    key += m_guard.internal() ? 'i' : 'c';
    key += sql;
    const auto it = m_index.find(key);
    if (it != m_index.end()) {
        // While leased, the statement is absent from the cache, so a nested lease of the same text
        // prepares its own.
        std::unique_ptr<SqliteStatement> stmt = std::move(it->second->stmt);
        m_entries.erase(it->second);
        m_index.erase(it);
        return Lease(*this, std::move(key), std::move(stmt));
    }
    auto stmt = std::make_unique<SqliteStatement>(m_db, sql, &m_guard, SqliteStatement::Persistent);
    ++s_prepares;
    return Lease(*this, std::move(key), std::move(stmt));
}

void StatementCache::giveBack(std::string key, std::unique_ptr<SqliteStatement> stmt) noexcept {
    try {
        if (m_index.count(key)) return;  // another lease of the same text came back first; this one is finalized
        m_entries.push_front(Entry{std::move(key), std::move(stmt)});
        m_index.emplace(m_entries.front().key, m_entries.begin());
        while (m_entries.size() > m_capacity) {
            // The index entry goes first, because its key is read from the entry popped next.
            m_index.erase(m_entries.back().key);
            m_entries.pop_back();
        }
    } catch (...) {
        // Out of memory: the statement is simply not kept.
    }
}

void StatementCache::clear() {
    m_index.clear();
    m_entries.clear();
}

int StatementCache::schemaVersion() {
    StatementGuard::Internal internal(m_guard);
    if (!m_schemaQuery)
        m_schemaQuery =
            std::make_unique<SqliteStatement>(m_db, "PRAGMA schema_version", &m_guard, SqliteStatement::Persistent);
    sqlite3_stmt* s = m_schemaQuery->get();
    const int version = m_schemaQuery->step() == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_reset(s);
    return version;
}

void StatementCache::checkSchema() {
    const int version = schemaVersion();
    if (version != m_schema) clear();
    m_schema = version;
}

}  // namespace bsrv
