// What the operator's screen keeps between passes of the main loop.
#pragma once

#include <cstddef>
#include <string>

#include "tool_events.h"

namespace kav {

// What the operator's screen keeps between passes of the loop: the news the status line shows,
// heard as a listener of the tool's events, and how far an automatic reconnect has got.
struct ScreenState final : ToolEvents {
    void liveWeight(const LiveWeight& weight) override { lastframe = weight.seconds; }
    void readoutSaved(const ReadoutSaved& readout) override {
        savedfile = readout.file;
        savedrows = readout.rows.size();
        savedstamped = false;
    }

    // Clock time of the last live frame; 0 before the first since the port opened.
    double lastframe = 0;
    // Whether the digits are dimmed: no frame came for longer than a weight counts as live.
    bool weightstale = false;
    // The last read-out file and its rows, shown for a while from `savedat` on.
    std::string savedfile;
    std::size_t savedrows = 0;
    double savedat = 0;
    bool savedstamped = true;

    // The broker's part of the status line when the tool publishes to one, else empty.
    std::string brokerstatus;

    // The port drop-down's entry of a lost line while the tool waits to reopen it, else empty.
    std::string reconnectentry;
    double nextreconnect = 0;
    // Why the port last failed to open, for a run without a screen to say so.
    std::string portproblem;
    // Whether the line was open when the screen last followed it: at the start of a pass, or
    // at a step of the line while a dialog waited.
    bool lineopen = false;
};

}  // namespace kav
