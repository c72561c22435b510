// The session's commands on the line: the tool's wire, and the channel switch that Connect and
// the channel drop-down ask for.
#pragma once

#include <string>

#include "link/protocol.h"

namespace kav {

struct Tool;

// The tool's port, clock and trace, as the wire takes them.
Wire wireOf(Tool& tool);

// Switches the scale to another transmission channel, logs it and keeps it as the setting.
void switchchannel(Tool& tool, const std::string& channel);

}  // namespace kav
