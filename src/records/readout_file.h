// The read-outs' place and their save: the chosen folder, the working directory, else memory.
#pragma once

#include <string>
#include <vector>

#include "core/tool/disk_work.h"
#include "core/tool/operator_log.h"
#include "core/tool/settings_record.h"
#include "core/tool/tool_events.h"
#include "core/tool/tool_state.h"

namespace kav {

// Where read-outs are saved and what the records floor keeps of them: the folder of the
// settings (read at each save), the working directory, the read-outs only the memory holds,
// the disk thread, the events that hear of a save and the log. A view, cheap to copy: a disk
// job's answer keeps one.
struct ReadoutPlace {
    const SettingsRecord& settings;
    const std::string& workingdirectory;
    std::vector<UnsavedRows>& unsavedrows;
    bool& readoutsaving;
    DiskWork& disk;
    ToolEventListeners& events;
    OperatorLog log;
};

// The records' place in the tool's state.
ReadoutPlace readoutPlace(ToolState& state, const OperatorLog& log);

// Saves the rows of a read-out as "<stamp><suffix>.csv" in the chosen folder or, when the
// folder cannot take them, in the working directory, on the disk thread, and logs where they
// went once they are on the disk. Rows that neither place takes are kept in memory (with a log
// line) until a later try succeeds.
void savereadoutrows(const ReadoutPlace& place, UnsavedRows readout);

// Tries again to save the read-outs kept in memory, oldest first; true when none is left in
// memory, that is every read-out is on the disk (one that is being written counts as left).
bool saveunsavedrows(const ReadoutPlace& place);

// The rows of read-outs that exist only in memory.
std::size_t unsavedrowcount(const std::vector<UnsavedRows>& unsavedrows);
std::size_t unsavedrowcount(const ToolState& state);

}  // namespace kav
