// A transaction from its command to its end: records saved or trashed, the delete confirmed, and
// the rescue of a read-out cut short.
#include "transactions.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/tool/buttons.h"
#include "core/tool/paths.h"
#include "link/protocol.h"
#include "records/readout_file.h"
#include "records/stored_record.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// After a refused press the buttons come back at once when nothing else will bring them
// back: the port is open and no transaction runs.
void afterRefusal(const SessionRoom& room) {
    if (room.line.isRun && room.line.trials == 0) {
        enablebuttons(room.window);
    }
}

// A scale with an empty memory may acknowledge the read-out and go on with live frames, which
// would hold the read mode (and every button) for good: after this many frame ends without a
// record the read-out ends as an empty one does. Three acknowledgement waits' worth of frames,
// so a slow scale between two records is never cut off.
constexpr int recordlessframelimit = 3 * waitmax;

void startTransaction(const SessionRoom& room, std::string_view command, int timeout, Mode pending,
                      const char* failureText) {
    LineSession& line = room.line;
    line.activetimeout = timeout;
    line.waitforok = 1;
    line.recordlessframes = 0;
    line.readoutcutshort = false;
    line.readoutstopped = false;
    try {
        line.lastcommand = std::string(command);
        sendcommand(room.wire, command);
    } catch (const std::exception& failure) {
        room.log.debug(failure.what());
        // The read-out names its failure in the trace too; the delete only in the log.
        if (pending == Mode::read) {
            room.log.debug(failureText);
        }
        room.log.log(_(failureText) + ": " + failure.what());
    }
    // The wait has started either way; it resends what failed to go out.
    line.trials = 1;
    line.newmode = pending;
}

// The Stop button is there while a read-out runs and the operator has not stopped it.
void showStop(const SessionRoom& room, bool shown) {
    room.window.setEnabled(Element::stop, shown);
}

void endTransaction(LineSession& line) {
    line.trials = 0;
    line.waitforok = 0;
    line.activetimeout = comtimeout;
}

std::string timeStamp(const SessionRoom& room) {
    return formatTime(room.wire.clock.localTime(room.wire.clock.now()), "%Y-%m-%d-%H-%M-%S");
}

// The read-out's rows into their file ("-rescued" for one that did not finish); the lists are
// emptied either way, rows no place took wait in memory.
void saveReceived(const SessionRoom& room, std::string_view suffix) {
    LineSession& line = room.line;
    savereadoutrows(room.readouts,
                    {timeStamp(room), std::string(suffix), std::move(line.received_dataset),
                     std::move(line.received_trash)});
    line.received_dataset.clear();
    line.received_trash.clear();
}

// How a read-out ends at a frame's end: the scale's "OK", or live frames where its records
// should be (a scale with an empty memory may answer so), which end it as the line's loss does.
enum class ReadoutEnd { finished, cutShort };

void finishReadout(const SessionRoom& room, std::string& receivestring, ReadoutEnd end) {
    LineSession& line = room.line;
    line.received_ok = false;
    line.readoutcutshort = end == ReadoutEnd::cutShort;
    const bool stopped = std::exchange(line.readoutstopped, false);
    showStop(room, false);
    room.log.debug(end == ReadoutEnd::finished
                       ? "Scale says OK: Finished"
                       : "no record for " + std::to_string(line.recordlessframes) +
                             " frames in read mode: read-out ended");
    enablebuttons(room.window);
    endTransaction(line);
    line.newmode = Mode::show;
    line.mode = Mode::show;
    room.log.log(modeswitchtext(Mode::show));
    receivestring.clear();
    if (stopped) {
        // Its rows were saved at the stop; what came after is still in the scale.
        room.log.debug("stopped read-out ended");
    } else if (line.received_dataset.empty()) {
        room.log.log(_("no data received"));
        room.log.debug("no data received");
        if (const std::size_t invalid = line.received_trash.size(); invalid > 0) {
            room.log.log(
                std::to_string(invalid) + " " +
                _n("invalid line received, not kept", "invalid lines received, not kept", invalid));
        }
    } else if (end == ReadoutEnd::cutShort) {
        saveReceived(room, "-rescued");
    } else {
        room.log.log(std::to_string(line.received_dataset.size()) + " " + _("dataset(s) received") +
                     ", + " + std::to_string(line.received_trash.size()) + " " + _("trash") + " ");
        saveReceived(room, "");
    }
}

void storedRecord(const SessionRoom& room, std::string& receivestring) {
    LineSession& line = room.line;
    if (line.waitforok != 0) {
        room.log.debug("Scale sends data without OK");
        line.waitforok = 0;
    }
    if (receivestring.ends_with("OK")) {
        line.received_ok = true;
        room.log.debug("received OK directly after data-string");
    }
    if (line.readoutstopped) {
        room.log.debug("record after the stop let pass");
        receivestring.clear();
        return;
    }
    const char marker = receivestring[4];
    Row row;
    bool valid = marker >= '0' && marker <= '9';
    if (valid) {
        try {
            row = storedRecordRow(receivestring);
        } catch (const RecordError& failure) {
            // A record with unreadable numbers is trash like one without its digit.
            room.log.debug(failure.what());
            valid = false;
        }
    }
    // Counted, and named once with the file that keeps them when the read-out is saved: one
    // line each would push everything else out of the log pane.
    if (!valid) {
        room.log.debug("receive-string not valid");
        line.received_trash.push_back(receivestring);
    } else {
        room.log.debug("receivestring OK");
        line.received_dataset.push_back(std::move(row));
    }
    receivestring.clear();
}

}  // namespace

std::string modeswitchtext(Mode mode) {
    // The mode names are catalog texts of their own ("show", "read", "delete", "exit").
    return _("switch to ") + _(modeName(mode)) + _("-mode");
}

void readdata_pressed(const SessionRoom& room, const WindowEvent& event) {
    LineSession& line = room.line;
    disablebuttons(room.window);
    room.log.debug("Read pressed");
    const std::string folder = event.value(Element::folder);
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(pathFromUtf8(folder), error)) {
        room.log.debug("Folder does not exist");
        room.log.log(_("folder error"));
        afterRefusal(room);
        return;
    }
    rememberFolder(room.settings, folder);
    // The operator may have freed the folder: rows an earlier read-out could not save go first.
    saveunsavedrows(room.readouts);
    if (!line.isRun) {
        room.log.log(_("read failed: no connection"));
        room.log.debug("no connection");
    } else if (line.trials == 0) {
        startTransaction(room, readcommand, readtimeout, Mode::read, "error read data");
    }
}

void deletedata_pressed(const SessionRoom& room) {
    LineSession& line = room.line;
    room.log.debug("Delete pressed");
    disablebuttons(room.window);
    // Erasing the scale's memory would lose the only other copy of these rows.
    if (!saveunsavedrows(room.readouts)) {
        room.log.log(_("Read-out data not saved yet: delete refused"));
        room.log.debug("delete refused: read-out data not saved");
        afterRefusal(room);
        return;
    }
    if (!line.isRun) {
        room.log.log(_("delete failed: no connection"));
    } else if (line.trials == 0) {
        // A mis-click would erase every weighing not read out yet: the operator says so first.
        const std::string question =
            _("Channel:") + " " + room.settings.get("channel") + "\n" +
            _("Delete all records stored in the scale? Records not read out are lost.");
        const bool confirmed = room.window.askYesNoDefaultNo(_("Delete all Data"), question);
        // The line went on while the question was open: it may have been lost meanwhile.
        if (!confirmed) {
            room.log.debug("Delete cancelled");
            room.log.log(_("delete cancelled"));
            if (line.isRun) {
                enablebuttons(room.window);
            }
            return;
        }
        if (!line.isRun) {
            room.log.debug("line lost while the delete question was open");
            room.log.log(_("delete failed: no connection"));
            return;
        }
        startTransaction(room, deletecommand, deletetimeout, Mode::del, "error delete data");
    }
}

void acknowledgementwait(const SessionRoom& room, AckWait kind) {
    LineSession& line = room.line;
    if (line.waitforok == 0) {
        return;
    }
    room.log.debug("waiting: " + std::to_string(line.waitforok));
    line.waitforok += 1;
    if (line.waitforok <= waitmax) {
        return;
    }
    if (kind == AckWait::withResend) {
        room.log.debug("resending command");
        sendcommand(room.wire, line.lastcommand);
    }
    line.waitforok = 1;
    line.trials += 1;
    room.log.debug("trials: " + std::to_string(line.trials));
    if (line.trials < maxtrials) {
        return;
    }
    line.trials = 0;
    line.waitforok = 0;
    if (kind == AckWait::reenablingButtons) {
        enablebuttons(room.window);
    }
    room.log.debug("wait timeout");
    room.log.log(_("no ACK received"));
    line.newmode = Mode::show;
    line.activetimeout = comtimeout;
    if (kind == AckWait::withResend) {
        enablebuttons(room.window);
    }
}

void readmodestep(const SessionRoom& room, std::string& receivestring) {
    LineSession& line = room.line;
    room.window.setText(Element::weight, _("reading"));
    room.window.refreshLive();
    acknowledgementwait(room, AckWait::withoutResend);

    if (receivestring == "OK" || line.received_ok) {
        finishReadout(room, receivestring, ReadoutEnd::finished);
    }
    if (receivestring.size() == 7) {
        room.log.log(_("Scale-Error:") + " " + receivestring);
        // The records accepted before the error are kept in the rescue file.
        rescuereadout(room);
        line.readoutstopped = false;
        enablebuttons(room.window);
        endTransaction(line);
        line.newmode = Mode::show;
        line.mode = Mode::show;
        receivestring.clear();
    }
    const bool record = receivestring.size() == 66 || receivestring.size() == 68;
    if (record) {
        storedRecord(room, receivestring);
    }
    if (receivestring.size() > 66) {
        receivestring.clear();
    }
    if (line.mode != Mode::read) {
        return;
    }
    line.recordlessframes = record ? 0 : line.recordlessframes + 1;
    if (line.recordlessframes >= recordlessframelimit) {
        finishReadout(room, receivestring, ReadoutEnd::cutShort);
    }
}

void deletemodestep(const SessionRoom& room, std::string& receivestring) {
    LineSession& line = room.line;
    acknowledgementwait(room, AckWait::reenablingButtons);
    const bool confirmed = receivestring == "OK" ||
                           (receivestring.size() >= 29 && receivestring.substr(27, 2) == "OK");
    if (confirmed) {
        room.log.debug("Scale says OK: Finished");
        line.trials = 0;
        line.waitforok = 0;
        line.mode = Mode::show;
        receivestring.clear();
        room.log.log(_("delete OK"));
        enablebuttons(room.window);
        line.activetimeout = comtimeout;
    }
    if (receivestring.size() > 27) {
        receivestring.clear();
        room.log.debug("Scale sends live-data without confirmation.");
        room.log.log(_("no delete-confirmation received"));
        line.trials = 0;
        line.mode = Mode::show;
        line.newmode = Mode::show;
        enablebuttons(room.window);
        line.activetimeout = comtimeout;
    }
}

void stopreadout_pressed(const SessionRoom& room) {
    LineSession& line = room.line;
    room.log.debug("Stop pressed");
    if (line.mode != Mode::read || line.readoutstopped) {
        return;
    }
    showStop(room, false);
    line.readoutstopped = true;
    room.log.log(_("read-out stopped: the records not read stay in the scale"));
    if (line.received_dataset.empty()) {
        room.log.log(_("no data received"));
        room.log.debug("no data received");
    } else {
        saveReceived(room, "-rescued");
    }
}

void rescuereadout(const SessionRoom& room) {
    LineSession& line = room.line;
    if (line.mode == Mode::read) {
        showStop(room, false);
    }
    if (line.mode != Mode::read || line.received_dataset.empty()) {
        return;
    }
    saveReceived(room, "-rescued");
    line.mode = Mode::show;
}

}  // namespace kav
