// The pace of the event streams' weight: the newest frame per slot, a settled one at once.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace kav {

// When the events stream's weight goes out. At most `perSecond` events in any second and one
// a slot of `slot`: while the weight moves, the newest frame goes out when the slot opens; a
// change that settles the weight (the scale calls it stable, or the next frame repeats it)
// goes out at once, on a slot's spare, so the reading a client ends on is never held back.
class WeightPacer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int perSecond = 10;
    static constexpr std::chrono::milliseconds slot{100};

    // What to do with the newest frame: send it now, or look again at `retryAt`.
    struct Step {
        bool send = false;
        std::optional<Clock::time_point> retryAt;
    };

    // A new frame with its change key; `stable` as the scale reports it.
    Step frame(const std::string& key, bool stable, Clock::time_point now);
    // The slot the last step waited for has opened; `key` is the newest frame's.
    Step slotOpened(const std::string& key, Clock::time_point now);
    // A stream that starts gets the newest frame with its first answer: it counts as sent.
    void restart(const std::string& key, Clock::time_point now);

  private:
    Step decide(const std::string& key, bool settled, Clock::time_point now);

    std::string sentKey_;
    std::string lastKey_;
    std::deque<Clock::time_point> sends_;  // those of the last second
    Clock::time_point slotOpensAt_{};
    bool spareUsed_ = false;
};

}  // namespace kav
