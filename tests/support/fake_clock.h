// A clock for tests that moves only when told, so no test waits for real time.
#pragma once

#include <vector>

#include "core/tool/clock.h"

namespace kav::testing {

// A clock that moves only when told to, or by the pauses the tool takes (which return at once).
// Local time is UTC, so dates in tests do not depend on the machine.
class FakeClock : public Clock {
  public:
    explicit FakeClock(double start = 1718000000.25) : now_(start) {}

    double now() const override { return now_; }
    std::tm localTime(double epochSeconds) const override;
    void pause(double seconds) override;
    void advance(double seconds) { now_ += seconds; }

    std::vector<double> pauses;

  private:
    double now_;
};

}  // namespace kav::testing
