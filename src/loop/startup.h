#pragma once

#include <string>
#include <vector>

#include "core/tool/window.h"

namespace kav {

struct ToolState;
class SerialPort;

// True when the first argument after the program name is exactly "-debug".
bool debugRequested(const std::vector<std::string>& arguments);

// What the command line asks for before any window: a run, or only the help or version text.
enum class CommandLineRequest { run, help, version };

// "--help"/"-h" or "--version" anywhere after the program name; the first one given wins.
CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments);

// The texts printed for --help and --version, each ending in a newline.
std::string helpText();
std::string versionText();

// Start-up before the window exists: settings, catalog and, unless `withPorts` is false, the
// port list. Returns the text the log pane shows first.
std::string startup(ToolState& state, SerialPort& port, const std::string& settingsPath,
                    const std::string& workingDirectory,
                    const std::string& catalogDirectory = "locale", bool withPorts = true);

// The system's serial ports into `portlist`, sorted by name. Looking through every device of
// the system takes a while: the window can be drawn first.
void listports(ToolState& state, SerialPort& port);

// The entries of the port drop-down: each port's name and description.
std::vector<std::string> portentries(const ToolState& state);

// The log line for a port the settings name that is not in `portlist` (a USB adapter
// unplugged), or nothing.
std::string missingportline(const ToolState& state);

// What the window shows when it is built, in the installed language.
WindowSetup windowSetup(const ToolState& state, const std::string& initialMessage);

}  // namespace kav
