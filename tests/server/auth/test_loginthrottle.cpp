// The wait between login attempts of one key, on a clock the test moves.
#include "bauth/loginthrottle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using bauth::LoginThrottle;

TEST(LoginThrottle, WaitGrowsFromTheFirstDelayUpToTheCap) {
    LoginThrottle t({.freeAttempts = 2, .firstDelay = 1000ms, .maxDelay = 5000ms, .forgetAfter = 3600s});
    auto now = LoginThrottle::Clock::time_point{} + 100h;
    EXPECT_EQ(t.admit("k", now), 0ms);
    EXPECT_EQ(t.admit("k", now), 0ms);
    // Each admitted attempt after the free ones sets the next wait: 1 s, 2 s, 4 s, then 5 s.
    for (auto wait : {1000ms, 2000ms, 4000ms, 5000ms, 5000ms}) {
        // Both free attempts were spent at this same instant, so the first round gets the whole
        // 1000 ms back.
        EXPECT_EQ(t.admit("k", now), wait);
        EXPECT_EQ(t.admit("k", now + wait - 1ms), 1ms) << "refused attempts are not counted";
        now += wait;
        EXPECT_EQ(t.admit("k", now), 0ms);
    }
    EXPECT_EQ(t.admit("other", now), 0ms) << "keys are apart";
    t.succeeded("k");
    EXPECT_EQ(t.attempts("k"), 0);
    EXPECT_EQ(t.admit("k", now), 0ms);
}

TEST(LoginThrottle, QuietKeysAreForgottenAndTheTableStaysBounded) {
    LoginThrottle t({.freeAttempts = 1, .firstDelay = 1000ms, .forgetAfter = 60s, .maxKeys = 100});
    auto now = LoginThrottle::Clock::time_point{} + 100h;
    EXPECT_EQ(t.admit("k", now), 0ms);
    EXPECT_EQ(t.admit("k", now), 1000ms);
    // Exactly 60 s of quiet is already enough: the key gets its free attempt back and its count
    // restarts at 1.
    EXPECT_EQ(t.admit("k", now + 60s), 0ms);
    EXPECT_EQ(t.attempts("k"), 1) << "a new series after a quiet minute";
    // The keys come 1 ms apart, 999 ms from first to last and far inside the 60 s, so it is the
    // limit of 100 keys that has to drop some, not their age.
    for (int i = 0; i < 1000; ++i) t.admit(QString::number(i), now + 61s + std::chrono::milliseconds(i));
    int kept = 0;
    // A dropped key counts 0 and a kept one 1, so the sum is the number of keys still held.
    for (int i = 0; i < 1000; ++i) kept += t.attempts(QString::number(i));
    EXPECT_LE(kept, 100);
    EXPECT_EQ(t.attempts("999"), 1) << "the newest keys stay";
}

TEST(LoginThrottle, AllKeysMustBeReadyAndEachIsCounted) {
    LoginThrottle t({.freeAttempts = 1, .firstDelay = 1000ms});
    const auto now = LoginThrottle::Clock::time_point{} + 100h;
    EXPECT_EQ(t.admitAll({"peer", "user"}, now), 0ms);
    // "peer" spent its one free attempt above, so its wait holds back the pair, and the fresh key
    // is not charged for the refusal.
    EXPECT_EQ(t.admitAll({"peer", "other user"}, now), 1000ms);
    EXPECT_EQ(t.attempts("other user"), 0);
    // 1500 ms is rounded up to 2 s, so the text does not name a shorter wait than the real one.
    EXPECT_EQ(LoginThrottle::message(1500ms).toStdString(), "登录尝试过于频繁，请2秒后再试！");
}
