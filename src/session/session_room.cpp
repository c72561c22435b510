// The session's room taken out of the tool's parts, in one place for the loop and the tests.
#include "session/session_room.h"

#include "core/tool/tool_state.h"

namespace kav {

SessionRoom sessionRoom(ToolState& state, Window& window, SerialPort& port, Clock& clock,
                        const DebugTrace& trace) {
    const OperatorLog log(state.messages, window, trace);
    return {state.line,   {port, clock, trace}, window,
            log,          state.settings,       readoutPlace(state, log),
            state.events, state.disk,           state.weightdata};
}

}  // namespace kav
