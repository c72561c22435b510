// The link's operating mode (live weights, read-out, delete, exit) and its name.
#pragma once

#include <string_view>

namespace kav {

// Operating mode of the scale link; "exit" also tells the feed thread to stop.
enum class Mode { show, read, del, exit };

constexpr std::string_view modeName(Mode mode) {
    switch (mode) {
        case Mode::show:
            return "show";
        case Mode::read:
            return "read";
        case Mode::del:
            return "delete";
        case Mode::exit:
            return "exit";
    }
    return "show";
}

}  // namespace kav
