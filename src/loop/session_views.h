// The narrow views the loop hands the floors below it, taken out of the whole tool.
#pragma once

#include "link/protocol.h"
#include "records/readout_file.h"
#include "session/session_room.h"

namespace kav {

struct Tool;

// The tool's port, clock and trace, as the wire takes them.
Wire wireOf(const Tool& tool);
// What the session on the line may touch.
SessionRoom roomOf(const Tool& tool);
// Where read-outs are saved.
ReadoutPlace readoutPlaceOf(const Tool& tool);

}  // namespace kav
