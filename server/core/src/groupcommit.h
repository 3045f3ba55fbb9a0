#pragma once
// Group commit: the single-request writes (an apply, a statement) of all sessions on one
// file that are waiting share one transaction and one durable commit. A clerk's save is
// small and its cost is the fsync at COMMIT, so one fsync for everyone who queued while
// the last one ran is what lets throughput grow with the number of workstations.
//
// The first writer to arrive leads: it takes the file's writer gate (so session
// transactions and other groups wait their turn as before), runs every queued request on
// its own connection, each in a savepoint of its own, commits once, and only then are the
// requests answered. A refused request rolls back only its savepoint and gets its own
// error; a request that makes SQLite give up the whole transaction (interrupted, disk
// full) fails alone and the others run again in a fresh transaction. Whoever queued while
// a group ran is led by the first of them once it is committed.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "bsrv/core_export.h"

namespace bsrv {

class CommandLimit;
class WriterGate;
struct SessionConnection;

class BSRV_CORE_EXPORT GroupCommit {
public:
    // One request's writes on the group's connection, inside a savepoint; may run more than
    // once (a rerun after another request lost the transaction) and must start afresh each
    // time. Throws to refuse the request.
    using Work = std::function<void(SessionConnection&)>;

    explicit GroupCommit(WriterGate& gate) : m_gate(gate) {}

    // Runs work in a group and returns once the commit that holds it is on disk; throws what
    // work threw, or why the group could not commit. own: the caller's connection, which
    // writes the group if the caller leads; limit: the caller's command limit, which also
    // bounds its work when another session leads.
    void run(SessionConnection& own, CommandLimit& limit, int waitMs, const Work& work);

    // For tests that writers were grouped: requests waiting now (the leader's among them until
    // its group starts), groups led so far and the requests they committed.
    size_t queued() const;
    long long groupsCommitted() const;
    long long requestsCommitted() const;

private:
    struct Job {
        const Work* work;
        CommandLimit* limit;
        std::exception_ptr error;
        bool done = false;
        bool lead = false;
        std::condition_variable wake;
    };
    void lead(SessionConnection& c, CommandLimit& own, int waitMs);
    void write(SessionConnection& c, CommandLimit& own, std::deque<Job*>& group);

    WriterGate& m_gate;
    mutable std::mutex m_mutex;
    std::deque<Job*> m_queue;
    bool m_leading = false;
    long long m_groups = 0;
    long long m_requests = 0;
};

}  // namespace bsrv
