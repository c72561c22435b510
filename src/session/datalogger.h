// The datalogger: its dialog, and the live weights it logs into data.csv at its interval.
#pragma once

#include <string>

#include "session/session_room.h"

namespace kav {

// The modal datalogger dialog from the menu.
void open_datalogger_settings(Window& window, SettingsRecord& settings,
                              const std::string& iconpath);
// Runs for every decoded live frame, before its stability digit is looked at.
void dataloggerstep(const SessionRoom& room, const std::string& weight,
                    const std::string& taraweight);

}  // namespace kav
