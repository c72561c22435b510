#include "buttons.h"

#include <array>

#include "tool.h"

namespace kav {

namespace {
constexpr std::array commandButtons = {Element::read, Element::del,   Element::tara,
                                       Element::null, Element::print, Element::add};
}

void enablebuttons(Tool& tool) {
    for (const Element key : commandButtons) {
        tool.window.setEnabled(key, true);
    }
    tool.window.refresh();
}

void disablebuttons(Tool& tool) {
    for (const Element key : commandButtons) {
        tool.window.setEnabled(key, false);
    }
    tool.window.setEnabled(Element::total, false);
    tool.window.refresh();
}

}  // namespace kav
