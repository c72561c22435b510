// The tool's port lock files: one name per port however it is spelled, and the holder's lines.
#include "link/port_lock.h"

#include <cctype>
#include <charconv>

namespace kav {

std::string portLockFileName(std::string_view port) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    if (port.starts_with(devicePrefix)) {
        port.remove_prefix(devicePrefix.size());
    }
    // Windows' device names know no case: COM5 and com5 are one port and one lock. The name
    // comes from the settings file: anything but letters and digits ("COM5\..\x") becomes
    // '_', so the lock stays a file of the locks folder.
    std::string name;
    for (const char c : port) {
        const auto byte = static_cast<unsigned char>(c);
        name += std::isalnum(byte) != 0 ? static_cast<char>(std::toupper(byte)) : '_';
    }
    return "LCK.." + name;
}

std::string portLockText(long long pid, std::string_view program, std::string_view host) {
    return std::to_string(pid) + "\n" + std::string(program) + "\n" + std::string(host) + "\n";
}

PortHolder portHolderOf(std::string_view text) {
    PortHolder holder;
    const auto firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) {
        return holder;
    }
    std::string_view pidText = text.substr(0, firstEnd);
    if (!pidText.empty() && pidText.back() == '\r') {
        pidText.remove_suffix(1);
    }
    long long pid = 0;
    const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (error != std::errc{} || end != pidText.data() + pidText.size() || pid <= 0) {
        return holder;
    }
    std::string_view rest = text.substr(firstEnd + 1);
    std::string_view program = rest.substr(0, rest.find('\n'));
    if (!program.empty() && program.back() == '\r') {
        program.remove_suffix(1);
    }
    holder.pid = pid;
    holder.program = std::string(program);
    return holder;
}

}  // namespace kav
