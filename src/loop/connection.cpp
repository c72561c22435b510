// Opening and closing the port for Connect/Disconnect, a failure named with who holds the port.
#include "connection.h"

#include <exception>
#include <string>

#include "core/tool/buttons.h"
#include "core/tool/port_names.h"
#include "core/tool/serial_port.h"
#include "core/tool/tool.h"
#include "link/protocol.h"
#include "loop/session_views.h"
#include "records/readout_file.h"
#include "session/line_commands.h"
#include "session/transactions.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// Who holds a busy port, in the operator's language, when its lock file tells: "Port busy: held
// by kav-setup (process 4711)".
std::string holderLine(const std::exception& failure) {
    const auto* portError = dynamic_cast<const PortError*>(&failure);
    if (portError == nullptr || portError->holder().pid == 0) {
        return {};
    }
    const PortHolder& holder = portError->holder();
    return _("Port busy: held by") + " " + (holder.program.empty() ? "?" : holder.program) + " (" +
           _("process") + " " + std::to_string(holder.pid) + ")";
}

// The line after "COM error" that tells the operator what to do, when there is something.
std::string openFailureHint(const std::exception& failure) {
    const auto* portError = dynamic_cast<const PortError*>(&failure);
    if (portError == nullptr) {
        return {};
    }
    switch (portError->kind()) {
        case PortError::Kind::permission:
            return _("Permission denied: add the user to the dialout group and log in again");
        case PortError::Kind::busy:
            return _("Port busy: close the other program that uses it and connect again");
        case PortError::Kind::other:
            break;
    }
    return {};
}

// Opens the port and goes on as after a Connect press; throws when the port or the channel
// switch fails, with the port marked open only as far as it got.
void openport(Tool& tool, const std::string& name, const std::string& channel) {
    ToolState& state = tool.state;
    tool.port.close();
    PortSettings settings;
    settings.baudrate = state.settings.baudrate();
    settings.name = name;
    settings.stopbits = comsettings.stopbits;
    settings.databits = comsettings.databits;
    settings.parity = comsettings.parity;
    settings.timeoutMs = comsettings.timeoutMs;
    tool.port.configure(settings);
    tool.port.open();
    state.line.opened();
    if (state.settings.get("channel") != channel) {
        switchchannel(roomOf(tool), channel);
    }
    tool.window.setText(Element::connect, _("Disconnect"));
    state.line.reset();
    enablebuttons(tool.window);
}

void connect(Tool& tool, const WindowEvent& event) {
    ToolState& state = tool.state;
    const std::string entry = event.value(Element::comport);
    const std::string name = portNameOf(entry);
    rememberPort(state.settings, entry);
    const auto admitted = admittedPortName(name);
    if (!admitted) {
        tool.log(_("please choose COM-Port first"));
        return;
    }
    tool.log(_("opening") + " " + name);
    // Rows a read-out left in memory would be emptied by the next one: keep them first.
    rescuereadout(roomOf(tool));
    saveunsavedrows(readoutPlaceOf(tool));
    try {
        openport(tool, *admitted, event.value(Element::channel));
    } catch (const std::exception& failure) {
        tool.debug(failure.what());
        const std::string holder = holderLine(failure);
        // Qt calls a busy device a permission error: where the holder is known, the line that
        // scripts and services see names it instead.
        state.screen.portproblem = holder.empty() ? failure.what() : holder + ": " + name;
        tool.log(_("COM error"));
        if (!holder.empty()) {
            tool.log(holder);
        }
        if (const std::string hint = openFailureHint(failure); !hint.empty()) {
            tool.log(hint);
        }
        state.line.openFailed();
        tool.window.setText(Element::connect, _("Connect"));
        state.line.askQuickstart(false);
    }
}

void disconnect(Tool& tool) {
    try {
        tool.port.close();
        tool.state.line.dropFrame();
        tool.log(_("port closed"));
        rescuereadout(roomOf(tool));
        tool.state.line.closed();
        disablebuttons(tool.window);
        tool.window.setText(Element::connect, _("Connect"));
        tool.window.setText(Element::weight, "");
        tool.window.refresh();
    } catch (const std::exception&) {
        tool.debug("strange things happening");
        tool.log(_("COM error"));
    }
}

}  // namespace

bool reopenport(Tool& tool, const std::string& entry, const std::string& channel) {
    const std::string name = portNameOf(entry);
    const auto admitted = admittedPortName(name);
    if (!admitted) {
        tool.debug("reconnect to " + name + " failed: no such port");
        return false;
    }
    rescuereadout(roomOf(tool));
    saveunsavedrows(readoutPlaceOf(tool));
    try {
        openport(tool, *admitted, channel);
        return true;
    } catch (const std::exception& failure) {
        // The device is still away: each try is a trace line, the log tells only the outcome.
        tool.debug("reconnect to " + name + " failed: " + failure.what());
        tool.port.close();
        tool.state.line.openFailed();
        return false;
    }
}

void connectordisconnect(Tool& tool, const WindowEvent& event) {
    LineSession& line = tool.state.line;
    const bool startingUp = line.quickstart;
    line.connectPressed();
    tool.debug(startingUp ? "Starting up, opening port" : "Connect/Disconnect pressed");
    if (!line.isRun) {
        connect(tool, event);
    } else {
        disconnect(tool);
    }
}

}  // namespace kav
