// How the simulated weight moves to a load and settles, and the automatic profile's steps.
#include "load_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kav::sim {

namespace {

constexpr double movingSeconds = 1.0;

}  // namespace

LoadModel::LoadModel(std::uint64_t seed, int decimals, double now)
    : random_(seed ^ 0x10ADULL),
      loadUnit_(decimals >= 2   ? 100
                : decimals == 1 ? 10
                                : 1),
      moveStartedAt_(now - movingSeconds),
      phaseEndsAt_(now + 2.0) {}

void LoadModel::putLoad(long long grossTarget, double now) {
    automatic_ = false;
    moveTo(grossTarget + zero_, now);
}

void LoadModel::unload(double now) {
    automatic_ = false;
    moveTo(0, now);
}

void LoadModel::startAutomatic(double now) {
    automatic_ = true;
    phase_ = Phase::Empty;
    moveTo(0, now);
    phaseEndsAt_ = now + movingSeconds + 2.0;
}

void LoadModel::tare(double now) {
    tare_ = gross(now);
    tareActive_ = true;
}

void LoadModel::zero(double now) {
    zero_ = platform(now);
    tare_ = 0;
    tareActive_ = false;
}

void LoadModel::advance(double now) {
    if (!automatic_ || now < phaseEndsAt_) {
        return;
    }
    // Durations vary a little, as a person putting goods on a scale would make them.
    const double jitter = static_cast<double>(random_.between(-5, 5)) / 10.0;
    if (phase_ == Phase::Empty) {
        phase_ = Phase::Loaded;
        moveTo(random_.between(20, 2500) * loadUnit_, now);
        phaseEndsAt_ = now + movingSeconds + 4.0 + jitter;
    } else {
        phase_ = Phase::Empty;
        moveTo(0, now);
        phaseEndsAt_ = now + movingSeconds + 2.0 + jitter;
    }
}

Weighing LoadModel::weighing(double now) const {
    const long long grossNow = gross(now);
    return {grossNow - (tareActive_ ? tare_ : 0), tareActive_ ? tare_ : 0, tareActive_,
            now >= moveStartedAt_ + movingSeconds};
}

void LoadModel::moveTo(long long platformTarget, double now) {
    moveFrom_ = platform(now);
    moveTo_ = platformTarget;
    moveStartedAt_ = now;
}

long long LoadModel::platform(double now) const {
    const double progress = (now - moveStartedAt_) / movingSeconds;
    if (progress >= 1.0) {
        return moveTo_;
    }
    // Eases in with a small swing that dies away, like goods settling on the platform.
    const double clamped = std::max(progress, 0.0);
    const double eased = 1.0 - (1.0 - clamped) * (1.0 - clamped);
    const double swing = 0.04 * std::sin(5.0 * std::numbers::pi * clamped) * (1.0 - clamped);
    const double span = static_cast<double>(moveTo_ - moveFrom_);
    return moveFrom_ + std::llround(span * (eased + swing));
}

}  // namespace kav::sim
