#pragma once
// One writer at a time per database file among this process's sessions, in the
// order they asked. SQLite would serialise them too, but its busy handler polls
// with sleeps of up to 100 ms and favours whoever polls last, which turns a queue
// of writers into long, unfair waits; here the next writer in line is woken the
// moment the previous one finishes. SQLite's own lock still guards against other
// processes (balance-db, a second server).
//
// Not a mutex: a session's transaction may begin on one pool thread and end on
// another, so any thread may release.

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

namespace bsrv {

class WriterGate {
public:
    // False when the writer's turn did not come within the wait.
    bool acquire(std::chrono::milliseconds wait);
    void release();

private:
    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };
    std::mutex m_mutex;
    std::list<Waiter*> m_queue;
    bool m_held = false;
};

}  // namespace bsrv
