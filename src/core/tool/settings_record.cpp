// Settings by name in their order, the yes/no and baud rate texts read, extended elements by path.
#include "settings_record.h"

#include <algorithm>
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

int SettingsRecord::baudrate() const {
    return parseBaudrate(get("baudrate")).value_or(0);
}

bool SettingsRecord::logonlyaftermotion() const {
    return parseSettingsBool(get("logonlyaftermotion")).value_or(false);
}

namespace {

// Blanks and line breaks around a value come from hand-edited files, not from the tool.
std::string_view withoutBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    return first == std::string_view::npos
               ? std::string_view{}
               : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<int> parseBaudrate(std::string_view text) {
    text = withoutBlanks(text);
    int rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || rate < 1) {
        return std::nullopt;
    }
    return rate;
}

std::optional<bool> parseSettingsBool(std::string_view text) {
    text = withoutBlanks(text);
    if (text == "True" || text == "true") {
        return true;
    }
    if (text == "False" || text == "false") {
        return false;
    }
    return std::nullopt;
}

const XmlElement* findElement(const std::vector<XmlElement>& elements, std::string_view name) {
    for (const XmlElement& element : elements) {
        if (element.name == name) {
            return &element;
        }
    }
    return nullptr;
}

const XmlElement* findElement(const ExtendedSettings& extended,
                              std::initializer_list<std::string_view> path) {
    const std::vector<XmlElement>* level = &extended;
    const XmlElement* found = nullptr;
    for (const std::string_view name : path) {
        found = findElement(*level, name);
        if (found == nullptr) {
            return nullptr;
        }
        level = &found->children;
    }
    return found;
}

void setElementText(ExtendedSettings& extended, std::initializer_list<std::string_view> path,
                    std::string text) {
    std::vector<XmlElement>* level = &extended;
    XmlElement* found = nullptr;
    for (const std::string_view name : path) {
        const auto at = std::find_if(level->begin(), level->end(),
                                     [name](const XmlElement& e) { return e.name == name; });
        found =
            at != level->end() ? &*at : &level->emplace_back(XmlElement{std::string(name), {}, {}});
        level = &found->children;
    }
    if (found != nullptr) {
        found->text = std::move(text);
    }
}

bool extendedChoice(const ExtendedSettings& extended, std::string_view name) {
    const XmlElement* element = findElement(extended, {name});
    return element != nullptr && parseSettingsBool(element->text).value_or(false);
}

}  // namespace kav
