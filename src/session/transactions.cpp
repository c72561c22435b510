#include "transactions.h"

#include <exception>
#include <filesystem>

#include "core/tool/buttons.h"
#include "core/tool/paths.h"
#include "core/tool/tool.h"
#include "link/protocol.h"
#include "records/readout_file.h"
#include "records/stored_record.h"
#include "session/line_commands.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// After a refused press the buttons come back at once when nothing else will bring them
// back: the port is open and no transaction runs.
void afterRefusal(Tool& tool) {
    if (tool.state.isRun && tool.state.trials == 0) {
        enablebuttons(tool);
    }
}

// A scale with an empty memory may acknowledge the read-out and go on with live frames, which
// would hold the read mode (and every button) for good: after this many frame ends without a
// record the read-out ends as an empty one does. Three acknowledgement waits' worth of frames,
// so a slow scale between two records is never cut off.
constexpr int recordlessframelimit = 3 * waitmax;

void startTransaction(Tool& tool, std::string_view command, int timeout, Mode pending,
                      const char* failureText) {
    ToolState& state = tool.state;
    state.activetimeout = timeout;
    state.waitforok = 1;
    state.recordlessframes = 0;
    state.readoutcutshort = false;
    try {
        state.lastcommand = std::string(command);
        sendcommand(wireOf(tool), command);
    } catch (const std::exception& failure) {
        tool.debug(failure.what());
        // The read-out names its failure in the trace too; the delete only in the log.
        if (pending == Mode::read) {
            tool.debug(failureText);
        }
        tool.log(_(failureText) + ": " + failure.what());
    }
    // The wait has started either way; it resends what failed to go out.
    state.trials = 1;
    state.newmode = pending;
}

void endTransaction(ToolState& state) {
    state.trials = 0;
    state.waitforok = 0;
    state.activetimeout = comtimeout;
}

std::string timeStamp(const Tool& tool) {
    return formatTime(tool.clock.localTime(tool.clock.now()), "%Y-%m-%d-%H-%M-%S");
}

// The read-out's rows into their file ("-rescued" for one that did not finish); the lists are
// emptied either way, rows no place took wait in memory.
void saveReceived(Tool& tool, std::string_view suffix) {
    ToolState& state = tool.state;
    savereadoutrows(tool, {timeStamp(tool), std::string(suffix), std::move(state.received_dataset),
                           std::move(state.received_trash)});
    state.received_dataset.clear();
    state.received_trash.clear();
}

// How a read-out ends at a frame's end: the scale's "OK", or live frames where its records
// should be (a scale with an empty memory may answer so), which end it as the line's loss does.
enum class ReadoutEnd { finished, cutShort };

void finishReadout(Tool& tool, std::string& receivestring, ReadoutEnd end) {
    ToolState& state = tool.state;
    state.received_ok = false;
    state.readoutcutshort = end == ReadoutEnd::cutShort;
    tool.debug(end == ReadoutEnd::finished
                   ? "Scale says OK: Finished"
                   : "no record for " + std::to_string(state.recordlessframes) +
                         " frames in read mode: read-out ended");
    enablebuttons(tool);
    endTransaction(state);
    state.newmode = Mode::show;
    state.mode = Mode::show;
    tool.log(modeswitchtext(Mode::show));
    receivestring.clear();
    if (state.received_dataset.empty()) {
        tool.log(_("no data received"));
        tool.debug("no data received");
    } else if (end == ReadoutEnd::cutShort) {
        saveReceived(tool, "-rescued");
    } else {
        tool.log(std::to_string(state.received_dataset.size()) + " " + _("dataset(s) received") +
                 ", + " + std::to_string(state.received_trash.size()) + " " + _("trash") + " ");
        saveReceived(tool, "");
    }
}

void storedRecord(Tool& tool, std::string& receivestring) {
    ToolState& state = tool.state;
    if (state.waitforok != 0) {
        tool.debug("Scale sends data without OK");
        state.waitforok = 0;
    }
    if (receivestring.ends_with("OK")) {
        state.received_ok = true;
        tool.debug("received OK directly after data-string");
    }
    const char marker = receivestring[4];
    Row row;
    bool valid = marker >= '0' && marker <= '9';
    if (valid) {
        try {
            row = storedRecordRow(receivestring);
        } catch (const RecordError& failure) {
            // A record with unreadable numbers is trash like one without its digit.
            tool.debug(failure.what());
            valid = false;
        }
    }
    if (!valid) {
        tool.log(_("receive-string not valid"));
        tool.debug("receive-string not valid");
        state.received_trash.push_back(receivestring);
    } else {
        tool.debug("receivestring OK");
        state.received_dataset.push_back(std::move(row));
    }
    receivestring.clear();
}

}  // namespace

std::string modeswitchtext(Mode mode) {
    // The mode names are catalog texts of their own ("show", "read", "delete", "exit").
    return _("switch to ") + _(modeName(mode)) + _("-mode");
}

void readdata_pressed(Tool& tool, const WindowEvent& event) {
    ToolState& state = tool.state;
    disablebuttons(tool);
    tool.debug("Read pressed");
    const std::string folder = event.value(Element::folder);
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(pathFromUtf8(folder), error)) {
        tool.debug("Folder does not exist");
        tool.log(_("folder error"));
        afterRefusal(tool);
        return;
    }
    state.settings.set("folder", folder);
    // The operator may have freed the folder: rows an earlier read-out could not save go first.
    saveunsavedrows(tool);
    if (!state.isRun) {
        tool.log(_("read failed: no connection"));
        tool.debug("no connection");
    } else if (state.trials == 0) {
        startTransaction(tool, readcommand, readtimeout, Mode::read, "error read data");
    }
}

void deletedata_pressed(Tool& tool) {
    ToolState& state = tool.state;
    tool.debug("Delete pressed");
    disablebuttons(tool);
    // Erasing the scale's memory would lose the only other copy of these rows.
    if (!saveunsavedrows(tool)) {
        tool.log(_("Read-out data not saved yet: delete refused"));
        tool.debug("delete refused: read-out data not saved");
        afterRefusal(tool);
        return;
    }
    if (!state.isRun) {
        tool.log(_("delete failed: no connection"));
    } else if (state.trials == 0) {
        // A mis-click would erase every weighing not read out yet: the operator says so first.
        const std::string question =
            _("Channel:") + " " + state.settings.get("channel") + "\n" +
            _("Delete all records stored in the scale? Records not read out are lost.");
        const bool confirmed = tool.window.askYesNoDefaultNo(_("Delete all Data"), question);
        // The line went on while the question was open: it may have been lost meanwhile.
        if (!confirmed) {
            tool.debug("Delete cancelled");
            tool.log(_("delete cancelled"));
            if (state.isRun) {
                enablebuttons(tool);
            }
            return;
        }
        if (!state.isRun) {
            tool.debug("line lost while the delete question was open");
            tool.log(_("delete failed: no connection"));
            return;
        }
        startTransaction(tool, deletecommand, deletetimeout, Mode::del, "error delete data");
    }
}

void acknowledgementwait(Tool& tool, AckWait kind) {
    ToolState& state = tool.state;
    if (state.waitforok == 0) {
        return;
    }
    tool.debug("waiting: " + std::to_string(state.waitforok));
    state.waitforok += 1;
    if (state.waitforok <= waitmax) {
        return;
    }
    if (kind == AckWait::withResend) {
        tool.debug("resending command");
        sendcommand(wireOf(tool), state.lastcommand);
    }
    state.waitforok = 1;
    state.trials += 1;
    tool.debug("trials: " + std::to_string(state.trials));
    if (state.trials < maxtrials) {
        return;
    }
    state.trials = 0;
    state.waitforok = 0;
    if (kind == AckWait::reenablingButtons) {
        enablebuttons(tool);
    }
    tool.debug("wait timeout");
    tool.log(_("no ACK received"));
    state.newmode = Mode::show;
    state.activetimeout = comtimeout;
    if (kind == AckWait::withResend) {
        enablebuttons(tool);
    }
}

void readmodestep(Tool& tool, std::string& receivestring) {
    ToolState& state = tool.state;
    tool.window.setText(Element::weight, _("reading"));
    tool.window.refreshLive();
    acknowledgementwait(tool, AckWait::withoutResend);

    if (receivestring == "OK" || state.received_ok) {
        finishReadout(tool, receivestring, ReadoutEnd::finished);
    }
    if (receivestring.size() == 7) {
        tool.log(_("Scale-Error:") + " " + receivestring);
        // The records accepted before the error are kept in the rescue file.
        rescuereadout(tool);
        enablebuttons(tool);
        endTransaction(state);
        state.newmode = Mode::show;
        state.mode = Mode::show;
        receivestring.clear();
    }
    const bool record = receivestring.size() == 66 || receivestring.size() == 68;
    if (record) {
        storedRecord(tool, receivestring);
    }
    if (receivestring.size() > 66) {
        receivestring.clear();
    }
    if (state.mode != Mode::read) {
        return;
    }
    state.recordlessframes = record ? 0 : state.recordlessframes + 1;
    if (state.recordlessframes >= recordlessframelimit) {
        finishReadout(tool, receivestring, ReadoutEnd::cutShort);
    }
}

void deletemodestep(Tool& tool, std::string& receivestring) {
    ToolState& state = tool.state;
    acknowledgementwait(tool, AckWait::reenablingButtons);
    const bool confirmed = receivestring == "OK" ||
                           (receivestring.size() >= 29 && receivestring.substr(27, 2) == "OK");
    if (confirmed) {
        tool.debug("Scale says OK: Finished");
        state.trials = 0;
        state.waitforok = 0;
        state.mode = Mode::show;
        receivestring.clear();
        tool.log(_("delete OK"));
        enablebuttons(tool);
        state.activetimeout = comtimeout;
    }
    if (receivestring.size() > 27) {
        receivestring.clear();
        tool.debug("Scale sends live-data without confirmation.");
        tool.log(_("no delete-confirmation received"));
        state.trials = 0;
        state.mode = Mode::show;
        state.newmode = Mode::show;
        enablebuttons(tool);
        state.activetimeout = comtimeout;
    }
}

void rescuereadout(Tool& tool) {
    ToolState& state = tool.state;
    if (state.mode != Mode::read || state.received_dataset.empty()) {
        return;
    }
    saveReceived(tool, "-rescued");
    state.mode = Mode::show;
}

}  // namespace kav
