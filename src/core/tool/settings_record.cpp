#include "settings_record.h"

#include <charconv>

namespace kav {

std::optional<std::string> SettingsRecord::find(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string SettingsRecord::get(std::string_view name) const {
    return find(name).value_or(std::string{});
}

void SettingsRecord::set(std::string_view name, std::string value) {
    for (auto& [key, old] : entries_) {
        if (key == name) {
            old = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::string(name), std::move(value));
}

int SettingsRecord::loginterval() const {
    const std::string text = get("loginterval");
    int seconds = 0;
    std::from_chars(text.data(), text.data() + text.size(), seconds);
    return seconds;
}

bool SettingsRecord::logonlyaftermotion() const {
    return get("logonlyaftermotion") == "True";
}

}  // namespace kav
