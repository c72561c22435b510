#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kav {

// The port name of a port-list entry: its text up to the first " - " (all of it if none).
std::string portNameOf(std::string_view entry);

// The name to hand to the port, or nothing when the tool must not open it. Names that begin
// with "COM" are opened as they are; elsewhere an existing serial or pseudo-terminal device,
// given as a path ("/dev/ttyUSB0", a link to one) or as listed ("ttyUSB0"), is opened by path.
std::optional<std::string> admittedPortName(std::string_view name);

}  // namespace kav
