// The whole tool (state, window, port, clock, trace) as the main loop and the runs that set it
// up hold it; the floors below take only the narrow views it hands out.
#pragma once

#include <string_view>

#include "clock.h"
#include "debug_trace.h"
#include "operator_log.h"
#include "serial_port.h"
#include "tool_state.h"
#include "window.h"

namespace kav {

struct Tool {
    ToolState& state;
    Window& window;
    SerialPort& port;
    Clock& clock;
    const DebugTrace& trace;

    // The operator log: newest line first, shown in the log pane.
    OperatorLog operatorLog() const { return {state.messages, window, trace}; }
    void log(std::string_view text) const { operatorLog().log(text); }
    void debug(std::string_view text) const { trace.line(text); }
};

}  // namespace kav
