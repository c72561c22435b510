#pragma once

#include <string>

namespace kav {

struct Tool;

// The Language menu: "en" or "de" for the next start.
void switchlanguage(Tool& tool, const std::string& language, const std::string& settingsPath);

}  // namespace kav
