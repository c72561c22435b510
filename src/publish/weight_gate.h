// Which live weights go to the broker: only a change, at most one per interval of frame time.
#pragma once

#include <optional>

#include "core/tool/tool_events.h"

namespace kav {

// Decides which live weights go to the broker: one whose weight, stability or tare differs
// from the last one let through, at most one per `interval` seconds of the frames' own times.
// A change that comes too soon goes out with the first frame after the interval.
class WeightGate {
  public:
    explicit WeightGate(double interval = 0.2) : interval_(interval) {}

    bool pass(const LiveWeight& weight);
    // The link closed: the next frame goes out whatever it holds.
    void reset() { last_.reset(); }

  private:
    double interval_;
    std::optional<LiveWeight> last_;
};

}  // namespace kav
