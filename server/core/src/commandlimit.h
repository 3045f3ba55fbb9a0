#pragma once
// How long one command of a session may run, and its cancellation. SQLite calls the
// progress handler every few hundred virtual-machine steps; once the deadline has
// passed or the session was interrupted (its client went away, the server stops),
// the handler ends the running statement with SQLITE_INTERRUPT and the scopes
// around it roll back. Waiting for the writer gate or for a slow reader is outside
// SQLite and is bounded by their own limits.

#include <atomic>
#include <chrono>
#include <sqlite3.h>

namespace bsrv {

class CommandLimit {
public:
    using Clock = std::chrono::steady_clock;

    // 0: no time limit.
    explicit CommandLimit(int limitMs) : m_limitMs(limitMs) {}

    // A command starts: its deadline is counted from now.
    void start() {
        const auto deadline =
            m_limitMs > 0 ? Clock::now() + std::chrono::milliseconds(m_limitMs) : Clock::time_point::max();
        m_deadline.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
    }
    // From any thread: the running command stops and every later one is refused.
    void interrupt() { m_interrupted.store(true, std::memory_order_relaxed); }
    bool interrupted() const { return m_interrupted.load(std::memory_order_relaxed); }
    bool expired() const {
        return Clock::now().time_since_epoch().count() > m_deadline.load(std::memory_order_relaxed);
    }
    int limitMs() const { return m_limitMs; }

    // Binds the handler of db to this limit (a pooled connection serves one session at a time).
    void attach(sqlite3* db) { sqlite3_progress_handler(db, kSteps, &CommandLimit::check, this); }
    static void detach(sqlite3* db) { sqlite3_progress_handler(db, 0, nullptr, nullptr); }

private:
    static constexpr int kSteps = 1000;
    static int check(void* self) {
        const auto* limit = static_cast<const CommandLimit*>(self);
        return limit->interrupted() || limit->expired() ? 1 : 0;
    }

    const int m_limitMs;
    std::atomic<Clock::rep> m_deadline{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<bool> m_interrupted{false};
};

}  // namespace bsrv
