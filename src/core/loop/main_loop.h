#pragma once

#include <functional>
#include <string>

namespace kav {

struct Tool;

// What the loop needs to know about this installation.
struct LoopConfig {
    std::string settingsPath = "kav-com.xml";
    std::string contact;
};

// One pass of the main loop: wait for an event, then steps 2 to 19. False once the tool ends.
bool mainLoopPass(Tool& tool, const LoopConfig& config);

// The tool's driver: starts the service, then runs passes until the operator leaves.
void runMainLoop(Tool& tool, const LoopConfig& config, const std::function<void()>& startService);

}  // namespace kav
