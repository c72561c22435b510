// Starting kav-scale-sim on a pseudo-terminal, its commands, and settings that connect to it.
#include "simulated_scale.h"

#include <filesystem>
#include <stdexcept>

namespace kav::testing {

SimulatedScale::SimulatedScale(const std::string& folder, const std::vector<std::string>& options)
    : link_(folder + "/scale") {
    std::vector<std::string> arguments = {KAV_SCALE_SIM_BINARY, "--link", link_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    process_ = std::make_unique<Process>(arguments, folder);
    if (!eventually([this] { return std::filesystem::is_symlink(link_); })) {
        throw std::runtime_error("the simulated scale did not start: " + process_->errors());
    }
}

void SimulatedScale::say(const std::string& command) {
    const std::size_t before = process_->errors().size();
    process_->writeLine(command);
    const std::string echo = "sim: " + command;
    if (!eventually([&] { return process_->errors().find(echo, before) != std::string::npos; },
                    std::chrono::milliseconds(5000))) {
        throw std::runtime_error("the simulated scale did not take \"" + command + "\"");
    }
}

std::string settingsFor(const std::string& comport, const std::string& folder,
                        const std::string& baudrate, int loginterval, const std::string& extended) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n  <basic>\n"
           "    <language>en</language>\n    <unit>kg</unit>\n"
           "    <comport>" +
           comport +
           "</comport>\n    <channel>01</channel>\n"
           "    <baudrate>" +
           baudrate + "</baudrate>\n    <folder>" + folder +
           "</folder>\n"
           "    <loginterval>" +
           std::to_string(loginterval) +
           "</loginterval>\n"
           "    <logonlyaftermotion>False</logonlyaftermotion>\n  </basic>\n" +
           (extended.empty() ? "  <extended/>\n" : "  <extended>" + extended + "</extended>\n") +
           "</settings>\n";
}

}  // namespace kav::testing
