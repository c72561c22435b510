// The simulated platform: its load, zero and tare, and the automatic load profile.
#pragma once

#include <cstdint>

#include "deterministic_random.h"

namespace kav::sim {

// What the scale would show right now.
struct Weighing {
    long long net = 0;
    long long tare = 0;
    bool tareActive = false;
    bool stable = true;
};

// The platform, its zero and tare, and the automatic load profile. Weights are whole numbers in
// the live frame's units (already scaled by 10^decimals); times are seconds on a steady clock.
class LoadModel {
  public:
    LoadModel(std::uint64_t seed, int decimals, double now);

    // Target gross W: the reading moves there and settles; stops the automatic profile.
    void putLoad(long long grossTarget, double now);
    // Takes everything off the platform; stops the automatic profile.
    void unload(double now);
    // Restarts the automatic profile: empty, a load on, settled, off again, and so on.
    void startAutomatic(double now);

    // The current gross becomes the tare: the net reads 0 and the tare flag lights.
    void tare(double now);
    // The current gross becomes the new zero; the tare is cleared.
    void zero(double now);

    // Moves the automatic profile along; call before reading.
    void advance(double now);
    Weighing weighing(double now) const;

  private:
    enum class Phase { Empty, Loaded };

    void moveTo(long long platformTarget, double now);
    long long platform(double now) const;
    long long gross(double now) const { return platform(now) - zero_; }

    DeterministicRandom random_;
    long long loadUnit_;  // 10^min(decimals, 2): automatic loads look like kilograms
    long long moveFrom_ = 0;
    long long moveTo_ = 0;
    double moveStartedAt_;
    long long zero_ = 0;
    long long tare_ = 0;
    bool tareActive_ = false;
    bool automatic_ = true;
    Phase phase_ = Phase::Empty;
    double phaseEndsAt_;
};

}  // namespace kav::sim
