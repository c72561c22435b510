// The clock seam: the time the tool reads and pauses by, injectable so tests never wait.
#pragma once

#include <ctime>
#include <string>

namespace kav {

// Time as the tool sees it: injectable so that tests neither wait nor depend on the hour.
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since the epoch, with fraction.
    virtual double now() const = 0;
    virtual std::tm localTime(double epochSeconds) const = 0;
    virtual void pause(double seconds) = 0;
};

class SystemClock : public Clock {
  public:
    double now() const override;
    std::tm localTime(double epochSeconds) const override;
    void pause(double seconds) override;
};

// strftime on a broken-down time.
std::string formatTime(const std::tm& time, const char* format);

}  // namespace kav
