// The session's commands on the line: the channel switch that Connect and the channel drop-down
// ask for.
#pragma once

#include <string>

#include "session/session_room.h"

namespace kav {

// Switches the scale to another transmission channel, logs it and keeps it as the setting.
void switchchannel(const SessionRoom& room, const std::string& channel);

}  // namespace kav
