// The operator log: its newest lines kept in the state and shown in the log pane.
#include "operator_log.h"

#include "constants.h"

namespace kav {

namespace {

// Cuts the text after its `count`-th line: with the newest line first, the oldest drop off.
void keepNewestLines(std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t line = 0; line < count; ++line) {
        end = text.find('\n', end);
        if (end == std::string::npos) {
            return;
        }
        ++end;
    }
    text.erase(end);
}

}  // namespace

void OperatorLog::keepBeforeWindow(std::string& messages, std::string_view text) {
    std::string line(text);
    line += '\n';
    messages.insert(0, line);
}

void OperatorLog::log(std::string_view text) const {
    std::string line(text);
    line += '\n';
    const bool first = messages_.empty();
    messages_.insert(0, line);
    keepNewestLines(messages_, maxloglines);
    // The first line replaces the start message; later ones only go in front, so a log that
    // grows all shift long costs the pane no more than a short one. The pane drops its oldest
    // lines itself.
    if (first) {
        window_.setText(Element::message, messages_);
    } else {
        window_.prependText(Element::message, line);
    }
}

}  // namespace kav
