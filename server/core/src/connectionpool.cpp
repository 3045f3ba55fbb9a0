/*
 * Lends out SQLite connections and takes them back, opening a new one only when none is idle.
 * acquire decides under the mutex whether to reuse or open, then does the database work unlocked;
 * release cleans the connection, puts it on the idle list and wakes one waiter. m_open counts idle
 * and lent connections together, so giving one back leaves it unchanged.
 */
#include "connectionpool.h"

#include "commandlimit.h"
#include "databasefile.h"
#include "refusals.h"
#include "remote/remoteserver.h"
#include "sessionconnection.h"

namespace bsrv {

ConnectionPool::ConnectionPool(const DatabaseFile& file, int maxOpen) : m_file(file), m_maxOpen(maxOpen) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<SessionConnection> ConnectionPool::acquire(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // With maxOpen 4, four open and none idle, the caller waits; a bound of 0 or less never makes
    // anyone wait.
    const auto ready = [this] { return !m_idle.empty() || m_maxOpen <= 0 || m_open < m_maxOpen; };
    if (!m_returned.wait_for(lock, wait, ready))
        throw remote::RemoteError(
            "服务器忙：数据库连接已全部占用，请稍后再试 (server busy: every database connection is in use)");
    if (!m_idle.empty()) {
        auto c = std::move(m_idle.back());
        m_idle.pop_back();
        lock.unlock();
        try {
            c->statements->checkSchema();
        } catch (const std::exception& e) {
            release(std::move(c));
            throw remote::RemoteError(serverFailure("cannot read the schema version", e.what()));
        }
        return c;
    }
    // Counted before the lock is dropped, so that callers opening at the same time cannot together
    // exceed the bound.
    ++m_open;
    lock.unlock();
    auto c = std::make_unique<SessionConnection>();
    try {
        c->handle = m_file.openConnection();
        c->guard = std::make_unique<StatementGuard>(c->db());
        c->audit = std::make_unique<AuditTrail>(c->db(), m_file.catalog());
        c->statements = std::make_unique<StatementCache>(c->db(), *c->guard);
        c->statements->checkSchema();
    } catch (const std::exception& e) {
        {
            std::lock_guard relock(m_mutex);
            --m_open;
        }
        m_returned.notify_one();
        // The reason names the server's file; it stays in the server's log.
        throw remote::RemoteError(serverFailure("cannot open a session connection", e.what()));
    }
    return c;
}

void ConnectionPool::release(std::unique_ptr<SessionConnection> c) noexcept {
    if (!c) return;
    // The progress handler points at the borrower's CommandLimit, which may be gone by the time
    // the connection is lent again.
    CommandLimit::detach(c->db());
    if (!sqlite3_get_autocommit(c->db())) {
        StatementGuard::Internal internal(*c->guard);
        sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    c->audit->discardAll();
    c->file.reset();
    c->inTransaction = false;
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(c));
    }
    m_returned.notify_one();
}

int ConnectionPool::openCount() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

}  // namespace bsrv
