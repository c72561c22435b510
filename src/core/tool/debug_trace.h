#pragma once

#include <string>
#include <string_view>

namespace kav {

class Clock;

// The debug trace "debug.txt": one line per event, only when switched on at the command line.
class DebugTrace {
  public:
    DebugTrace(const Clock& clock, bool enabled, std::string path);

    bool enabled() const { return enabled_; }
    // Appends "<epoch seconds>: <text>"; the file is opened and closed for every line.
    void line(std::string_view text) const;

  private:
    const Clock& clock_;
    bool enabled_;
    std::string path_;
};

}  // namespace kav
