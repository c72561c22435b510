// The command-line actions: a short run against the settings' port, or none for the ports and
// the backup; each ends with an exit code scripts tell it by.
#include "app/actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "app/console_run.h"
#include "app/tool_services.h"
#include "core/tool/port_names.h"
#include "core/tool/stop_request.h"
#include "format/entry_json.h"
#include "history/history_backup.h"
#include "history/history_database.h"
#include "link/serial_line.h"
#include "loop/main_loop.h"
#include "records/readout_file.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// A scale that sends nothing at all within this time is not there (the engine may need a
// few seconds to find the baud rate).
constexpr double firstFrameWait = 10.0;
constexpr double weightWait = 5.0;
// The engine's own time-outs end a transaction whose scale falls silent; this only bounds one
// whose scale babbles on without ever finishing it.
constexpr double transactionLimit = 3600.0;

// What an action hears of the engine: live frames and saved read-outs.
struct Heard final : ToolEvents {
    void liveWeight(const LiveWeight& weight) override { latest = weight; }
    void readoutSaved(const ReadoutSaved& readout) override { files.push_back(readout.file); }

    std::optional<LiveWeight> latest;
    std::vector<std::string> files;
};

// One short run against the port of the settings: no feed, no broker, no datalogger, no
// reconnect; it ends with the action.
class ActionRun {
  public:
    ActionRun(const std::vector<std::string>& arguments, ConsoleWindow::Answers answers)
        : run_(arguments, stderr, answers) {
        run_.takeValuesFromSettings();
        // The settings belong to the window or the service: changed here in memory only.
        keepForAction(run_.state.settings,
                      {run_.state.extendedsettings, run_.state.extendedValues.choices});
        run_.state.events.add(heard_);
    }
    ~ActionRun() { run_.state.events.remove(heard_); }

    // Opens the port; false, with a line on standard error, when that cannot be. An action
    // that fails here leaves nothing behind: the history is made only for a port that opens.
    bool connect() {
        run_.reportSettings();
        if (!run_.settingsLoad.found) {
            return false;
        }
        std::error_code error;
        const bool historyBefore = std::filesystem::exists(historyfile, error) || error;
        // A port that is not there is refused by the pass before anything is written.
        if (admittedPortName(portNameOf(run_.state.settings.get("comport")))) {
            // What every run sets up (the spreadsheet beside a read-out), without feed,
            // broker or servers.
            services_.emplace(run_.tool, run_.settingsPath,
                              ToolServices::Choice{
                                  .feed = false, .mqtt = false, .opcua = false, .modbus = false});
        }
        run_.window.push(Element::connect);
        pass();
        if (!run_.state.line.isRun) {
            std::fprintf(stderr, "kav-setup: %s\n", run_.portProblem().c_str());
            const bool made = services_.has_value() && !historyBefore;
            services_.reset();
            if (made) {
                removeHistory(std::string(historyfile));
            }
            return false;
        }
        return true;
    }

    // Runs passes until `done` holds; false when the time ran out, the port closed or a stop
    // signal ended the run first.
    bool passUntil(const std::function<bool()>& done, double seconds) {
        const double limit = run_.clock.now() + seconds;
        while (!done()) {
            if (stopped_ || !run_.state.line.isRun || run_.clock.now() > limit) {
                return false;
            }
            pass();
        }
        return true;
    }

    // A pass of the main loop; a stop signal makes it the last, as Exit.
    void pass() {
        if (stopped_) {
            return;
        }
        stopped_ = mainLoopPass(run_.tool, {run_.settingsPath, {}}) != PassEnd::goOn;
    }

    // Whether the operator log has had `text` since its line number `from` (of all lines
    // written), as far as the console still keeps them.
    bool logged(const std::string& text, std::size_t from) const {
        const auto& lines = run_.window.logLines();
        const std::size_t firstKept = run_.window.linesWritten() - lines.size();
        const std::size_t skip = std::min(std::max(from, firstKept) - firstKept, lines.size());
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end(), text) !=
               lines.end();
    }
    std::size_t logSize() const { return run_.window.linesWritten(); }

    ConsoleRun& console() { return run_; }
    const Heard& heard() const { return heard_; }
    bool stopped() const { return stopped_; }

  private:
    ConsoleRun run_;
    std::optional<ToolServices> services_;
    Heard heard_;
    bool stopped_ = false;
};

// The engine is between transactions again.
bool transactionOver(const ToolState& state) {
    return state.line.trials == 0 && state.line.mode != Mode::read && state.line.mode != Mode::del;
}

bool rescued(const std::string& file) {
    return file.ends_with("-rescued.csv");
}

int deleteInScale(ActionRun& action) {
    const std::size_t from = action.logSize();
    action.console().window.push(Element::del);
    action.pass();
    const bool over =
        action.passUntil([&] { return transactionOver(action.console().state); }, transactionLimit);
    if (over && action.logged(_("delete OK"), from)) {
        return actionDone;
    }
    std::fprintf(stderr, "kav-setup: the scale did not confirm the delete\n");
    return actionScaleFailed;
}

}  // namespace

int runReadOut(const std::vector<std::string>& arguments, bool deleteAfter) {
    ActionRun action(arguments, {.exitAnyway = true, .deleteAll = deleteAfter});
    if (!action.connect()) {
        return actionNoPort;
    }
    ToolState& state = action.console().state;
    if (!action.passUntil([&] { return action.heard().latest.has_value(); }, firstFrameWait)) {
        if (!action.stopped()) {
            std::fprintf(stderr, "kav-setup: no frame from the scale on %s\n",
                         portNameOf(state.settings.get("comport")).c_str());
        }
        return action.stopped() ? actionDone : actionScaleFailed;
    }
    const std::size_t from = action.logSize();
    action.console().window.push(Element::read);
    action.pass();
    action.passUntil([&] { return transactionOver(state); }, transactionLimit);
    // A line lost in the middle (or the limit) ends the run as Exit does: the rows so far go
    // to the rescue file. A stop signal has had its Exit already.
    if (!action.stopped() && !transactionOver(state)) {
        action.console().window.requestClose();
        action.pass();
    }
    // The file's name is printed, and the scale's memory erased, only once it is on the disk.
    state.disk.finish();

    for (const std::string& file : action.heard().files) {
        std::printf("%s\n", file.c_str());
    }
    std::fflush(stdout);
    if (!state.unsavedrows.empty()) {
        std::fprintf(stderr, "kav-setup: %zu records read, but no folder took the file\n",
                     unsavedrowcount(state));
        return actionNotSaved;
    }
    // A stop asked from outside ends the run as Exit does, which is what was asked for; the
    // tool's own Exit at a lost line or the limit is a read-out that did not finish.
    if (stopSignal() != 0) {
        return actionDone;
    }
    const auto& files = action.heard().files;
    if (!files.empty() && rescued(files.back())) {
        std::fprintf(stderr, "kav-setup: %s; what came is in the file above\n",
                     state.line.readoutcutshort
                         ? "the scale sent live frames instead of its records: the read-out "
                           "did not finish"
                         : "the read-out did not finish");
        return actionRescued;
    }
    if (files.empty()) {
        if (state.line.readoutcutshort) {
            std::fprintf(stderr,
                         "kav-setup: the scale sent live frames instead of its records: "
                         "the read-out did not finish\n");
            return actionScaleFailed;
        }
        if (action.logged(_("no data received"), from)) {
            std::fprintf(stderr, "kav-setup: no records stored in the scale\n");
            return actionDone;
        }
        if (action.logged(_("folder error"), from)) {
            std::fprintf(stderr, "kav-setup: the folder %s is not there\n",
                         state.settings.get("folder").c_str());
            return actionNotSaved;
        }
        std::fprintf(stderr, "kav-setup: the read-out did not finish\n");
        return actionScaleFailed;
    }
    return deleteAfter ? deleteInScale(action) : actionDone;
}

int runWeight(const std::vector<std::string>& arguments) {
    ActionRun action(arguments, {});
    if (!action.connect()) {
        return actionNoPort;
    }
    if (!action.passUntil([&] { return action.heard().latest.has_value(); }, weightWait)) {
        if (!action.stopped()) {
            std::fprintf(stderr, "kav-setup: no live frame from the scale within 5 s\n");
        }
        return actionScaleFailed;
    }
    const LiveWeight& weight = *action.heard().latest;
    const double age = std::max(0.0, action.console().clock.now() - weight.seconds);
    std::printf("%s\n", liveWeightJson(weight, std::llround(age * 1000)).c_str());
    return actionDone;
}

int runListPorts(const std::string& stableFolder) {
    SerialLine port;
    ToolState state;
    listports(state, port);
    const std::vector<std::string> entries = portentries(state);
    std::vector<StablePortName> stable = stablePortNames(stableFolder);
    const auto printStableNames = [&stable](const std::string& device) {
        for (auto name = stable.begin(); name != stable.end();) {
            if (name->device != device) {
                ++name;
                continue;
            }
            std::printf("    %s\n", name->link.c_str());
            name = stable.erase(name);
        }
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::printf("%s\n", entries[i].c_str());
        printStableNames(state.portlist[i].name);
    }
    while (!stable.empty()) {
        const std::string device = stable.front().device;
        std::printf("%s\n", device.c_str());
        printStableNames(device);
    }
    if (entries.empty() && stable.empty()) {
        std::fprintf(stderr, "kav-setup: no serial ports found\n");
    }
    return actionDone;
}

int runBackupHistory(const std::string& file) {
    try {
        const HistoryCopy copy = backupHistory(std::string(historyfile), file);
        std::fprintf(stderr, "kav-setup: history %s, entries up to id %llu, copied\n",
                     copy.history.c_str(), static_cast<unsigned long long>(copy.newest));
        std::printf("%s\n", file.c_str());
        return actionDone;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kav-setup: history not copied: %s\n", failure.what());
        return actionScaleFailed;
    }
}

}  // namespace kav
