/*
 * Slows down repeated logins by keeping, in memory, an attempt count and the last time for each
 * key. An attempt is counted when it is admitted, before its outcome is known; one that is told to
 * wait is not counted and does not lengthen the wait. succeeded forgets the key. The methods that
 * touch m_entries run under m_mutex, which prune expects its caller to hold already.
 */
#include "bauth/loginthrottle.h"

#include <algorithm>

namespace bauth {

LoginThrottle::LoginThrottle(Policy policy) : m_policy(policy) {}

std::chrono::milliseconds LoginThrottle::waitFor(const Entry& e, Clock::time_point now) const {
    if (e.attempts < m_policy.freeAttempts) return std::chrono::milliseconds(0);
    // With freeAttempts 5, the sixth attempt waits firstDelay after the fifth, and the eighth
    // waits four times that. The cap at 30 keeps the shift within range however high the count
    // grows.
    const int doublings = std::min(e.attempts - m_policy.freeAttempts, 30);
    const auto delay = std::min(m_policy.maxDelay, m_policy.firstDelay * (int64_t(1) << doublings));
    const auto ready = e.last + delay;
    if (ready <= now) return std::chrono::milliseconds(0);
    // Rounded up, because a remainder under a millisecond would become zero and read as admitted.
    return std::chrono::ceil<std::chrono::milliseconds>(ready - now);
}

std::chrono::milliseconds LoginThrottle::admit(const QString& key, Clock::time_point now) {
    return admitAll({key}, now);
}

// Measures every key before counting any, so a wait on one key leaves the counts of the others
// unchanged. Zero means admitted.
std::chrono::milliseconds LoginThrottle::admitAll(std::initializer_list<QString> keys, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    std::chrono::milliseconds longest(0);
    for (const QString& key : keys) {
        auto it = m_entries.find(key);
        if (it != m_entries.end() && now - it->last >= m_policy.forgetAfter) it->attempts = 0;
        if (it != m_entries.end()) longest = std::max(longest, waitFor(*it, now));
    }
    if (longest.count() > 0) return longest;
    if (m_entries.size() >= m_policy.maxKeys) prune(now);
    for (const QString& key : keys) {
        Entry& e = m_entries[key];
        ++e.attempts;
        e.last = now;
    }
    return longest;
}

void LoginThrottle::succeeded(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_entries.remove(key);
}

int LoginThrottle::attempts(const QString& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? 0 : it->attempts;
}

void LoginThrottle::prune(Clock::time_point now) {
    // Forgotten keys first; if the table is still full, the quietest half goes (a flood of
    // addresses cannot grow memory without bound).
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->last >= m_policy.forgetAfter ? m_entries.erase(it) : std::next(it);
    if (m_entries.size() < m_policy.maxKeys) return;
    // Finds the middle last-use time without a full sort. For times 1, 2, 3, 4 it is 3, so 1 and 2
    // are dropped; keys equal to it stay.
    std::vector<Clock::time_point> times;
    times.reserve(size_t(m_entries.size()));
    for (const Entry& e : std::as_const(m_entries)) times.push_back(e.last);
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    const Clock::time_point median = times[times.size() / 2];
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->last < median ? m_entries.erase(it) : std::next(it);
}

QString LoginThrottle::message(std::chrono::milliseconds wait) {
    // Rounds up to whole seconds, at least one: 1 ms gives 1, 1001 ms gives 2.
    const auto seconds = std::max<int64_t>(1, (wait.count() + 999) / 1000);
    return QStringLiteral("登录尝试过于频繁，请%1秒后再试！").arg(seconds);
}

LoginThrottle& LoginThrottle::employeeCodes() {
    static LoginThrottle throttle(Policy{.freeAttempts = 5});
    return throttle;
}

LoginThrottle& LoginThrottle::employeePeers() {
    // A whole center's workstations may come through one address and log in at once after the
    // server restarts; the wait is for one address trying many codes, so it starts late.
    static LoginThrottle throttle(Policy{.freeAttempts = 64});
    return throttle;
}

LoginThrottle& LoginThrottle::serverLogins() {
    static LoginThrottle throttle;
    return throttle;
}

}  // namespace bauth
