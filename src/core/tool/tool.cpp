#include "tool.h"

namespace kav {

void Tool::log(std::string_view text) {
    std::string messages;
    messages.reserve(text.size() + 1 + state.messages.size());
    messages += text;
    messages += '\n';
    messages += state.messages;
    state.messages = std::move(messages);
    window.setText("message", state.messages);
}

}  // namespace kav
