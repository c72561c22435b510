// The datalogger's dialog and step: a row to the disk each interval, reported once it is there.
#include "datalogger.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "format/local_time.h"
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

// Rows written meanwhile wait for a disk that takes longer than this many: a stick that hangs
// would otherwise fill the memory with rows that have no place yet.
constexpr std::size_t waitingRowsLimit = 100;

void reportFailure(const SessionRoom& room, const std::runtime_error& failure) {
    LineSession& line = room.line;
    room.log.debug(failure.what());
    // Once a second the same line would bury everything else in the log pane.
    if (!line.logfilefailing) {
        line.logfilefailing = true;
        room.log.log(_("Error writing logfile") + ": " + filefailuretext(failure));
    }
}

// The row goes to the disk thread; the log line, the weight record and the history's entry
// follow once it is on the disk, so nothing is served that a power cut could take back.
void logEntry(const SessionRoom& room, double now, const std::string& weight,
              const std::string& taraweight) {
    LineSession& line = room.line;
    const std::tm time = room.wire.clock.localTime(now);
    const std::string unit = room.settings.get("unit");
    const Row row = cellsOf(formatTime(time, "%Y-%m-%d") + " " + formatTime(time, "%H:%M:%S") +
                            " " + line.scalenumber + " " + weight + " " + taraweight);
    const std::string folder = room.settings.get("folder");
    const bool moved = line.scalemoved;
    auto mark = std::make_shared<FileMark>();
    line.scalemoved = false;
    room.disk.run(
        [mark, folder, row] { *mark = appendRows(folder, logfilename, {row}); },
        [room, mark, now, time, weight, taraweight, unit, moved](std::exception_ptr failure) {
            LineSession& line = room.line;
            if (failure) {
                withFailure(failure, [&room](const auto& error) { reportFailure(room, error); });
                line.scalemoved = line.scalemoved || moved;
                return;
            }
            room.log.log(formatTime(time, "%d.%m.%Y, %H:%M:%S") + ": " + weight + unit +
                         _(" saved in ") + std::string(logfilename));
            room.weightdata.append({{"Datetime", formatTime(time, "%d.%m.%Y %H:%M:%S")},
                                    {"Weight", weight},
                                    {"Tara", taraweight},
                                    {"Unit", unit}});
            room.events.recordLogged({room.weightdata.size() - 1, isoLocalTime(now, time), weight,
                                      taraweight, unit, std::move(*mark)});
            if (line.logfilefailing) {
                line.logfilefailing = false;
                room.log.log(_("Writing logfile works again"));
            }
        });
}

}  // namespace

void open_datalogger_settings(Window& window, SettingsRecord& settings,
                              const std::string& iconpath) {
    const int interval = settings.loginterval();
    DataloggerDialogLayout layout;
    layout.title = "Datalogger";
    layout.iconPath = iconpath;
    layout.intervalLabel = _("Log data every x second in data.csv:");
    layout.xLabel = _("x=");
    layout.motionLabel = _("Log only after motion");
    layout.ok = _("OK");
    layout.intervals = intervalChoices;
    layout.interval = interval == 0 ? "off" : std::to_string(interval);
    layout.onlyAfterMotion = settings.logonlyaftermotion();

    const auto dialog = window.openDataloggerDialog(layout);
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

void dataloggerstep(const SessionRoom& room, const std::string& weight,
                    const std::string& taraweight) {
    LineSession& line = room.line;
    const int interval = room.settings.loginterval();
    if (interval == 0) {
        return;
    }
    const double now = room.wire.clock.now();
    if (now - interval < line.lastlog) {
        return;
    }
    if (line.scalemoved || !room.settings.logonlyaftermotion()) {
        if (room.disk.waiting() >= waitingRowsLimit) {
            reportFailure(room, std::runtime_error(_("the disk takes too long, entry left out")));
        } else {
            logEntry(room, now, weight, taraweight);
        }
    }
    line.lastlog = now;
}

}  // namespace kav
