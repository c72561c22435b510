#include "main_loop.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/tool/constants.h"
#include "core/tool/paths.h"
#include "core/tool/stop_request.h"
#include "core/tool/tool.h"
#include "link/protocol.h"
#include "loop/boolean_settings.h"
#include "loop/connection.h"
#include "loop/screen.h"
#include "records/readout_file.h"
#include "session/datalogger.h"
#include "session/journal.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "settings/catalog.h"
#include "settings/language.h"
#include "settings/settings_file.h"
#include "sheets/spreadsheets.h"

namespace kav {

namespace {

constexpr int eventWaitMs = 100;
// With no line to watch and no reconnect to try, only the operator changes anything, and a
// click ends the wait at once; the status line's own change (a saved file's name leaves
// after a minute) may come a second late. A machine left with the tool idle sleeps.
constexpr int idleWaitMs = 1000;

int eventWait(const ToolState& state) {
    return state.isRun || state.quickstart || reconnecting(state) ? eventWaitMs : idleWaitMs;
}

void followChannel(Tool& tool, const WindowEvent& event) {
    if (!tool.state.isRun || !event.values) {
        return;
    }
    const std::string channel = event.value("-channel-");
    if (channel != tool.state.settings.get("channel")) {
        // The device may have gone while the port is still marked open: reported as the
        // connect step reports a failed switch.
        try {
            switchchannel(tool, channel);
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
    rescuereadout(tool);
    const bool saved = saveunsavedrows(tool);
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
    tool.state.mode = Mode::exit;
    tool.state.newmode = Mode::exit;
    tool.clock.pause(exitpause);
    tool.window.close();
    return true;
}

void sendControlCode(Tool& tool, std::string_view code, const char* failureText) {
    if (!tool.state.isRun) {
        return;
    }
    try {
        sendcontrol(tool, code);
    } catch (const std::exception& failure) {
        tool.debug(failure.what());
        tool.log(_(failureText));
    }
}

void folderChanged(Tool& tool, const WindowEvent& event) {
    tool.debug("Folder pressed");
    const std::string folder = event.value("folder");
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(pathFromUtf8(folder), error)) {
        tool.window.setBackground("folder", "#FFF");
        tool.state.settings.set("folder", folder);
    } else {
        tool.window.setBackground("folder", "#F00");
    }
}

// The folder as the field names it, in the desktop's file manager.
void openFolder(Tool& tool, const WindowEvent& event) {
    const std::string folder = event.value("folder");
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
    return note;
}

// The About box's lines with the version and what this build has, so a support call can tell
// which program it is talking about.
std::string aboutversion(const LoopConfig& config) {
    std::string parts = _("HTTP feed") + ", " + _("history");
    for (const auto& [has, part] : {std::pair{config.mqtt, _("MQTT publishing")},
                                    {config.chart, _("weight chart")},
                                    {config.spreadsheets, _("spreadsheets")}}) {
        if (has) {
            parts += ", " + part;
        }
    }
    return "\n" + _("Version") + " " + std::string(programversion) + "\n" +
           _("This build includes:") + " " + parts;
}

void changeUnit(Tool& tool) {
    tool.debug("Unit changed");
    auto& settings = tool.state.settings;
    settings.set("unit", settings.get("unit") == "kg" ? "t" : "kg");
}

// What follows the line's state since it was last followed (at the pass's start, or at a step
// while a dialog waited): the event stream hears of a lost line, then the lamps, the reconnect
// and the status line.
void followLine(Tool& tool, const WindowEvent& event) {
    ScreenState& screen = tool.state.screen;
    const bool wasRun = screen.lineopen;
    if (wasRun && !tool.state.isRun) {
        tool.state.events.linkClosed();
    }
    screenstep(tool, event, wasRun);
    screen.lineopen = tool.state.isRun;
}

// The line's work while a dialog waits for the operator: what a pass does besides the
// operator's events. A stop signal closes the dialog unanswered; the pass then leaves.
bool dialogStep(Tool& tool) {
    if (stopSignal() != 0) {
        return false;
    }
    if (tool.state.isRun) {
        readData(tool);
    }
    followLine(tool, WindowEvent{});
    return true;
}

}  // namespace

PassEnd mainLoopPass(Tool& tool, const LoopConfig& config) {
    const WindowEvent event = tool.window.read(eventWait(tool.state));
    tool.state.screen.lineopen = tool.state.isRun;
    followChannel(tool, event);

    if ((event.closed || event.is(_("Exit")) || stopSignal() != 0) && leave(tool)) {
        return PassEnd::exit;
    }
    if (event.is("-connect-") && reconnecting(tool.state)) {
        stopreconnect(tool);
    } else if (event.is("-connect-") || tool.state.quickstart) {
        connectordisconnect(tool, event);
    }
    if (tool.state.isRun) {
        readData(tool);
    }
    if (event.is("-read-")) {
        readdata_pressed(tool, event);
    }
    if (event.is("-del-")) {
        deletedata_pressed(tool);
    }
    if (event.is("-tara-")) {
        tool.debug("Tara pressed");
        tool.log(_("Tara"));
        sendControlCode(tool, taracommand, "error send tara");
    }
    if (event.is("-null-")) {
        tool.debug("Null pressed");
        tool.log(_("Null"));
        sendControlCode(tool, nullcommand, "error send null");
    }
    if (event.is("-print-")) {
        tool.debug("Print pressed");
        action_print(tool);
    }
    if (event.is("-add-")) {
        tool.debug("Add pressed");
        action_add(tool);
    }
    if (event.is("-total-")) {
        tool.debug("Total pressed");
        action_total(tool);
    }
    if (event.is("folder")) {
        folderChanged(tool, event);
    }
    if (event.is(_("Save Current Settings as default"))) {
        savesettings(tool, config.settingsPath);
    }
    if (event.is(_("Datalogger"))) {
        open_datalogger_settings(tool);
    }
    if (event.is(_("Change Unit"))) {
        changeUnit(tool);
    }
    if (event.is(_("Reconnect automatically"))) {
        togglereconnect(tool);
    }
    if (event.is(_("Read-outs also as spreadsheet (.xlsx)"))) {
        togglespreadsheet(tool);
    }
    if (event.is(_("Write KAV.csv and data.csv as .xlsx"))) {
        tool.debug("Write spreadsheets");
        writejournalsheets(tool);
    }
    if (event.is(_("Open folder"))) {
        openFolder(tool, event);
    }
    if (event.is(_("Weight chart"))) {
        tool.debug("Weight chart");
        if (config.chart) {
            tool.window.openWeightChart();
        } else {
            tool.window.messageBox(_("Weight chart"), _("This build has no weight chart."));
        }
    }
    for (const auto& [menuEntry, language] : {std::pair{"English", "en"}, {"German", "de"}}) {
        if (event.is(_(menuEntry)) && switchlanguage(tool, language, config.settingsPath) &&
            leave(tool)) {
            return PassEnd::restart;
        }
    }
    if (event.is(_("About..."))) {
        tool.window.messageBox("KAV-Setup-Tool", "KAV-Setup-Tool\n" + config.contact +
                                                     aboutnote(config) + aboutversion(config));
    }
    followLine(tool, event);
    return PassEnd::goOn;
}

PassEnd runMainLoop(Tool& tool, const LoopConfig& config, const std::function<void()>& startService,
                    const std::function<void()>& afterPass) {
    reportbooleansettings(tool, config.settingsPath);
    if (startService) {
        startService();
    }
    tool.window.setDialogStep([&tool] { return dialogStep(tool); });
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
