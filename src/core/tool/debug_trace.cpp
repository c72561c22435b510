// Writing the debug trace: a line flushed at once, a file that failed opened afresh at the next.
#include "debug_trace.h"

#include "clock.h"
#include "float_text.h"
#include "paths.h"

namespace kav {

namespace {

// The tool may replace itself by exec (language switch); the new one opens its own trace.
#ifdef _WIN32
constexpr const char* appendMode = "ab";
#else
constexpr const char* appendMode = "abe";
#endif

}  // namespace

DebugTrace::DebugTrace(const Clock& clock, bool enabled, const std::string& path)
    : clock_(clock), enabled_(enabled), path_(pathFromUtf8(path)) {}

DebugTrace::~DebugTrace() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void DebugTrace::reopen() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void DebugTrace::line(std::string_view text) const {
    if (!enabled_) {
        return;
    }
    std::string entry = shortestFloatText(clock_.now());
    entry += ": ";
    entry += text;
    entry += '\n';
    if (file_ == nullptr) {
        file_ = openFile(path_, appendMode);
    }
    // A trace that cannot be written must never stop the tool; stderr is the last resort.
    if (file_ == nullptr) {
        std::fprintf(stderr, "debug trace not writable: %s", entry.c_str());
        return;
    }
    const bool written = std::fwrite(entry.data(), 1, entry.size(), file_) == entry.size();
    // Flushed line by line: what the tool wrote before a crash is in the file.
    if (std::fflush(file_) != 0 || !written) {
        std::fprintf(stderr, "debug trace not writable: %s", entry.c_str());
        // Closed, so that the next line opens the file afresh (a full disk may have room again).
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace kav
