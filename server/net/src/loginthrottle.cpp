/*
 * Slows down repeated login attempts per key. reserve() hands out the next turn and tells the
 * caller how long to wait, failed() lengthens the delay and succeeded() forgets the key. These
 * three share m_entries under m_mutex.
 */
#include "bnet/loginthrottle.h"

#include <algorithm>

namespace bnet {

GrowingDelayThrottle::GrowingDelayThrottle(Options options) : m_options(std::move(options)) {}

std::chrono::milliseconds GrowingDelayThrottle::delayAfter(int failures) const {
    if (failures <= 0) return std::chrono::milliseconds(0);
    auto d = m_options.firstDelay;
    // With a firstDelay of 1 s and a maxDelay of 30 s, failures 1 to 6 give 1, 2, 4, 8, 16 and 30
    // s. Stopping at the maximum also keeps the doubling from overflowing.
    for (int i = 1; i < failures && d < m_options.maxDelay; ++i) d *= 2;
    return std::min(d, m_options.maxDelay);
}

// Call with m_mutex held; the reference is good only until m_entries changes. An old entry is kept
// while its next turn still lies ahead.
GrowingDelayThrottle::Entry& GrowingDelayThrottle::entry(const QString& key, Clock::time_point now) {
    auto it = m_entries.find(key);
    if (it != m_entries.end() && now - it->lastSeen > m_options.forgetAfter && now >= it->nextTurn) {
        m_entries.erase(it);
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        if (m_entries.size() >= m_options.maxKeys) {
            auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                           [](const Entry& a, const Entry& b) { return a.lastSeen < b.lastSeen; });
            m_entries.erase(oldest);
        }
        it = m_entries.insert(key, Entry{0, now, now});
    }
    it->lastSeen = now;
    return *it;
}

std::optional<std::chrono::milliseconds> GrowingDelayThrottle::reserve(const QString& key,
                                                                       std::chrono::milliseconds within) {
    std::lock_guard lock(m_mutex);
    const Clock::time_point t = now();
    Entry& e = entry(key, t);
    const Clock::time_point turn = std::max(t, e.nextTurn);
    if (turn - t > within) return std::nullopt;
    // Moving the turn on makes simultaneous attempts queue: with a 2 s delay and no turn pending,
    // three at once wait 0, 2 and 4 s. A refused attempt takes no turn.
    e.nextTurn = turn + delayAfter(e.failures);
    // Rounded up, so the caller doesn't start before its turn.
    return std::chrono::ceil<std::chrono::milliseconds>(turn - t);
}

void GrowingDelayThrottle::failed(const QString& key) {
    std::lock_guard lock(m_mutex);
    const Clock::time_point t = now();
    Entry& e = entry(key, t);
    ++e.failures;
    // The next attempt waits the new, longer delay from this failure on.
    e.nextTurn = std::max(e.nextTurn, t + delayAfter(e.failures));
}

void GrowingDelayThrottle::succeeded(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_entries.remove(key);
}

}  // namespace bnet
