// Which port names the tool opens, and the stable by-id names of USB serial adapters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kav {

// The port name of a port-list entry: its text up to the first " - " (all of it if none).
std::string portNameOf(std::string_view entry);

// The name to hand to the port, or nothing when the tool must not open it. Names that begin
// with "COM" are opened as they are; elsewhere an existing serial or pseudo-terminal device,
// given as a path ("/dev/ttyUSB0", a link to one) or as listed ("ttyUSB0"), is opened by path.
std::optional<std::string> admittedPortName(std::string_view name);

// Where Linux keeps a link for each USB serial adapter, named after its maker, model and serial
// number: the name stays when the adapter comes back as another ttyUSB after a reboot or a replug.
inline constexpr std::string_view stablePortFolder = "/dev/serial/by-id";

// A stable name and the device it leads to now, as the port list names it ("ttyUSB0", "pts/3").
struct StablePortName {
    std::string link;
    std::string device;
};

// The links of `folder` that lead to a serial or pseudo-terminal device, sorted by link; none
// where the folder is missing (no USB adapter plugged in) and on Windows.
std::vector<StablePortName> stablePortNames(const std::string& folder);

}  // namespace kav
