// The line's state: what the session on the scale's line writes, and the named operations and
// questions through which the loop starts, ends and reads it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "constants.h"
#include "decimal.h"
#include "mode.h"

namespace kav {

// A stored scale record turned into the cells of one CSV row.
using Row = std::vector<std::string>;

// The session's own state for the run. The session floor writes its fields; the loop writes it
// only through the operations below, so a field has one owner. The feed thread reads `mode`.
struct LineSession {
    bool isRun = false;
    bool quickstart = false;
    std::atomic<Mode> mode{Mode::show};
    Mode newmode = Mode::show;

    int timeoutcount = 0;
    int activetimeout = comtimeout;
    int errorcount = 0;
    int waitforok = 0;
    int trials = 0;
    std::string lastcommand;
    // The frame text the receive engine has collected: a call may hand the main loop its turn
    // in the middle of a frame, and the next call goes on with it.
    std::string receivestring;

    // The read-out's rows and trash collect here until they go to the records by move.
    bool received_ok = false;
    std::vector<Row> received_dataset;
    std::vector<std::string> received_trash;
    // Frame ends in read mode since the last record (or the read-out's start), and whether the
    // last read-out ended for want of records while the scale sent live frames instead.
    int recordlessframes = 0;
    bool readoutcutshort = false;
    // The operator stopped the read-out: its rows so far are saved, the records the scale still
    // sends are let pass until it ends.
    bool readoutstopped = false;
    // The datalogger's last write failed: a failure that repeats is logged once.
    bool logfilefailing = false;

    std::string weight = "0";
    std::string taraweight = "0";
    std::string scalenumber = "00";
    int pulse = 0;
    bool scalemoved = false;
    double lastlog = 0;

    // The open sum of the journal: its exact total and the weight texts added to it.
    Decimal total;
    std::vector<std::string> add;

    // The port opened (Connect, a reconnect): the line starts in show mode with no command
    // awaiting its answer.
    void reset();
    // The port is open and the line runs.
    void opened() { isRun = true; }
    // The port could not be opened, or was closed by the operator: the line stops; a failed
    // open also starts its silence count afresh.
    void closed() { isRun = false; }
    void openFailed();
    // A Connect or Disconnect press (or the start-up connect it stands for) is being handled.
    void connectPressed();
    // The connect of the start-up: asked for, or no longer.
    void askQuickstart(bool asked) { quickstart = asked; }
    // The tool leaves: the receive engine's next call closes the port and the window, and the
    // feed thread stops.
    void leave();
    // The receive engine's frame text starts afresh (the port was closed under it).
    void dropFrame() { receivestring.clear(); }

    // Whether a command (read-out, delete) waits for the scale's answer or its resends.
    bool waitingForAnswer() const { return trials != 0; }
    // Whether a read-out runs and has records that only the memory holds.
    bool readoutPending() const { return mode == Mode::read && !received_dataset.empty(); }
};

}  // namespace kav
