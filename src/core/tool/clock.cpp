// The system's clock: the time now, local time and real pauses.
#include "clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace kav {

double SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

std::tm SystemClock::localTime(double epochSeconds) const {
    const auto whole = static_cast<std::time_t>(std::floor(epochSeconds));
    std::tm result{};
#ifdef _WIN32
    localtime_s(&result, &whole);
#else
    localtime_r(&whole, &result);
#endif
    return result;
}

void SystemClock::pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string formatTime(const std::tm& time, const char* format) {
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &time);
    return std::string(buffer, length);
}

}  // namespace kav
