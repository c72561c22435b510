#pragma once

#include <string_view>

#include "clock.h"
#include "debug_trace.h"
#include "serial_port.h"
#include "tool_state.h"
#include "window.h"

namespace kav {

// The state together with the three seams and the trace: what every operation works on.
struct Tool {
    ToolState& state;
    Window& window;
    SerialPort& port;
    Clock& clock;
    const DebugTrace& trace;

    // The operator log: newest line first, shown in the log pane.
    void log(std::string_view text);
    void debug(std::string_view text) const { trace.line(text); }
};

}  // namespace kav
