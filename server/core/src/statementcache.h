#pragma once
// The prepared statements of one pooled connection, kept for the connection's life
// and keyed by their text. Compiling a write on a table with the ledger's triggers
// costs far more than running it, and the same few texts come back on every apply.

#include <atomic>
#include <list>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bsrv/core_export.h"
#include "sqlitestatement.h"

namespace bsrv {

class StatementGuard;

class BSRV_CORE_EXPORT StatementCache {
public:
    static constexpr size_t kDefaultCapacity = 256;

    StatementCache(sqlite3* db, StatementGuard& guard, size_t capacity = kDefaultCapacity);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // A statement taken out of the cache while it runs; given back reset and with its
    // bindings cleared. Two leases of one text at once get two statements.
    class Lease {
    public:
        Lease(Lease&& o) noexcept : m_cache(o.m_cache), m_key(std::move(o.m_key)), m_stmt(std::move(o.m_stmt)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        sqlite3_stmt* get() const { return m_stmt->get(); }
        int step();

    private:
        friend class StatementCache;
        Lease(StatementCache& cache, std::string key, std::unique_ptr<SqliteStatement> stmt)
            : m_cache(cache), m_key(std::move(key)), m_stmt(std::move(stmt)) {}
        StatementCache& m_cache;
        std::string m_key;
        std::unique_ptr<SqliteStatement> m_stmt;
    };

    // The statement for sql, compiled under the guard in its present scope (a text compiled
    // as the core's own is kept apart from the same text as a client's). Throws
    // remote::RemoteError as SqliteStatement does; a refused text is not kept.
    Lease lease(std::string_view sql);

    // Drops every statement when the schema is not the one they were compiled for (another
    // connection migrated the file). Runs when the pool hands the connection out.
    void checkSchema();
    void clear();
    size_t size() const { return m_entries.size(); }

    // Statements compiled by every cache of the process, for tests that a repeated command reuses them.
    static long long prepareCount() { return s_prepares.load(); }

private:
    void giveBack(std::string key, std::unique_ptr<SqliteStatement> stmt) noexcept;
    int schemaVersion();

    struct Entry {
        std::string key;
        std::unique_ptr<SqliteStatement> stmt;
    };
    sqlite3* m_db;
    StatementGuard& m_guard;
    const size_t m_capacity;
    std::list<Entry> m_entries;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_index;
    std::unique_ptr<SqliteStatement> m_schemaQuery;
    int m_schema = -1;
    static std::atomic<long long> s_prepares;
};

}  // namespace bsrv
