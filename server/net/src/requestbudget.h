#pragma once
// Bytes of large requests being read or run at once, over all connections. Decoding
// a change log takes many times its size in memory (a value per field), so a large
// request is read only while the budget has room for it; the others wait with their
// sockets unread (TCP holds the sender back) and are woken in turn. Small requests
// never wait. Socket thread only.

#include <QList>
#include <QPointer>
#include <QtGlobal>
#include <functional>

namespace bnet {

class RequestBudget {
public:
    static constexpr qint64 kSmallRequest = 256 * 1024;

    explicit RequestBudget(qint64 limit) : m_limit(limit) {}

    // Takes bytes when they fit (always when nothing else is taken); otherwise `wake`
    // runs once some are given back.
    bool take(qint64 bytes, std::function<void()> wake) {
        if (m_used == 0 || m_used + bytes <= m_limit) {
            m_used += bytes;
            return true;
        }
        m_waiting.append(std::move(wake));
        return false;
    }
    void giveBack(qint64 bytes) {
        m_used -= bytes;
        const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
        for (const auto& wake : waiting) wake();
    }
    qint64 used() const { return m_used; }

private:
    const qint64 m_limit;
    qint64 m_used = 0;
    QList<std::function<void()>> m_waiting;
};

}  // namespace bnet
