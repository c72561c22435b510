// The signals of a run without a screen: stop, and a fresh debug trace after logrotate.
#pragma once

namespace kav {

// The signals of a run without a screen. SIGTERM and SIGINT ask for the stop as in the window
// (core/tool/stop_request.h: the loop leaves as Exit does); SIGHUP, which ends the window,
// asks here for the debug trace to be opened afresh, for logrotate, which moved it away.
void installConsoleSignals();

// True once per SIGHUP since the last call.
bool takeTraceReopenRequest();

}  // namespace kav
