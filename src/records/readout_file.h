#pragma once

#include "core/tool/tool_state.h"

namespace kav {

struct Tool;

// Saves the rows of a read-out as "<stamp><suffix>.csv" in the chosen folder or, when the
// folder cannot take them, in the working directory, on the disk thread, and logs where they
// went once they are on the disk. Rows that neither place takes are kept in memory (with a log
// line) until a later try succeeds.
void savereadoutrows(Tool& tool, UnsavedRows readout);

// Tries again to save the read-outs kept in memory, oldest first; true when none is left in
// memory, that is every read-out is on the disk (one that is being written counts as left).
bool saveunsavedrows(Tool& tool);

// The rows of read-outs that exist only in memory.
std::size_t unsavedrowcount(const ToolState& state);

}  // namespace kav
