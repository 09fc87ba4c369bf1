#pragma once
#include <cmath>
#include <cstdint>

// xoshiro256** seeded through splitmix64: fast and the same on every
// platform, so a seed gives the same signal everywhere.
class SimRandom {
public:
    explicit SimRandom(uint64_t seed)
    {
        uint64_t x = seed;
        for (auto& s : s_) {
            x += 0x9E3779B97F4A7C15ULL;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            s = z ^ (z >> 31);
        }
    }
    uint64_t next()
    {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform in [0, n).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(uniform() * n); }
    double exponential(double mean) { return -mean * std::log1p(-uniform()); }
    // A pair of independent standard normal values (Box-Muller).
    void normalPair(double& a, double& b)
    {
        const double u = 1.0 - uniform();
        const double v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        a = r * std::cos(2 * M_PI * v);
        b = r * std::sin(2 * M_PI * v);
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};
