// What the session on the line may touch: the line's state, the wire, the window, the log, the
// settings, the records' place and the programs around the tool; never the whole state record.
#pragma once

#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/disk_work.h"
#include "core/tool/line_session.h"
#include "core/tool/operator_log.h"
#include "core/tool/serial_port.h"
#include "core/tool/settings_record.h"
#include "core/tool/tool_events.h"
#include "core/tool/weight_records.h"
#include "core/tool/window.h"
#include "link/protocol.h"
#include "records/readout_file.h"

namespace kav {

struct ToolState;

// A view, cheap to copy: a disk job's answer keeps one. Every member belongs to the tool.
struct SessionRoom {
    LineSession& line;
    Wire wire;
    Window& window;
    OperatorLog log;
    // Read for the unit, the channel, the folder and the datalogger's interval; written where
    // the operator's choice or the line changes one of them.
    SettingsRecord& settings;
    ReadoutPlace readouts;
    ToolEventListeners& events;
    DiskWork& disk;
    // The logged weights the feed serves.
    WeightRecordList& weightdata;
};

// The session's room in a tool made of these parts.
SessionRoom sessionRoom(ToolState& state, Window& window, SerialPort& port, Clock& clock,
                        const DebugTrace& trace);

}  // namespace kav
