#include "loop/boolean_settings.h"

#include <optional>

#include "core/tool/tool.h"

namespace kav {

namespace {

void reportUnclear(Tool& tool, const std::string& file, std::string_view name,
                   const std::string& text) {
    if (parseSettingsBool(text)) {
        return;
    }
    const std::string problem = file + ": setting \"" + std::string(name) +
                                "\" is neither True nor False: \"" + text + "\", taken as False";
    tool.log(problem);
    tool.debug(problem);
}

}  // namespace

void reportbooleansettings(Tool& tool, const std::string& file) {
    for (const std::string_view name : booleanBasicSettings) {
        if (const std::optional<std::string> text = tool.state.settings.find(name)) {
            reportUnclear(tool, file, name, *text);
        }
    }
    for (const std::string_view name : booleanExtendedSettings) {
        if (const XmlElement* element = findElement(tool.state.extendedsettings, {name})) {
            reportUnclear(tool, file, name, element->text);
        }
    }
}

}  // namespace kav
