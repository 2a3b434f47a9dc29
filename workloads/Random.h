#pragma once

#include <cstdint>

namespace workloads {

// splitmix64: small, fast and the same on every machine, so the demo's
// built-in drawing, the generated record sets and the query positions never
// depend on the standard library. Copies are independent streams.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * double(next() >> 11) * 0x1.0p-53;
    }
    // Uniform in [0, n).
    int below(int n) { return int(next() % std::uint64_t(n)); }
    bool chance(double p) { return uniform(0, 1) < p; }

private:
    std::uint64_t state;
};

} // namespace workloads
