#pragma once

#include <string>

namespace kav {

struct Tool;

// The Language menu: keeps "en" or "de" for the next start, drops the port choice, saves the
// settings and asks whether to restart now. True when the operator wants the restart.
bool switchlanguage(Tool& tool, const std::string& language, const std::string& settingsPath);

}  // namespace kav
