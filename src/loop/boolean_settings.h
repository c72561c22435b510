#pragma once

#include <string>
#include <string_view>

namespace kav {

struct Tool;

// The yes/no settings of the "basic" and "extended" sections, read with parseSettingsBool.
inline constexpr std::string_view booleanBasicSettings[] = {"logonlyaftermotion"};
inline constexpr std::string_view booleanExtendedSettings[] = {"reconnect", "spreadsheet"};

// A text of one of them that is neither True nor False counts as False; one line in the
// operator log and the trace names each such text.
void reportbooleansettings(Tool& tool, const std::string& file);

}  // namespace kav
