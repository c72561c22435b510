#include "datalogger.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/tool/event_json.h"
#include "core/tool/tool.h"
#include "records/csv_file.h"
#include "records/file_reports.h"
#include "settings/catalog.h"

namespace kav {

namespace {

constexpr int dialogWaitMs = 100;

const std::vector<std::string> intervalChoices = {
    "off", "1", "2", "3", "4", "5", "10", "30", "60", "120", "300", "600", "900", "1800", "3600"};

// The interval of a drop-down text; nothing for text that is not one of the choices.
std::optional<int> intervalOf(const std::string& text) {
    if (text == "off") {
        return 0;
    }
    if (std::find(intervalChoices.begin(), intervalChoices.end(), text) == intervalChoices.end()) {
        return std::nullopt;
    }
    int seconds = 0;
    std::from_chars(text.data(), text.data() + text.size(), seconds);
    return seconds;
}

void logEntry(Tool& tool, double now, const std::string& weight, const std::string& taraweight) {
    ToolState& state = tool.state;
    const std::tm time = tool.clock.localTime(now);
    const std::string unit = state.settings.get("unit");
    const Row row = cellsOf(formatTime(time, "%Y-%m-%d") + " " + formatTime(time, "%H:%M:%S") +
                            " " + state.scalenumber + " " + weight + " " + taraweight);
    FileMark mark = appendRows(state.settings.get("folder"), logfilename, {row});
    tool.log(formatTime(time, "%d.%m.%Y, %H:%M:%S") + ": " + weight + unit + _(" saved in ") +
             std::string(logfilename));
    state.weightdata.append({{"Datetime", formatTime(time, "%d.%m.%Y %H:%M:%S")},
                             {"Weight", weight},
                             {"Tara", taraweight},
                             {"Unit", unit}});
    state.events.recordLogged({state.weightdata.size() - 1, isoLocalTime(now, time), weight,
                               taraweight, unit, std::move(mark)});
    state.scalemoved = false;
}

}  // namespace

void open_datalogger_settings(Tool& tool) {
    SettingsRecord& settings = tool.state.settings;
    const int interval = settings.loginterval();
    DataloggerDialogLayout layout;
    layout.title = "Datalogger";
    layout.iconPath = tool.state.iconpath;
    layout.intervalLabel = _("Log data every x second in data.csv:");
    layout.xLabel = _("x=");
    layout.motionLabel = _("Log only after motion");
    layout.ok = _("OK");
    layout.intervals = intervalChoices;
    layout.interval = interval == 0 ? "off" : std::to_string(interval);
    layout.onlyAfterMotion = settings.logonlyaftermotion();

    const auto dialog = tool.window.openDataloggerDialog(layout);
    while (true) {
        const DataloggerDialogEvent event = dialog->read(dialogWaitMs);
        if (event.done) {
            break;
        }
        settings.setLogonlyaftermotion(event.onlyAfterMotion);
        // Typed text that is no choice keeps the interval; the field shows it in red.
        if (const auto seconds = intervalOf(event.interval)) {
            settings.setLoginterval(*seconds);
            dialog->setIntervalBackground("#FFF");
        } else {
            dialog->setIntervalBackground("#F00");
        }
    }
}

void dataloggerstep(Tool& tool, const std::string& weight, const std::string& taraweight) {
    ToolState& state = tool.state;
    const int interval = state.settings.loginterval();
    if (interval == 0) {
        return;
    }
    const double now = tool.clock.now();
    if (now - interval < state.lastlog) {
        return;
    }
    if (state.scalemoved || !state.settings.logonlyaftermotion()) {
        try {
            logEntry(tool, now, weight, taraweight);
            if (state.logfilefailing) {
                state.logfilefailing = false;
                tool.log(_("Writing logfile works again"));
            }
        } catch (const CsvError& failure) {
            tool.debug(failure.what());
            // Once a second the same line would bury everything else in the log pane.
            if (!state.logfilefailing) {
                state.logfilefailing = true;
                tool.log(_("Error writing logfile") + ": " + filefailuretext(failure));
            }
        }
    }
    state.lastlog = now;
}

}  // namespace kav
