// Admitting port names, and finding the stable links in /dev/serial/by-id.
#include "port_names.h"

#include <algorithm>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#endif

namespace kav {

std::string portNameOf(std::string_view entry) {
    const auto cut = entry.find(" - ");
    return std::string(cut == std::string_view::npos ? entry : entry.substr(0, cut));
}

#ifndef _WIN32
namespace {

// The device a path leads to, when it is a serial line or a pseudo-terminal.
std::optional<std::string> terminalDevice(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    const std::string real(resolved);
    struct stat info {};
    if (stat(resolved, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return std::nullopt;
    }
    // The controlling terminal and other character devices (/dev/null...) are no scale line.
    const bool terminalName = real.starts_with("/dev/tty") || real.starts_with("/dev/pts/") ||
                              real.starts_with("/dev/cu.") || real.starts_with("/dev/rfcomm");
    if (!terminalName || real == "/dev/tty" || real == "/dev/ptmx") {
        return std::nullopt;
    }
    return real;
}

bool isTerminalDevice(const std::string& path) {
    return terminalDevice(path).has_value();
}

}  // namespace
#endif

std::optional<std::string> admittedPortName(std::string_view name) {
    if (name.starts_with("COM")) {
        return std::string(name);
    }
#ifndef _WIN32
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string path = name.front() == '/' ? std::string(name) : "/dev/" + std::string(name);
    if (name.find("..") == std::string_view::npos && isTerminalDevice(path)) {
        return path;
    }
#endif
    return std::nullopt;
}

std::vector<StablePortName> stablePortNames(const std::string& folder) {
    std::vector<StablePortName> names;
#ifndef _WIN32
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string link = entry.path().string();
        if (const auto device = terminalDevice(link)) {
            names.push_back({link, device->substr(std::string_view("/dev/").size())});
        }
    }
    std::sort(names.begin(), names.end(),
              [](const StablePortName& a, const StablePortName& b) { return a.link < b.link; });
#else
    (void)folder;
#endif
    return names;
}

}  // namespace kav
