/*
 * Gathers write requests from several threads and commits them in one SQLite transaction. run
 * queues a job; a thread that finds no leader becomes one, waits for the writer gate in lead,
 * takes the whole queue and has write run the jobs on its own connection. The mutex guards the
 * queue, m_leading and the flags of the jobs, and is not held while the SQL runs. Every waiter
 * gets its outcome through its Job.
 */
#include "groupcommit.h"

#include "commandlimit.h"
#include "remote/remoteserver.h"
#include "sessionconnection.h"
#include "sqlitestatement.h"
#include "writergate.h"

namespace bsrv {

namespace {
using remote::RemoteError;

void internal(SessionConnection& c, const char* sql) {
    StatementGuard::Internal scope(*c.guard);
    runInternal(c.db(), sql);
}

// For clean-up: the result is ignored, as the error that led here is the one to report.
void quietly(SessionConnection& c, const char* sql) noexcept {
    StatementGuard::Internal scope(*c.guard);
    sqlite3_exec(c.db(), sql, nullptr, nullptr, nullptr);
}
}  // namespace

// The job lives on this thread's stack and the queue holds a pointer to it, so run must not return
// before the job is done.
void GroupCommit::run(SessionConnection& own, CommandLimit& limit, int waitMs, const Work& work) {
    Job me{&work, &limit, nullptr};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&me);
    if (m_leading) {
        me.wake.wait(lock, [&me] { return me.done || me.lead; });
    } else {
        m_leading = true;
    }
    if (!me.done) {
        lock.unlock();
        lead(own, limit, waitMs);
        lock.lock();
        // Whoever queued meanwhile is led by the first of them.
        if (m_queue.empty()) {
            m_leading = false;
        } else {
            // m_leading stays true across the handover, so a newcomer queues instead of leading
            // beside the new leader. If B and C queue while A writes, A wakes B, and B takes both
            // in one group.
            m_queue.front()->lead = true;
            m_queue.front()->wake.notify_one();
        }
    }
    lock.unlock();
    if (me.error) std::rethrow_exception(me.error);
}

void GroupCommit::lead(SessionConnection& c, CommandLimit& own, int waitMs) {
    const bool turn = m_gate.acquire(std::chrono::milliseconds(waitMs));
    // Taken once the turn has come: everyone who queued during the wait joins.
    std::deque<Job*> group;
    {
        std::lock_guard lock(m_mutex);
        group.swap(m_queue);
    }
    if (!turn) {
        const auto busy = std::make_exception_ptr(RemoteError(sqliteMessage(c.db(), SQLITE_BUSY)));
        for (Job* job : group) job->error = busy;
    } else {
        // Gives the gate back at the end of this block, before the waiters are told, and also when
        // write throws.
        struct Release {
            WriterGate& gate;
            ~Release() { gate.release(); }
        } release{m_gate};
        try {
            write(c, own, group);
        } catch (...) {
            // Out of memory and the like: whoever has no answer yet gets this one.
            for (Job* job : group)
                if (!job->error) job->error = std::current_exception();
            StatementGuard::Internal scope(*c.guard);
            if (!sqlite3_get_autocommit(c.db())) sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    std::lock_guard lock(m_mutex);
    ++m_groups;
    for (Job* job : group) {
        if (!job->error) ++m_requests;
        job->done = true;
        // Notified under the mutex: once it is free, the waiter may return and destroy its Job
        // together with the condition variable.
        job->wake.notify_one();
    }
}

// Each further round drops at least the job that lost the transaction, so the loop ends. A work
// function may run more than once: if the second of three jobs loses it, the first and third run
// in a new transaction.
void GroupCommit::write(SessionConnection& c, CommandLimit& own, std::deque<Job*>& group) {
    std::vector<Job*> pending(group.begin(), group.end());
    while (!pending.empty()) {
        try {
            internal(c, "BEGIN IMMEDIATE");
        } catch (...) {
            for (Job* job : pending) job->error = std::current_exception();
            return;
        }
        std::vector<Job*> written;
        bool lost = false;
        for (size_t i = 0; i < pending.size() && !lost; ++i) {
            Job* job = pending[i];
            if (job->limit->interrupted()) {
                job->error = std::make_exception_ptr(RemoteError("会话已结束 (the session was ended)"));
                continue;
            }
            // Each job runs under its own limit, though the connection is the leader's.
            job->limit->attach(c.db());
            try {
                internal(c, "SAVEPOINT bsrv_request");
                (*job->work)(c);
                internal(c, "RELEASE bsrv_request");
                written.push_back(job);
            } catch (...) {
                job->error = std::current_exception();
                // Autocommit being on again means SQLite has rolled back the whole transaction,
                // including the jobs already written.
                if (sqlite3_get_autocommit(c.db())) {
                    lost = true;
                } else {
                    quietly(c, "ROLLBACK TO bsrv_request");
                    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE
                    // removes it.
                    quietly(c, "RELEASE bsrv_request");
                }
            }
            c.audit->discardAll();
        }
        // Otherwise the last job's deadline or interruption could stop the commit of the whole
        // group.
        own.attach(c.db());
        if (lost) {
            // The transaction went with the failed request; the others run again without it.
            quietly(c, "ROLLBACK");
            std::vector<Job*> again;
            for (Job* job : pending)
                if (!job->error) again.push_back(job);
            pending.swap(again);
            continue;
        }
        try {
            internal(c, "COMMIT");
        } catch (const std::exception& e) {
            quietly(c, "ROLLBACK");
            const auto failed =
                std::make_exception_ptr(RemoteError(std::string(e.what()) + " (nothing of the save was written)"));
            // Jobs that failed earlier keep their own error.
            for (Job* job : written) job->error = failed;
        }
        return;
    }
}

// Jobs a leader has already taken are no longer counted.
size_t GroupCommit::queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

long long GroupCommit::groupsCommitted() const {
    std::lock_guard lock(m_mutex);
    return m_groups;
}

long long GroupCommit::requestsCommitted() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

}  // namespace bsrv
