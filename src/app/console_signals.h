#pragma once

namespace kav {

// The signals of a run without a screen. SIGTERM and SIGINT ask for the stop as Exit does
// (a service manager, Ctrl-C); SIGHUP asks for the debug trace to be opened afresh, for
// logrotate, which moved it away.
void installConsoleSignals();

bool stopRequested();
// True once per SIGHUP since the last call.
bool takeTraceReopenRequest();

}  // namespace kav
