// The fake clock's local time in UTC, and its pauses counted and passed at once.
#include "fake_clock.h"

#include <cmath>

namespace kav::testing {

std::tm FakeClock::localTime(double epochSeconds) const {
    const auto whole = static_cast<std::time_t>(std::floor(epochSeconds));
    std::tm result{};
#ifdef _WIN32
    gmtime_s(&result, &whole);
#else
    gmtime_r(&whole, &result);
#endif
    return result;
}

void FakeClock::pause(double seconds) {
    pauses.push_back(seconds);
    now_ += seconds;
}

}  // namespace kav::testing
