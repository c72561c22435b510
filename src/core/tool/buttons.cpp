// Which buttons are the command buttons; Total is left off, since only Add enables it.
#include "buttons.h"

#include <array>

#include "window.h"

namespace kav {

namespace {
constexpr std::array commandButtons = {Element::read, Element::del,   Element::tara,
                                       Element::null, Element::print, Element::add};
}

void enablebuttons(Window& window) {
    for (const Element key : commandButtons) {
        window.setEnabled(key, true);
    }
    window.refresh();
}

void disablebuttons(Window& window) {
    for (const Element key : commandButtons) {
        window.setEnabled(key, false);
    }
    window.setEnabled(Element::total, false);
    window.refresh();
}

}  // namespace kav
