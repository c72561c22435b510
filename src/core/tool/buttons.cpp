#include "buttons.h"

#include <array>
#include <string>

#include "tool.h"

namespace kav {

namespace {
const std::array<std::string, 6> commandButtons = {"-read-", "-del-",   "-tara-",
                                                   "-null-", "-print-", "-add-"};
}

void enablebuttons(Tool& tool) {
    for (const auto& key : commandButtons) {
        tool.window.setEnabled(key, true);
    }
    tool.window.refresh();
}

void disablebuttons(Tool& tool) {
    for (const auto& key : commandButtons) {
        tool.window.setEnabled(key, false);
    }
    tool.window.setEnabled("-total-", false);
    tool.window.refresh();
}

}  // namespace kav
