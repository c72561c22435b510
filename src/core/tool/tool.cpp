#include "tool.h"

namespace kav {

void Tool::log(std::string_view text) {
    std::string line(text);
    line += '\n';
    const bool first = state.messages.empty();
    state.messages.insert(0, line);
    // The first line replaces the start message; later ones only go in front, so a log that
    // grows all shift long costs the pane no more than a short one.
    if (first) {
        window.setText("message", state.messages);
    } else {
        window.prependText("message", line);
    }
}

}  // namespace kav
