#pragma once
// Slows down password guessing. Every login attempt of a key (the peer's address)
// first reserves its turn; after failures the turns are spaced by a delay that
// doubles with each failure up to a ceiling, so however many connections a peer
// opens at once, its guesses are checked one after another at that pace. A turn
// further away than the attempt can wait is not given (the attempt is refused
// unchecked), so the queue of one key never outgrows the login time. A success
// clears the key; a key without attempts for a while is forgotten.

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace bnet {

class LoginThrottle {
public:
    virtual ~LoginThrottle() = default;
    // How long the attempt now starting must wait before it is checked; nothing when
    // its turn would come later than `within`.
    virtual std::optional<std::chrono::milliseconds> reserve(const QString& key, std::chrono::milliseconds within) = 0;
    virtual void failed(const QString& key) = 0;
    virtual void succeeded(const QString& key) = 0;
};

class GrowingDelayThrottle : public LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::chrono::milliseconds firstDelay{250};
        std::chrono::milliseconds maxDelay{8000};
        std::chrono::seconds forgetAfter{15 * 60};
        int maxKeys = 4096;  // the oldest key goes when a new one would exceed this
        std::function<Clock::time_point()> clock;
    };

    GrowingDelayThrottle() : GrowingDelayThrottle(Options{}) {}
    explicit GrowingDelayThrottle(Options options);

    std::optional<std::chrono::milliseconds> reserve(const QString& key, std::chrono::milliseconds within) override;
    void failed(const QString& key) override;
    void succeeded(const QString& key) override;

    // The spacing after n failures in a row.
    std::chrono::milliseconds delayAfter(int failures) const;

private:
    struct Entry {
        int failures = 0;
        Clock::time_point nextTurn;
        Clock::time_point lastSeen;
    };
    Clock::time_point now() const { return m_options.clock ? m_options.clock() : Clock::now(); }
    Entry& entry(const QString& key, Clock::time_point now);

    Options m_options;
    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

}  // namespace bnet
