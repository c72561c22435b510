// The debug trace "debug.txt", written only when the command line switches it on.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kav {

class Clock;

// The debug trace "debug.txt": one line per event, only when switched on at the command line.
class DebugTrace {
  public:
    // `path` is UTF-8 text.
    DebugTrace(const Clock& clock, bool enabled, const std::string& path);
    ~DebugTrace();
    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;

    bool enabled() const { return enabled_; }
    // Appends "<epoch seconds>: <text>" and flushes it, so a crash loses no line. The file is
    // opened at the first line and kept open; one that cannot be opened is tried again at the
    // next line.
    void line(std::string_view text) const;
    // Closes the file; the next line opens it afresh (logrotate moved the old one away).
    void reopen();

  private:
    const Clock& clock_;
    bool enabled_;
    std::filesystem::path path_;
    mutable std::FILE* file_ = nullptr;
};

}  // namespace kav
