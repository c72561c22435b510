// Starting Xvfb on a display it picks itself, and xdotool run on it.
#include "virtual_display.h"

#include <filesystem>

namespace kav::testing {

VirtualDisplay::VirtualDisplay() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
        return;
    }
    // -displayfd picks a free display and writes its number on the descriptor when ready.
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen",
                                 "0", "800x700x24"},
        std::filesystem::temp_directory_path().string());
    if (eventually([this] { return server_->output().find('\n') != std::string::npos; })) {
        name_ = ":" + server_->output().substr(0, server_->output().find('\n'));
    }
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process run(command, std::filesystem::temp_directory_path().string(), {"DISPLAY=" + name_});
    if (!eventually([&] { return !run.running(); })) {
        return {};
    }
    return run.output();
}

}  // namespace kav::testing
