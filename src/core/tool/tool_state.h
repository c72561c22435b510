#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "constants.h"
#include "decimal.h"
#include "disk_work.h"
#include "mode.h"
#include "screen_state.h"
#include "serial_port.h"
#include "settings_record.h"
#include "tool_events.h"
#include "weight_records.h"

namespace kav {

// A stored scale record turned into the cells of one CSV row.
using Row = std::vector<std::string>;

// Rows of a read-out that no file could take yet, with the name they are to be saved under.
struct UnsavedRows {
    std::string stamp;
    std::string suffix;  // "" for a read-out, "-rescued" for one that ended early
    std::vector<Row> rows;
    // The read-out's lines that were no record, as received (its trash).
    std::vector<std::string> rejected;
};

// The tool's whole working state: one instance for the run, owned by the main thread.
// The feed thread reads only `mode` and `weightdata`; `events` hand news over to it.
struct ToolState {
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

    bool received_ok = false;
    std::vector<Row> received_dataset;
    std::vector<std::string> received_trash;
    // Frame ends in read mode since the last record (or the read-out's start), and whether the
    // last read-out ended for want of records while the scale sent live frames instead.
    int recordlessframes = 0;
    bool readoutcutshort = false;
    // Never dropped: saved at the next chance, and the scale's memory is not erased meanwhile.
    // The first is being written while `readoutsaving`; each leaves once it is on the disk.
    std::vector<UnsavedRows> unsavedrows;
    bool readoutsaving = false;
    // Where read-out rows go when the chosen folder cannot take them.
    std::string workingdirectory = ".";
    // The window icon: in the working directory or the installed data folder.
    std::string iconpath = std::string(iconfile);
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

    std::string messages;
    WeightRecordList weightdata;

    SettingsRecord settings;
    ExtendedSettings extendedsettings;
    // The settings file is there but could not be read as a whole: what would listen on the
    // network stays on loopback or off (it may have said "127.0.0.1" or "no MQTT").
    bool settingsUnreadable = false;

    // The programs around the tool: the feed, a broker. Told on the main thread, never waited on.
    ToolEventListeners events;

    // The status line's news and the automatic reconnect; listens on `events` once started.
    ScreenState screen;

    bool debugmode = false;
    std::vector<PortInfo> portlist;

    // Where the files are written and made durable; what a write reports comes back from it.
    // Declared last, so it goes first: its thread ends before anything its jobs touch.
    DiskWork disk;
};

}  // namespace kav
