#pragma once
// Backpressure towards a slow reader: a command thread that produces reply frames
// waits while more than a window of bytes is still on its way to the client, so a
// large result never piles up in the server's memory. The socket's thread reports
// what was written and when the client went away.

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bnet {

class OutputWindow {
public:
    OutputWindow(qint64 window, std::chrono::milliseconds stall) : m_window(window), m_stall(stall) {}

    // Command thread, before handing `bytes` to the socket. False when the client went
    // away or read nothing for the stall time; the connection is then given up.
    bool admit(qint64 bytes) {
        std::unique_lock lock(m_mutex);
        while (!m_closed && m_pending >= m_window) {
            const qint64 before = m_pending;
            if (m_moved.wait_for(lock, m_stall) == std::cv_status::timeout && m_pending == before) {
                m_closed = true;
                m_stalled = true;
            }
        }
        if (m_closed) return false;
        m_pending += bytes;
        return true;
    }
    // Socket thread: bytes left for the client (or were dropped with the socket).
    void written(qint64 bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_pending -= bytes;
        }
        m_moved.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_moved.notify_all();
    }
    bool stalled() const {
        std::lock_guard lock(m_mutex);
        return m_stalled;
    }

private:
    const qint64 m_window;
    const std::chrono::milliseconds m_stall;
    mutable std::mutex m_mutex;
    std::condition_variable m_moved;
    qint64 m_pending = 0;
    bool m_closed = false;
    bool m_stalled = false;
};

}  // namespace bnet
