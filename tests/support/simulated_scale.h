// kav-scale-sim as a test's scale, and the settings file of a tool that connects to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace kav::testing {

// kav-scale-sim on a pseudo-terminal, with a link in the given folder.
class SimulatedScale {
  public:
    SimulatedScale(const std::string& folder, const std::vector<std::string>& options = {});

    const std::string& link() const { return link_; }
    // Sends a command line and waits until the scale has taken it.
    void say(const std::string& command);
    const std::string& events() { return process_->errors(); }
    Process& process() { return *process_; }

  private:
    std::string link_;
    std::unique_ptr<Process> process_;
};

// The settings file of a tool that connects to `comport` at once and logs into `folder`.
// `extended` is the extended section's content, empty for an empty section.
std::string settingsFor(const std::string& comport, const std::string& folder,
                        const std::string& baudrate = "9600", int loginterval = 0,
                        const std::string& extended = {});

}  // namespace kav::testing
