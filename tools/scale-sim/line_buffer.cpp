// Cutting stdin bytes into lines.
#include "line_buffer.h"

#include "event_log.h"

namespace kav::sim {

std::vector<std::string> LineBuffer::append(std::string_view bytes) {
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (c == '\n') {
            if (overlong_) {
                report("error: input line longer than " + std::to_string(longestLine) +
                       " characters, dropped");
            } else {
                lines.push_back(partial_);
            }
            partial_.clear();
            overlong_ = false;
        } else if (partial_.size() < longestLine) {
            partial_ += c;
        } else {
            overlong_ = true;
        }
    }
    return lines;
}

std::string LineBuffer::rest() {
    std::string line = overlong_ ? std::string() : partial_;
    partial_.clear();
    overlong_ = false;
    return line;
}

}  // namespace kav::sim
