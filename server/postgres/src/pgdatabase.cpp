/*
 * Pools connections to one database and holds what was read of its schema at start. The
 * constructor opens the first connection, fills the catalog and name maps from it, builds the
 * translator on that catalog and then puts the connection in the pool. After that acquire() hands
 * out an idle connection or opens one through connect(), and release() takes it back. m_open
 * counts idle, lent and opening connections together, and m_mutex guards it along with m_idle and
 * the last connect failure.
 */
#include "pgdatabase.h"

#include <QLoggingCategory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcPgDatabase, "balance.postgres")

namespace bpg {

namespace {
constexpr auto kConnectPause = std::chrono::seconds(1);

sqlt::ColType colType(const std::string& type) {
    // The prefix covers both "timestamp without time zone" and "timestamp with time zone", as
    // format_type spells them.
    if (type.rfind("timestamp", 0) == 0 || type == "date") return sqlt::ColType::Date;
    if (type == "numeric" || type == "integer" || type == "bigint" || type == "smallint" || type == "double precision" ||
        type == "real")
        return sqlt::ColType::Number;
    return sqlt::ColType::Text;
}
}  // namespace

PgDatabase::PgDatabase(std::string conninfo, int poolSize, int waitMs, int statementLimitMs)
    : m_conninfo(std::move(conninfo)), m_poolSize(poolSize), m_waitMs(waitMs), m_statementLimitMs(statementLimitMs) {
    std::unique_ptr<PgConn> c;
    try {
        c = std::make_unique<PgConn>(m_conninfo);
    } catch (const PgError& e) {
        throw std::runtime_error("无法连接数据库 " + shownName() + "：" + e.what() + " (cannot connect)");
    }
    readCatalog(*c);
    if (!m_catalog.findTable("TAB_BALANCE_DETAIL"))
        throw std::runtime_error("数据库 " + shownName() +
                                 " 不是结算数据库（没有结算表，先运行 balance-db init） (no settlement schema)");
    m_translator = std::make_unique<sqlt::Translator>(m_catalog, sqlt::Dialect::PostgreSQL);
    // The first connection did not come through acquire(), so it is counted here; otherwise the
    // pool could grow one past its limit.
    ++m_open;
    release(std::move(c));
}

PgDatabase::~PgDatabase() = default;

void PgDatabase::readCatalog(PgConn& c) {
    m_replica = c.exec("SELECT pg_is_in_recovery()").text(0, 0) == "t";
    PgResult cols = c.exec(
        "SELECT c.oid, c.relname, a.attnum, a.attname, format_type(a.atttypid, NULL) FROM pg_class c"
        " JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
        " WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'v', 'p')"
        " ORDER BY c.relname, a.attnum");
    // WITH ORDINALITY keeps the columns of a composite key in index order, which can differ from
    // their order in the table.
    PgResult keys = c.exec(
        "SELECT c.relname, a.attname FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid"
        " JOIN LATERAL unnest(i.indkey) WITH ORDINALITY k(attnum, n) ON true"
        " JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum"
        " WHERE i.indisprimary AND c.relnamespace = current_schema()::regnamespace ORDER BY c.relname, k.n");
    std::vector<sqlt::TableInfo> tables;
    for (int i = 0; i < cols.rows(); ++i) {
        const unsigned oid = unsigned(std::stoul(cols.text(i, 0)));
        const std::string table = cols.text(i, 1);
        // Relies on the query's ORDER BY: rows of one table are adjacent, so a changed name starts
        // a new table.
        if (tables.empty() || tables.back().name != table) {
            tables.push_back({table, {}, {}});
            m_tableNames[oid] = table;
            m_tableOids[table] = oid;
        }
        tables.back().columns.push_back({cols.text(i, 3), colType(cols.text(i, 4))});
        // Keyed by attnum, not by position: once column 2 of three is dropped, the others keep
        // numbers 1 and 3.
        m_columnNames[{oid, std::stoi(cols.text(i, 2))}] = cols.text(i, 3);
    }
    for (auto& t : tables) {
        for (int i = 0; i < keys.rows(); ++i)
            if (t.name == keys.text(i, 0)) t.primaryKey.push_back(keys.text(i, 1));
        // Noted before the move below, after which t.name can no longer be relied on.
        const bool sequences = t.name == "ORA_SEQUENCES";
        m_catalog.addTable(std::move(t));
        if (sequences) {
            PgResult seq = c.exec("SELECT \"NAME\" FROM \"ORA_SEQUENCES\"");
            for (int i = 0; i < seq.rows(); ++i) m_catalog.addSequence(seq.text(i, 0));
        }
    }
}

std::pair<std::string, std::string> PgDatabase::origin(unsigned tableOid, int column) const {
    auto t = m_tableNames.find(tableOid);
    auto c = m_columnNames.find({tableOid, column});
    if (t == m_tableNames.end() || c == m_columnNames.end()) return {};
    return {t->second, c->second};
}

unsigned PgDatabase::tableOid(const std::string& name) const {
    auto it = m_tableOids.find(name);
    return it == m_tableOids.end() ? 0 : it->second;
}

std::unique_ptr<PgConn> PgDatabase::connect() {
    {
        std::lock_guard lock(m_mutex);
        // For a second after a failure callers get the same error at once instead of each trying a
        // server that is down. m_mutex must be free on entry, which is why acquire() unlocks
        // first.
        if (!m_failure.empty() && std::chrono::steady_clock::now() - m_failedAt < kConnectPause)
            throw PgError(m_failure, {});
    }
    try {
        auto c = std::make_unique<PgConn>(m_conninfo);
        if (m_statementLimitMs > 0) c->exec("SET statement_timeout = " + std::to_string(m_statementLimitMs));
        return c;
    } catch (const PgError& e) {
        std::lock_guard lock(m_mutex);
        if (m_failure.empty() || std::chrono::steady_clock::now() - m_failedAt >= kConnectPause)
            qCWarning(lcPgDatabase, "cannot connect to %s: %s", shownName().c_str(), e.what());
        m_failure = e.what();
        m_failedAt = std::chrono::steady_clock::now();
        throw;
    }
}

std::unique_ptr<PgConn> PgDatabase::acquire() {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitMs);
    for (;;) {
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            // ok() reads the state libpq already knows and asks the server nothing, so a loss not
            // yet noticed shows up only at the next command.
            if (c->ok()) return c;
            --m_open;  // lost while idle (the database restarted): replaced below
            continue;
        }
        if (m_poolSize <= 0 || m_open < m_poolSize) {
            // The place is taken before unlocking, so threads connecting at the same time cannot
            // exceed m_poolSize. If connecting fails, the place is given back and one waiter is
            // woken to try it.
            ++m_open;
            lock.unlock();
            try {
                return connect();
            } catch (...) {
                lock.lock();
                --m_open;
                m_freed.notify_one();
                throw;
            }
        }
        // The deadline is fixed on entry, so repeated wakeups do not extend the wait. A connection
        // that came back just at the timeout is still taken on the next turn of the loop.
        if (m_freed.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty())
            throw PgError("数据库连接都在使用中，请稍后再试 (all database connections are busy)", "53300");
    }
}

void PgDatabase::release(std::unique_ptr<PgConn> c) noexcept {
    if (!c) return;
    std::lock_guard lock(m_mutex);
    // A connection still inside a transaction is closed rather than pooled, or its next user would
    // continue that transaction.
    if (c->ok() && !c->inFailedOrOpenTransaction()) {
        m_idle.push_back(std::move(c));
    } else {
        c.reset();
        --m_open;
    }
    // Either branch leaves something for a waiter: an idle connection or a free place to open one.
    m_freed.notify_one();
}

}  // namespace bpg
