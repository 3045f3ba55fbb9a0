#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

// xoshiro256** seeded through splitmix64: the same seed yields the same network on every
// platform, which std::mt19937 plus the standard distributions do not promise.
class Random {
public:
    explicit Random(uint64_t seed);

    uint64_t next();
    // Uniform in [lo, hi] (inclusive).
    int64_t between(int64_t lo, int64_t hi);
    // Uniform in [0, 1).
    double unit();
    bool chance(double p) { return unit() < p; }
    // An amount in [lo, hi] rounded to whole cents.
    double money(double lo, double hi);

    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[std::size_t(between(0, int64_t(items.size()) - 1))];
    }

    // An independent stream for one part of the network, so adding rows to one part does not
    // shift the random numbers of another.
    Random fork(uint64_t salt) const;

private:
    uint64_t s_[4];
};

}  // namespace demo
