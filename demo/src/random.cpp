/*
 * Produces reproducible random numbers from four state words. The constructor fills them from one
 * seed, next() advances them, and the other draws are derived from next(), so adding or removing a
 * draw shifts the values after it.
 */
#include "random.h"

#include <cmath>

namespace demo {
namespace {

uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

constexpr uint64_t rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

Random::Random(uint64_t seed) {
    uint64_t x = seed;
    for (auto& word : s_) word = splitmix(x);
}

uint64_t Random::next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    // Saved before s_[1] changes; the order of these updates defines the sequence.
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int64_t Random::between(int64_t lo, int64_t hi) {
    // An empty or single-value range returns lo without consuming a draw.
    if (hi <= lo) return lo;
    const uint64_t span = uint64_t(hi - lo) + 1;
    return lo + int64_t(next() % span);
}

double Random::unit() {
    // Keeps the top 53 bits, a double's precision, so the result stays below 1.
    return double(next() >> 11) * 0x1.0p-53;
}

double Random::money(double lo, double hi) {
    const int64_t cents = between(int64_t(std::llround(lo * 100)), int64_t(std::llround(hi * 100)));
    return double(cents) / 100.0;
}

// Leaves the parent unadvanced: the same salt at the same state gives the same stream.
Random Random::fork(uint64_t salt) const {
    uint64_t mix = s_[0] ^ rotl(s_[1], 13) ^ rotl(s_[2], 29) ^ rotl(s_[3], 41);
    return Random(mix ^ (salt * 0xd1b54a32d192ed03ULL));
}

}  // namespace demo
