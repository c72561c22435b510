// The main loop's passes: each button and menu entry routed to its step, then the screen's steps.
#include "main_loop.h"

#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "core/tool/constants.h"
#include "core/tool/paths.h"
#include "core/tool/stop_request.h"
#include "core/tool/tool.h"
#include "link/protocol.h"
#include "loop/boolean_settings.h"
#include "loop/connection.h"
#include "loop/connections_entry.h"
#include "loop/screen.h"
#include "loop/session_views.h"
#include "loop/setting_entries.h"
#include "records/readout_file.h"
#include "session/datalogger.h"
#include "session/journal.h"
#include "session/line_commands.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "settings/catalog.h"
#include "settings/language.h"
#include "settings/setting_changes.h"
#include "settings/settings_file.h"
#include "sheets/spreadsheets.h"

namespace kav {

namespace {

constexpr int eventWaitMs = 100;
// With no line to watch and no reconnect to try, only the operator changes anything, and a
// click ends the wait at once; the status line's own change (a saved file's name leaves
// after a minute) may come a second late. A machine left with the tool idle sleeps.
constexpr int idleWaitMs = 1000;

// While the disk thread writes, its reports are fetched soon after they come.
constexpr int diskWaitMs = 20;

int eventWait(const ToolState& state) {
    if (state.disk.waiting() > 0) {
        return diskWaitMs;
    }
    return state.line.isRun || state.line.quickstart || reconnecting(state) ? eventWaitMs
                                                                            : idleWaitMs;
}

void followChannel(Tool& tool, const WindowEvent& event) {
    if (!tool.state.line.isRun || !event.values) {
        return;
    }
    const std::string channel = event.value(Element::channel);
    if (channel != tool.state.settings.get("channel")) {
        // The device may have gone while the port is still marked open: reported as the
        // connect step reports a failed switch.
        try {
            switchchannel(roomOf(tool), channel);
        } catch (const std::exception& failure) {
            tool.debug(failure.what());
            tool.log(_("COM error"));
        }
    }
}

// False when the operator chose to stay because read-out rows could not be saved. A stop
// asked for by a signal has nobody to ask: rows that no place takes are lost, and said so.
bool leave(Tool& tool) {
    const int signalNumber = stopSignal();
    tool.debug(signalNumber == 0 ? "Exit" : "Exit on signal " + std::to_string(signalNumber));
    rescuereadout(roomOf(tool));
    saveunsavedrows(readoutPlaceOf(tool));
    // The tool ends only once what it wrote is on the disk, and reported.
    tool.state.disk.finish();
    const bool saved = tool.state.unsavedrows.empty();
    if (!saved && signalNumber != 0) {
        tool.debug(std::to_string(unsavedrowcount(tool.state)) +
                   " rows not saved: lost at exit on a signal");
    } else if (!saved &&
               !tool.window.askYesNo("KAV-Setup-Tool",
                                     std::to_string(unsavedrowcount(tool.state)) + " " +
                                         _("dataset(s) not saved yet: kept in memory") + "\n" +
                                         _("Exit anyway? Records not saved are lost."))) {
        tool.debug("Exit cancelled: read-out data not saved");
        return false;
    }
    tool.state.line.leave();
    tool.clock.pause(exitpause);
    tool.window.close();
    return true;
}

bool sendControlCode(Tool& tool, std::string_view code, const char* failureText) {
    if (!tool.state.line.isRun) {
        return false;
    }
    try {
        sendcontrol(wireOf(tool), tool.state.line.scalenumber, code);
        return true;
    } catch (const std::exception& failure) {
        tool.debug(failure.what());
        tool.log(_(failureText));
        return false;
    }
}

void folderChanged(Tool& tool, const WindowEvent& event) {
    tool.debug("Folder pressed");
    const std::string folder = event.value(Element::folder);
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(pathFromUtf8(folder), error)) {
        tool.window.setBackground(Element::folder, "#FFF");
        rememberFolder(tool.state.settings, folder);
    } else {
        tool.window.setBackground(Element::folder, "#F00");
    }
}

// The folder as the field names it, in the desktop's file manager.
void openFolder(Tool& tool, const WindowEvent& event) {
    const std::string folder = event.value(Element::folder);
    tool.debug("Open folder " + folder);
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(pathFromUtf8(folder), error)) {
        tool.log(_("folder error"));
        return;
    }
    if (!tool.window.openFolder(folder)) {
        tool.debug("no file manager took " + folder);
        tool.log(_("cannot open folder") + " " + folder);
    }
}

// The lines the About box adds for what this build leaves out.
std::string aboutnote(const LoopConfig& config) {
    std::string note;
    if (!config.mqtt) {
        note += "\n" + _("This build does not publish to an MQTT broker.");
    }
    if (!config.chart) {
        note += "\n" + _("This build has no weight chart.");
    }
    if (!config.spreadsheets) {
        note += "\n" + _("This build writes no spreadsheets.");
    }
    if (!config.opcua) {
        note += "\n" + _("This build has no OPC UA server.");
    }
    if (!config.modbus) {
        note += "\n" + _("This build has no Modbus TCP server.");
    }
    return note;
}

// The About box's lines with the version and what this build has, so a support call can tell
// which program it is talking about.
std::string aboutversion(const LoopConfig& config) {
    std::string parts = _("HTTP feed") + ", " + _("history");
    for (const auto& [has, part] : {std::pair{config.mqtt, _("MQTT publishing")},
                                    {config.chart, _("weight chart")},
                                    {config.spreadsheets, _("spreadsheets")},
                                    {config.opcua, _("OPC UA server")},
                                    {config.modbus, _("Modbus TCP server")}}) {
        if (has) {
            parts += ", " + part;
        }
    }
    return "\n" + _("Version") + " " + std::string(programversion) + "\n" +
           _("This build includes:") + " " + parts;
}

void changeUnit(Tool& tool) {
    tool.debug("Unit changed");
    switchUnit(tool.state.settings);
}

// What follows the line's state since it was last followed (at the pass's start, or at a step
// while a dialog waited): the event stream hears of a lost line, then the lamps, the reconnect
// and the status line.
void followLine(Tool& tool, const WindowEvent& event) {
    ScreenState& screen = tool.state.screen;
    const bool wasRun = screen.lineopen;
    if (wasRun && !tool.state.line.isRun) {
        tool.state.events.linkClosed();
    }
    screenstep(tool, event, wasRun);
    screen.lineopen = tool.state.line.isRun;
}

void runRemoteCommands(Tool& tool);

// The line's work while a dialog waits for the operator: what a pass does besides the
// operator's events. (A stop signal closes the dialog unanswered; the pass then leaves.)
void dialogStep(Tool& tool) {
    tool.state.disk.deliver();
    if (tool.state.line.isRun) {
        readData(roomOf(tool));
    }
    runRemoteCommands(tool);
    followLine(tool, WindowEvent{});
}

// What an operator's event does, after the connect step and the line's pass; Connect, Exit and
// the channel come before the line's pass and are not here.
using Handler = PassEnd (*)(Tool&, const WindowEvent&, const LoopConfig&);

// A handler and the trace line it starts with, where it has one.
struct Route {
    const char* traced;
    Handler handler;
};

// A handler that needs the tool alone.
template <void (*step)(Tool&)>
PassEnd toolOnly(Tool& tool, const WindowEvent&, const LoopConfig&) {
    step(tool);
    return PassEnd::goOn;
}

// A session step: it takes the session's room.
template <void (*step)(const SessionRoom&)>
PassEnd sessionOnly(Tool& tool, const WindowEvent&, const LoopConfig&) {
    step(roomOf(tool));
    return PassEnd::goOn;
}

// A session step that needs the event's input values too.
template <void (*step)(const SessionRoom&, const WindowEvent&)>
PassEnd sessionWithValues(Tool& tool, const WindowEvent& event, const LoopConfig&) {
    step(roomOf(tool), event);
    return PassEnd::goOn;
}

// One that needs the event's input values too.
template <void (*step)(Tool&, const WindowEvent&)>
PassEnd withValues(Tool& tool, const WindowEvent& event, const LoopConfig&) {
    step(tool, event);
    return PassEnd::goOn;
}

template <const char* language>
PassEnd switchTo(Tool& tool, const WindowEvent&, const LoopConfig& config) {
    return switchlanguage(settingsPlace(tool), tool.window, language, config.settingsPath) &&
                   leave(tool)
               ? PassEnd::restart
               : PassEnd::goOn;
}
constexpr char english[] = "en";
constexpr char german[] = "de";

// Tara and Null: named in the log, then sent.
struct ControlCode {
    const char* name;
    std::string_view code;
    const char* failureText;
};
constexpr ControlCode tara{"Tara", taracommand, "error send tara"};
constexpr ControlCode null{"Null", nullcommand, "error send null"};

bool pressControl(Tool& tool, const ControlCode& control) {
    tool.log(_(control.name));
    return sendControlCode(tool, control.code, control.failureText);
}

template <const ControlCode& control>
PassEnd sendControl(Tool& tool, const WindowEvent&, const LoopConfig&) {
    pressControl(tool, control);
    return PassEnd::goOn;
}

void openDatalogger(Tool& tool) {
    open_datalogger_settings(tool.window, tool.state.settings, tool.state.iconpath);
}

PassEnd saveSettings(Tool& tool, const WindowEvent&, const LoopConfig& config) {
    savesettings(settingsPlace(tool), config.settingsPath);
    return PassEnd::goOn;
}

PassEnd connections(Tool& tool, const WindowEvent&, const LoopConfig& config) {
    editconnections(tool, config.settingsPath);
    return PassEnd::goOn;
}

PassEnd weightChart(Tool& tool, const WindowEvent&, const LoopConfig& config) {
    if (config.chart) {
        tool.window.openWeightChart();
    } else {
        tool.window.messageBox(_("Weight chart"), _("This build has no weight chart."));
    }
    return PassEnd::goOn;
}

PassEnd about(Tool& tool, const WindowEvent&, const LoopConfig& config) {
    // The installation's contact before the build's; with neither the line is left out.
    const std::string& installed = tool.state.extendedValues.contact;
    const std::string& contact = installed.empty() ? config.contact : installed;
    tool.window.messageBox("KAV-Setup-Tool", "KAV-Setup-Tool" +
                                                 (contact.empty() ? "" : "\n" + contact) +
                                                 aboutnote(config) + aboutversion(config));
    return PassEnd::goOn;
}

const std::map<Element, Route>& buttonRoutes() {
    static const std::map<Element, Route> routes = {
        {Element::read, {nullptr, sessionWithValues<readdata_pressed>}},
        {Element::stop, {nullptr, sessionOnly<stopreadout_pressed>}},
        {Element::del, {nullptr, sessionOnly<deletedata_pressed>}},
        {Element::tara, {"Tara pressed", sendControl<tara>}},
        {Element::null, {"Null pressed", sendControl<null>}},
        {Element::print, {"Print pressed", sessionOnly<action_print>}},
        {Element::add, {"Add pressed", sessionOnly<action_add>}},
        {Element::total, {"Total pressed", sessionOnly<action_total>}},
        {Element::folder, {nullptr, withValues<folderChanged>}},
    };
    return routes;
}

const std::map<MenuEntry, Route>& menuRoutes() {
    static const std::map<MenuEntry, Route> routes = {
        {MenuEntry::saveSettings, {nullptr, saveSettings}},
        {MenuEntry::datalogger, {nullptr, toolOnly<openDatalogger>}},
        {MenuEntry::changeUnit, {nullptr, toolOnly<changeUnit>}},
        {MenuEntry::reconnect, {nullptr, toolOnly<togglereconnect>}},
        {MenuEntry::spreadsheet, {nullptr, toolOnly<togglespreadsheet>}},
        {MenuEntry::writeSheets, {"Write spreadsheets", toolOnly<writejournalsheets>}},
        {MenuEntry::connections, {"Connections", connections}},
        {MenuEntry::openFolder, {nullptr, withValues<openFolder>}},
        {MenuEntry::weightChart, {"Weight chart", weightChart}},
        {MenuEntry::english, {nullptr, switchTo<english>}},
        {MenuEntry::german, {nullptr, switchTo<german>}},
        {MenuEntry::about, {nullptr, about}},
    };
    return routes;
}

template <typename Input>
const Route* routeOf(const std::map<Input, Route>& routes, Input input) {
    const auto found = routes.find(input);
    return found == routes.end() ? nullptr : &found->second;
}

// The one place an event finds its handler.
PassEnd dispatch(Tool& tool, const WindowEvent& event, const LoopConfig& config) {
    if (event.closed || !event.input) {
        return PassEnd::goOn;
    }
    const WindowInput& input = *event.input;
    const Route* route = std::holds_alternative<Element>(input)
                             ? routeOf(buttonRoutes(), std::get<Element>(input))
                             : routeOf(menuRoutes(), std::get<MenuEntry>(input));
    if (route == nullptr) {
        return PassEnd::goOn;
    }
    if (route->traced != nullptr) {
        tool.debug(route->traced);
    }
    return route->handler(tool, event, config);
}

// A command from the network, carried out as its button is (its trace line, its log lines), and
// only where the button would do something: Tara and Null need the open line. Print answers
// once its row is on the disk.
void runRemoteCommand(Tool& tool, RemoteRequest& request) {
    const auto answer = [&request](RemoteOutcome outcome) { request.answer.set_value(outcome); };
    const ControlCode* control = request.command == RemoteCommand::tare   ? &tara
                                 : request.command == RemoteCommand::zero ? &null
                                                                          : nullptr;
    if (control != nullptr) {
        if (!tool.state.line.isRun) {
            tool.debug(std::string(control->name) + " from " + request.from +
                       " refused: the port is not open");
            answer(RemoteOutcome::notConnected);
            return;
        }
        tool.debug(std::string(control->name) + " pressed from " + request.from);
        answer(pressControl(tool, *control) ? RemoteOutcome::done : RemoteOutcome::failed);
        return;
    }
    tool.debug("Print pressed from " + request.from);
    const bool sumOpen = !tool.state.line.total.isZero();
    auto promise = std::make_shared<std::promise<RemoteOutcome>>(std::move(request.answer));
    printRow(roomOf(tool), [promise, sumOpen](bool written) {
        promise->set_value(written   ? RemoteOutcome::done
                           : sumOpen ? RemoteOutcome::refused
                                     : RemoteOutcome::failed);
    });
}

void runRemoteCommands(Tool& tool) {
    for (RemoteRequest& request : tool.state.remote.take()) {
        runRemoteCommand(tool, request);
    }
}

}  // namespace

PassEnd mainLoopPass(Tool& tool, const LoopConfig& config) {
    const WindowEvent event = tool.window.read(eventWait(tool.state));
    tool.state.disk.deliver();
    tool.state.screen.lineopen = tool.state.line.isRun;
    followChannel(tool, event);

    if ((event.closed || event.is(MenuEntry::exit) || stopSignal() != 0) && leave(tool)) {
        return PassEnd::exit;
    }
    if (event.is(Element::connect) && reconnecting(tool.state)) {
        stopreconnect(tool);
    } else if (event.is(Element::connect) || tool.state.line.quickstart) {
        connectordisconnect(tool, event);
    }
    if (tool.state.line.isRun) {
        readData(roomOf(tool));
    }
    if (const PassEnd end = dispatch(tool, event, config); end != PassEnd::goOn) {
        return end;
    }
    runRemoteCommands(tool);
    followLine(tool, event);
    return PassEnd::goOn;
}

PassEnd runMainLoop(Tool& tool, const LoopConfig& config, const std::function<void()>& startService,
                    const std::function<void()>& afterPass) {
    reportbooleansettings(tool.operatorLog(), config.settingsPath,
                          tool.state.extendedValues.choices);
    if (startService) {
        startService();
    }
    tool.window.setDialogStep([&tool] { dialogStep(tool); });
    PassEnd end = PassEnd::goOn;
    while (end == PassEnd::goOn) {
        end = mainLoopPass(tool, config);
        if (end == PassEnd::goOn && afterPass) {
            afterPass();
        }
    }
    tool.window.setDialogStep({});
    return end;
}

}  // namespace kav
