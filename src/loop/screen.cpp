// The screen's steps after a pass: dark lamps, stale digits dimmed, a lost line retried, the
// status.
#include "screen.h"

#include <cmath>
#include <string>

#include "core/tool/live_weight_age.h"
#include "core/tool/port_names.h"
#include "core/tool/tool.h"
#include "loop/connection.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// A lost line is tried again this often, in clock time.
constexpr double reconnectinterval = 2.0;
// How long the status line names the file a read-out went to.
constexpr double savedshown = 60.0;

// A lamp left lit would show a state the scale no longer reports. The sum lamp stays: the open
// sum is the tool's, and it is still open.
void darkenlamps(Tool& tool) {
    for (const Element lamp : {Element::ready, Element::pulsegraph, Element::flagTara}) {
        tool.window.setBackground(lamp, "#000");
    }
    tool.state.screen.lastframe = 0;
}

// The digits as a frame shows them, and dimmed once no frame came for longer than a weight
// counts as live (the feed's rule).
constexpr const char* livedigits = "#F00";
constexpr const char* staledigits = "#600";

// A weight no frame confirmed for longer than the feed calls live is not shown as live: the
// digits dim and the stable lamp goes dark until the next frame, whose lamp the engine sets.
// Only the change is drawn, so the silence supervision's red lamp stays as it set it.
void showfreshness(Tool& tool) {
    ToolState& state = tool.state;
    ScreenState& screen = state.screen;
    const bool stale = state.line.isRun && state.line.mode == Mode::show && screen.lastframe > 0 &&
                       tool.clock.now() - screen.lastframe > liveWeightSeconds;
    if (stale == screen.weightstale) {
        return;
    }
    screen.weightstale = stale;
    tool.window.setTextColor(Element::weight, stale ? staledigits : livedigits);
    if (stale) {
        tool.window.setBackground(Element::ready, "#000");
    }
}

void startwaiting(Tool& tool, const char* why) {
    ScreenState& screen = tool.state.screen;
    screen.reconnectentry = tool.state.settings.get("comport");
    screen.nextreconnect = tool.clock.now() + reconnectinterval;
    tool.debug(why + screen.reconnectentry);
    tool.log(_("waiting for") + " " + portNameOf(screen.reconnectentry) + "…");
    // The button stops the wait, as it would end the connection.
    tool.window.setText(Element::connect, _("Disconnect"));
}

void endwaiting(ToolState& state) {
    state.screen.reconnectentry.clear();
}

// A read-out cut off by the lost line is rescued first; the reconnect never runs into it.
bool rescuepending(const ToolState& state) {
    return state.line.readoutPending();
}

void tryreconnect(Tool& tool, const WindowEvent& event) {
    ToolState& state = tool.state;
    ScreenState& screen = state.screen;
    const double now = tool.clock.now();
    if (now < screen.nextreconnect || state.line.mode == Mode::exit || rescuepending(state)) {
        return;
    }
    screen.nextreconnect = now + reconnectinterval;
    std::string channel = event.value(Element::channel);
    if (channel.empty()) {
        channel = state.settings.get("channel");
    }
    if (reopenport(tool, screen.reconnectentry, channel)) {
        endwaiting(state);
        tool.debug("reconnected");
        tool.log(_("reconnected"));
    } else {
        tool.window.setText(Element::connect, _("Disconnect"));
    }
}

}  // namespace

bool reconnectchosen(const ToolState& state) {
    return chosen(state.extendedValues.choices, Choice::reconnect);
}

void togglereconnect(Tool& tool) {
    const bool on = toggleChoice({tool.state.extendedsettings, tool.state.extendedValues.choices},
                                 tool.operatorLog(), Choice::reconnect);
    if (!on && reconnecting(tool.state)) {
        stopreconnect(tool);
    }
}

void waitforport(Tool& tool) {
    startwaiting(tool, "port not open, trying again: ");
}

bool reconnecting(const ToolState& state) {
    return !state.screen.reconnectentry.empty();
}

void stopreconnect(Tool& tool) {
    endwaiting(tool.state);
    tool.debug("reconnect stopped");
    tool.log(_("reconnect stopped"));
    tool.window.setText(Element::connect, _("Connect"));
}

void screenstep(Tool& tool, const WindowEvent& event, bool wasRun) {
    ToolState& state = tool.state;
    if (wasRun && !state.line.isRun) {
        darkenlamps(tool);
        // The operator's Disconnect ends the connection; anything else lost it.
        if (!event.is(Element::connect) && reconnectchosen(state) &&
            state.line.mode != Mode::exit) {
            startwaiting(tool, "line lost, reconnecting to ");
        }
    } else if (reconnecting(state) && state.line.isRun) {
        // The operator connected by hand meanwhile.
        endwaiting(state);
    }
    if (reconnecting(state)) {
        tryreconnect(tool, event);
    }
    showfreshness(tool);
    showstatus(tool);
}

void showstatus(Tool& tool) {
    ToolState& state = tool.state;
    ScreenState& screen = state.screen;
    const double now = tool.clock.now();
    if (!screen.savedstamped) {
        screen.savedat = now;
        screen.savedstamped = true;
    }
    std::string text;
    if (state.line.mode == Mode::read) {
        text = _("reading:") + " " + std::to_string(state.line.received_dataset.size()) + " " +
               _("records") + ", " + std::to_string(state.line.received_trash.size()) + " " +
               _("trash");
    } else if (reconnecting(state) && !state.line.isRun) {
        // The line being reopened matters more than a read-out saved a moment ago.
        text = _("waiting for") + " " + portNameOf(screen.reconnectentry) + "…";
    } else if (!screen.savedfile.empty() && now - screen.savedat < savedshown) {
        text = _("saved:") + " " + screen.savedfile + ", " + std::to_string(screen.savedrows) +
               " " + _("records");
    } else if (state.line.isRun) {
        text = portNameOf(state.settings.get("comport")) + ", " + state.settings.get("baudrate") +
               " " + _("baud") + ", ";
        if (screen.lastframe > 0) {
            const double age = std::max(0.0, std::floor(now - screen.lastframe));
            text += _("last frame:") + " " + std::to_string(static_cast<long long>(age)) + " s";
        } else {
            text += _("no frame yet");
        }
    } else {
        text = _("not connected");
    }
    if (!screen.brokerstatus.empty()) {
        text += " | " + screen.brokerstatus;
    }
    tool.window.setText(Element::status, text);
}

}  // namespace kav
