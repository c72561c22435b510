// Windows only: a system error code in the system's own words, for the tool's messages.
#pragma once

#include <string>

namespace kav {

// The system's own words for an error code (GetLastError's DWORD), in English where the system
// has them, without the final full stop; "error <code>" where it has none.
std::string windowsErrorText(unsigned long code);

}  // namespace kav
