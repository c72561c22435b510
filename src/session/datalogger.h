#pragma once

#include <string>

namespace kav {

struct Tool;

// The modal datalogger dialog from the menu.
void open_datalogger_settings(Tool& tool);
// Runs for every decoded live frame, before its stability digit is looked at.
void dataloggerstep(Tool& tool, const std::string& weight, const std::string& taraweight);

}  // namespace kav
