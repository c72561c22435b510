// The tool's whole working state for one run, owned by the main thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "constants.h"
#include "decimal.h"
#include "disk_work.h"
#include "extended_values.h"
#include "line_session.h"
#include "remote_commands.h"
#include "screen_state.h"
#include "serial_port.h"
#include "settings_record.h"
#include "tool_events.h"
#include "weight_records.h"

namespace kav {

// Rows of a read-out that no file could take yet, with the name they are to be saved under.
struct UnsavedRows {
    std::string stamp;
    std::string suffix;  // "" for a read-out, "-rescued" for one that ended early
    std::vector<Row> rows;
    // The read-out's lines that were no record, as received (its trash).
    std::vector<std::string> rejected;
};

// The tool's whole working state: one instance for the run, owned by the main thread.
// The feed thread reads only `line.mode` and `weightdata`; `events` hand news over to it.
struct ToolState {
    // The line's state, written by the session floor; the loop uses its operations.
    LineSession line;

    // Never dropped: saved at the next chance, and the scale's memory is not erased meanwhile.
    // The first is being written while `readoutsaving`; each leaves once it is on the disk.
    std::vector<UnsavedRows> unsavedrows;
    bool readoutsaving = false;
    // Where read-out rows go when the chosen folder cannot take them.
    std::string workingdirectory = ".";
    // The window icon: in the working directory or the installed data folder.
    std::string iconpath = std::string(iconfile);

    std::string messages;
    WeightRecordList weightdata;

    SettingsRecord settings;
    // The extended section as read, kept only to write the file back as it was; what the tool
    // acts on is `extendedValues`, read from it once at load and kept in step by the toggles.
    ExtendedSettings extendedsettings;
    ExtendedValues extendedValues;
    // The settings file is there but could not be read as a whole: what would listen on the
    // network stays on loopback or off (it may have said "127.0.0.1" or "no MQTT").
    bool settingsUnreadable = false;

    // The programs around the tool: the feed, a broker. Told on the main thread, never waited on.
    ToolEventListeners events;

    // The status line's news and the automatic reconnect; listens on `events` once started.
    ScreenState screen;

    // The scale's commands from the network (OPC UA): submitted on the server's thread,
    // carried out by the loop as the buttons are.
    RemoteCommands remote;

    bool debugmode = false;
    std::vector<PortInfo> portlist;

    // Where the files are written and made durable; what a write reports comes back from it.
    // Declared last, so it goes first: its thread ends before anything its jobs touch.
    DiskWork disk;
};

}  // namespace kav
