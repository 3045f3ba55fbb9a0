#pragma once
// A growing wait between login attempts of one key (a peer address, an employee code, ...).
// Attempts are counted when they are admitted, so a burst of simultaneous guesses is held back as
// well as a sequence: after `freeAttempts` the next attempt must wait `firstDelay`, each further
// one twice the wait before, up to `maxDelay`. A successful login forgets the key; a key without
// attempts for `forgetAfter` is forgotten too. Refusing instead of sleeping keeps no thread busy.
// Thread-safe; the number of keys kept is bounded.
//
//   bauth::LoginThrottle& t = bauth::LoginThrottle::serverLogins();
//   if (auto wait = t.admit(peer); wait.count() > 0) refuse(bauth::LoginThrottle::message(wait));
//   else if (passwordIsRight) t.succeeded(peer);
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

namespace bauth {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Policy {
        int freeAttempts = 3;
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{60000};
        std::chrono::seconds forgetAfter{900};
        int maxKeys = 100000;
    };

    LoginThrottle() : LoginThrottle(Policy{}) {}
    explicit LoginThrottle(Policy policy);

    // Zero: the attempt may go on and is counted. Otherwise how long the key must still wait;
    // the attempt is refused and not counted.
    std::chrono::milliseconds admit(const QString& key, Clock::time_point now = Clock::now());
    // Admits only when every key may go on (counting the attempt against each); the longest wait
    // otherwise.
    std::chrono::milliseconds admitAll(std::initializer_list<QString> keys, Clock::time_point now = Clock::now());
    void succeeded(const QString& key);
    int attempts(const QString& key) const;

    // "登录尝试过于频繁，请N秒后再试！"
    static QString message(std::chrono::milliseconds wait);

    // The process-wide throttles: employee logins per employee code (a wait after the fifth
    // password check in a row that did not succeed) and per peer (after the 64th attempt: a center's
    // workstations may share one address), and
    // for the server password per peer.
    static LoginThrottle& employeeCodes();
    static LoginThrottle& employeePeers();
    static LoginThrottle& serverLogins();

private:
    struct Entry {
        int attempts = 0;
        Clock::time_point last;
    };
    std::chrono::milliseconds waitFor(const Entry& e, Clock::time_point now) const;
    void prune(Clock::time_point now);

    Policy m_policy;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

}  // namespace bauth
