// After every pass: the lamps, the automatic reconnect, stale digits and the status line.
#pragma once

namespace kav {

struct Tool;
struct ToolState;
struct WindowEvent;

// The steps that keep the operator's screen honest after every pass of the main loop.

// Whether the tool reopens a lost line by itself: the "reconnect" element of the extended
// settings.
bool reconnectchosen(const ToolState& state);
// The menu entry "Reconnect automatically": switches the choice; off stops a running wait.
void togglereconnect(Tool& tool);
// Starts waiting for the port of the settings, as after a lost line: a run without a screen
// whose port could not be opened at start keeps trying it.
void waitforport(Tool& tool);
// Whether the tool waits to reopen a lost line.
bool reconnecting(const ToolState& state);
// The operator's Disconnect while the tool waits: it stops waiting.
void stopreconnect(Tool& tool);

// After a pass: dark lamps when the port closed, the automatic reconnect, dimmed digits while no
// frame came for longer than a weight counts as live, the status line.
// `wasRun` tells whether the port was marked open when the pass began.
void screenstep(Tool& tool, const WindowEvent& event, bool wasRun);

// The status line under the log pane: a read-out's progress, the file it went to, or the line.
void showstatus(Tool& tool);

}  // namespace kav
