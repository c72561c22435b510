// The simulator's random numbers, the same for a seed on every platform.
#pragma once

#include <cstdint>

namespace kav::sim {

// A tiny generator (splitmix64) whose sequence is the same on every platform and library, so a
// seed always yields the same records and the same load profile.
class DeterministicRandom {
  public:
    explicit DeterministicRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A whole number in [low, high]; the tiny modulo bias does not matter here.
    long long between(long long low, long long high) {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<long long>(next() % span);
    }

  private:
    std::uint64_t state_;
};

}  // namespace kav::sim
