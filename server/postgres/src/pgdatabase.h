#pragma once
// One PostgreSQL database a server answers for (the main one, or the target of a database
// number): its connection string, a bounded pool of connections shared by every session, the
// catalog and translator read from it once, and whether it is a streaming replica (which only
// ever serves queries outside a transaction).

#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pgconn.h"
#include "sqlt/catalog.h"
#include "sqlt/translator.h"

namespace bpg {

class PgDatabase {
public:
    // Connects once to read the catalog. Throws std::runtime_error with a clear message (the
    // password blanked) when it does not connect or holds no settlement schema.
    PgDatabase(std::string conninfo, int poolSize, int waitMs, int statementLimitMs = 0);
    ~PgDatabase();

    // A connection for one command or one transaction. Throws PgError (empty sqlstate) when
    // the database cannot be reached; after a failed connect, further attempts within a
    // second fail at once with the same reason instead of each trying again.
    std::unique_ptr<PgConn> acquire();
    // A connection given back; a broken one, or one left inside a transaction, is closed.
    void release(std::unique_ptr<PgConn> c) noexcept;

    const std::string& conninfo() const { return m_conninfo; }
    std::string shownName() const { return redacted(m_conninfo); }
    bool replica() const { return m_replica; }
    sqlt::Translator& translator() const { return *m_translator; }
    const sqlt::TableInfo* table(const std::string& name) const { return m_catalog.findTable(name); }
    // The table and column a result column comes from (PQftable, PQftablecol); empty when none.
    std::pair<std::string, std::string> origin(unsigned tableOid, int column) const;
    unsigned tableOid(const std::string& name) const;

private:
    std::unique_ptr<PgConn> connect();
    void readCatalog(PgConn& c);

    std::string m_conninfo;
    int m_poolSize;
    int m_waitMs;
    int m_statementLimitMs;
    bool m_replica = false;
    sqlt::MemoryCatalog m_catalog;
    std::unique_ptr<sqlt::Translator> m_translator;
    std::map<unsigned, std::string> m_tableNames;
    std::map<std::string, unsigned> m_tableOids;
    std::map<std::pair<unsigned, int>, std::string> m_columnNames;

    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConn>> m_idle;
    int m_open = 0;
    std::chrono::steady_clock::time_point m_failedAt{};
    std::string m_failure;
};

}  // namespace bpg
