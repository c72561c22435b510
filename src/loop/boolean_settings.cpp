#include "loop/boolean_settings.h"

#include "core/tool/tool.h"

namespace kav {

void reportbooleansettings(Tool& tool, const std::string& file) {
    for (const std::string_view name : booleanExtendedSettings) {
        const XmlElement* element = findElement(tool.state.extendedsettings, {name});
        if (element == nullptr || parseSettingsBool(element->text)) {
            continue;
        }
        const std::string problem = file + ": setting \"" + std::string(name) +
                                    "\" is neither True nor False: \"" + element->text +
                                    "\", taken as False";
        tool.log(problem);
        tool.debug(problem);
    }
}

}  // namespace kav
