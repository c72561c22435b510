// The tool's own lock of a port where the system keeps none (Windows): its file's name and text.
#pragma once

#include <string>
#include <string_view>

#include "core/tool/serial_port.h"

namespace kav {

// Windows lets one program at a time open a COM port, but says nothing of who holds it, and
// Wine lets a second open through. The tool keeps a lock file per port, as Qt Serial Port keeps
// "LCK..ttyUSB0" on Linux, naming program and process, in a folder every user's tool reads.

// The lock file's name for a port: "LCK..COM5" for "COM5", "com5" and "\\.\COM5" alike, as
// on Linux. Not "COM5.lock": Windows takes a device's name with any ending for the device.
// Characters other than letters and digits become '_': the name is a file of the locks folder.
std::string portLockFileName(std::string_view port);

// The lock's text, as Qt's lock files have it: the process id, the program, the host, a line
// each.
std::string portLockText(long long pid, std::string_view program, std::string_view host);

// The holder a lock's text names; pid 0 where the text names none (a lock being written).
PortHolder portHolderOf(std::string_view text);

}  // namespace kav
