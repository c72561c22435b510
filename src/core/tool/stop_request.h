// A stop asked for from outside the window (signals), and a descriptor that wakes a window on it.
#pragma once

namespace kav {

// A request from outside (a desktop logout, `kill`, a service manager, Ctrl-C) to end the tool
// as Exit ends it, without asking the operator anything.

// Makes SIGTERM, SIGINT and SIGHUP (where the system has it) request the stop. A second such
// signal ends the process at once, for a tool that no longer answers.
void installStopSignals();

// The signal that asked for the stop; 0 while none has.
int stopSignal() noexcept;

// Asks for the stop as a signal would; safe inside a signal handler.
void requestStop(int signalNumber) noexcept;

// A descriptor that turns readable when a signal asks for the stop, so a window can wake on
// it; -1 where there is none (Windows, or before installStopSignals), where a window looks
// at stopSignal() now and then instead.
int stopWakeDescriptor() noexcept;

// Forgets a request, for a run that starts over in the same process (the tests).
void clearStopRequest() noexcept;

}  // namespace kav
