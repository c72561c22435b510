#include "debug_trace.h"

#include <cstdio>

#include "clock.h"
#include "float_text.h"

namespace kav {

DebugTrace::DebugTrace(const Clock& clock, bool enabled, std::string path)
    : clock_(clock), enabled_(enabled), path_(std::move(path)) {}

void DebugTrace::line(std::string_view text) const {
    if (!enabled_) {
        return;
    }
    std::string entry = shortestFloatText(clock_.now());
    entry += ": ";
    entry += text;
    entry += '\n';
    // A trace that cannot be written must never stop the tool; stderr is the last resort.
    std::FILE* file = std::fopen(path_.c_str(), "ab");
    if (file == nullptr) {
        std::fprintf(stderr, "debug trace not writable: %s", entry.c_str());
        return;
    }
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fclose(file);
}

}  // namespace kav
