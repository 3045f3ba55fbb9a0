/*
 * Passes the writer's turn through a queue of stack-held waiters, one condition variable each, so
 * a release wakes just the first in line.
 */
#include "writergate.h"

#include <algorithm>

namespace bsrv {

bool WriterGate::acquire(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    if (!m_held && m_queue.empty()) {
        m_held = true;
        return true;
    }
    Waiter me;
    m_queue.push_back(&me);
    if (me.turn.wait_for(lock, wait, [&me] { return me.granted; })) return true;
    // Timed out with the turn still not granted; unlink before the stack-held waiter disappears.
    m_queue.remove(&me);
    return false;
}

void WriterGate::release() {
    std::lock_guard lock(m_mutex);
    if (m_queue.empty()) {
        m_held = false;
        return;
    }
    // Hand the turn over directly; the gate stays held.
    Waiter* next = m_queue.front();
    m_queue.pop_front();
    next->granted = true;
    next->turn.notify_one();
}

}  // namespace bsrv
