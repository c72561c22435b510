// The window elements' keys as the tool first named them.
#include "window.h"

namespace kav {

std::string_view elementKey(Element element) {
    switch (element) {
        case Element::weight:
            return "weight";
        case Element::ready:
            return "ready";
        case Element::pulsegraph:
            return "pulsegraph";
        case Element::flagTara:
            return "-flag-tara-";
        case Element::flagAdd:
            return "-flag-add-";
        case Element::comport:
            return "comport";
        case Element::connect:
            return "-connect-";
        case Element::channel:
            return "-channel-";
        case Element::read:
            return "-read-";
        case Element::del:
            return "-del-";
        case Element::folder:
            return "folder";
        case Element::browser:
            return "browser";
        case Element::tara:
            return "-tara-";
        case Element::null:
            return "-null-";
        case Element::print:
            return "-print-";
        case Element::add:
            return "-add-";
        case Element::total:
            return "-total-";
        case Element::message:
            return "message";
        case Element::stop:
            return "-stop-";
        case Element::status:
            return "status";
    }
    return "?";
}

}  // namespace kav
