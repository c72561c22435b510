// The <modbus> element's values checked one by one; a problem keeps the server off or closed.
#include "settings/modbus_settings.h"

#include <charconv>
#include <sstream>

#include "settings/extended_values_read.h"
#include "settings/server_address.h"

namespace kav {

namespace {

void problem(ModbusSettings& settings, const std::string& element, const std::string& text,
             const std::string& instead, const std::string& said) {
    settings.problems.push_back({"modbus/" + element, text, instead, said});
}

void readUnit(const std::string& text, ModbusSettings& settings) {
    int unit = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), unit);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || unit < 0 ||
        unit > 255) {
        problem(settings, "unit", text, "1",
                "Modbus setting \"unit\" is no unit id (0 to 255): \"" + text + "\", using 1");
        return;
    }
    settings.unit = unit;
}

void readAllow(const std::string& text, ModbusSettings& settings) {
    std::istringstream words(text);
    std::string word;
    bool any = false;
    while (words >> word) {
        any = true;
        if (const std::optional<std::string> address = bindAddress(word)) {
            settings.allow.push_back(*address);
        } else {
            problem(settings, "allow", word, "",
                    "Modbus setting \"allow\" names no IP address: \"" + word + "\", left out");
        }
    }
    // A list that was meant but holds no good address lets nobody command, never everybody.
    settings.allowEvery = !any;
}

}  // namespace

ModbusSettings readModbusSettings(const ExtendedSettings& extended) {
    ModbusSettings settings;
    const XmlElement* modbus = findElement(extended, {"modbus"});
    if (modbus == nullptr) {
        return settings;
    }
    bool badBind = false;
    for (const XmlElement& child : modbus->children) {
        const std::string& text = child.text;
        if (readServerAddress(child, {"modbus", "Modbus setting", "the Modbus TCP server"},
                              settings, badBind)) {
            continue;
        }
        if (child.name == "unit") {
            readUnit(text, settings);
        } else if (child.name == "commands") {
            const std::optional<bool> yes = parseSettingsBool(text);
            settings.commands = yes.value_or(false);
            if (!yes) {
                problem(settings, "commands", text, "False",
                        "Modbus setting \"commands\" is neither True nor False: \"" + text +
                            "\", taken as False");
            }
        } else if (child.name == "allow") {
            readAllow(text, settings);
        } else {
            problem(settings, child.name, text, "",
                    "Modbus setting \"" + child.name + "\" is not known, left out");
        }
    }
    if (badBind) {
        settings.listen = false;
    }
    return settings;
}

}  // namespace kav
