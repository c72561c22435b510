// The command-line actions for scripts: a read-out, one live weight, the ports, a history backup.
#pragma once

#include <string>
#include <vector>

#include "loop/startup.h"

namespace kav {

// `kav-setup --read-out [--delete]`: the scale's stored records into the settings' folder as
// Read Data puts them; prints the file's path. With `deleteAfter`, erases them in the scale
// only once the file is on the disk. Log lines go to standard error.
int runReadOut(const std::vector<std::string>& arguments, bool deleteAfter);

// `kav-setup --weight`: one live frame, within 5 s of the port opening, printed as the
// /api/latest JSON.
int runWeight(const std::vector<std::string>& arguments);

// `kav-setup --list-ports`: every serial port as the port drop-down shows it, each followed by
// its stable names (Linux: the links of `stableFolder` that lead to it), then the stable names
// of devices the system's list lacks (a pseudo-terminal). Needs no settings.
int runListPorts(const std::string& stableFolder);

// `kav-setup --backup-history FILE`: the history of the working directory copied into the new
// FILE while the tool may write to it; prints FILE. Needs no settings.
int runBackupHistory(const std::string& file);

}  // namespace kav
