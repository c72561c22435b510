// Every setting of kav-com.xml, basic and extended: its element, its default and what a bad
// value does, as the README's settings tables give them (a test holds the two together).
#pragma once

#include <span>
#include <string_view>

namespace kav {

struct SettingEntry {
    enum class Section { basic, extended };
    Section section;
    // As the README names it: "baudrate", "<feed><port>".
    std::string_view element;
    std::string_view fallback;  // the default, as the README words it
    std::string_view onBad;     // what a bad value does, as the README words it
};

std::span<const SettingEntry> settingList();

}  // namespace kav
