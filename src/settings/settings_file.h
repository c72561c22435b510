// The settings file kav-com.xml: read at start into the state, written back on a save.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/tool/disk_work.h"
#include "core/tool/operator_log.h"
#include "core/tool/settings_record.h"
#include "core/tool/tool_state.h"
#include "settings/default_settings.h"

class QIODevice;

namespace kav {

// The elements of the settings' "extended" section that the tool itself writes: a save
// rewrites one of them when it changed and writes every other element back exactly as it was
// read. An element the tool starts to write goes on this list.
inline constexpr std::string_view toolOwnedElements[] = {"feed", "reconnect", "mqtt", "spreadsheet",
                                                         "history"};

struct ParsedSettings {
    SettingsRecord settings;
    ExtendedSettings extended;
    // What was missing or broken and fell back to its default; empty for a sound file.
    std::vector<std::string> problems;
    // False when the document could not be read as a whole (not well-formed, too large, an
    // entity it cannot resolve, the "extended" section unusable): whatever it said about the
    // network is unknown.
    bool whole = true;
};

// Reads a settings document; whatever is missing or broken takes its value from `defaults`.
ParsedSettings parseSettings(QIODevice& device, const SettingsRecord& defaults);
void writeSettings(QIODevice& device, const SettingsRecord& settings,
                   const ExtendedSettings& extended);

struct SettingsLoad {
    bool found = false;
    // True once the file was read as a whole; a file that is there and not whole leaves
    // nothing listening beyond loopback until a readable one is there at a start.
    bool whole = false;
    std::vector<std::string> problems;
    // The port the settings name can be opened: a start connects to it by itself.
    bool portAdmitted = false;
};

// Start-up load into the state's settings.
SettingsLoad loadsettings(ToolState& state, const std::string& path,
                          const std::string& workingDirectory);

// Where the settings are kept while the tool runs, the disk thread that saves them and the log
// that hears how a save went.
struct SettingsPlace {
    SettingsRecord& settings;
    ExtendedSettings& extended;
    DiskWork& disk;
    OperatorLog log;
};

// Writes the settings over the file on the disk thread and logs the outcome once it is on the
// disk; false when it failed (known at once only without a disk thread), true otherwise.
bool savesettings(const SettingsPlace& place, const std::string& path);

}  // namespace kav
