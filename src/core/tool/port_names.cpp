#include "port_names.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#endif

namespace kav {

std::string portNameOf(std::string_view entry) {
    const auto cut = entry.find(" - ");
    return std::string(cut == std::string_view::npos ? entry : entry.substr(0, cut));
}

#ifndef _WIN32
namespace {

bool isTerminalDevice(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return false;
    }
    const std::string_view real(resolved);
    struct stat info {};
    if (stat(resolved, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    // The controlling terminal and other character devices (/dev/null...) are no scale line.
    const bool terminalName = real.starts_with("/dev/tty") || real.starts_with("/dev/pts/") ||
                              real.starts_with("/dev/cu.") || real.starts_with("/dev/rfcomm");
    return terminalName && real != "/dev/tty" && real != "/dev/ptmx";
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

}  // namespace kav
