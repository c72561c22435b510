// The command line, and the start before the window exists: settings, catalog and the ports.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/window.h"

namespace kav {

struct ToolState;
struct SettingsLoad;
class SerialPort;

// True when the first argument after the program name is exactly "-debug".
bool debugRequested(const std::vector<std::string>& arguments);

// What the command line asks for: the window, only the help or version text, a run without a
// screen, one of the actions for scripts, or something it cannot do.
enum class CommandLineRequest {
    run,
    help,
    version,
    headless,
    readOut,
    readOutAndDelete,
    weight,
    listPorts,
    backupHistory,
    invalid
};

struct CommandLine {
    CommandLineRequest request = CommandLineRequest::run;
    std::string problem;  // why the request is invalid
    std::string file;     // the copy --backup-history makes
};

// The exit codes of the command-line actions (and of a wrong command line): scripts tell by
// them whether it worked.
enum ActionExit : int {
    actionDone = 0,
    // The scale did not answer, or the read-out or the delete did not finish.
    actionScaleFailed = 1,
    actionUsage = 2,
    // No settings file, or its port cannot be opened.
    actionNoPort = 3,
    // Records were read but no folder took the file: nothing was deleted.
    actionNotSaved = 4,
    // The read-out did not finish: the records that came are in the printed "-rescued" file,
    // nothing was deleted.
    actionRescued = 5,
};

// "--help"/"-h" or "--version" anywhere after the program name; the first one given wins.
// Otherwise one of "--headless", "--read-out" (with "--delete"), "--weight", "--list-ports",
// "--backup-history FILE", after "-debug" if
// that comes first; without them any other word is left to the window (Qt's own options), with
// them it is a mistake.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments);

// Whether the window has a display to open on, where Qt would draw it through X11 or Wayland:
// false only when the platform Qt takes (-platform, else QT_QPA_PLATFORM, else the system's)
// is X11 or the system's and no display is named (DISPLAY, WAYLAND_DISPLAY, Qt's -display).
// Qt aborts there. `environment` gives a variable's value, empty when it is not set.
bool displayNamed(const std::vector<std::string>& arguments,
                  const std::function<std::string(const char*)>& environment);

// What a window program without a display says on standard error before it exits with
// actionUsage.
inline constexpr std::string_view noDisplayText =
    "no display: use --headless to run without a window";

// The line a wrong command line leaves on standard error: its problem, then the usage.
std::string usageProblemText(const std::string& problem);

// The texts printed for --help and --version, each ending in a newline.
std::string helpText();
std::string versionText();

// Start-up before the window exists: settings, catalog and, unless `withPorts` is false, the
// port list. Returns the text the log pane shows first; `settingsLoad`, when given, learns how
// the settings file was.
std::string startup(ToolState& state, SerialPort& port, const std::string& settingsPath,
                    const std::string& workingDirectory,
                    const std::string& catalogDirectory = "locale",
                    SettingsLoad* settingsLoad = nullptr, bool withPorts = true);

// The system's serial ports into `portlist`, sorted by name. Looking through every device of
// the system takes a while: the window can be drawn first.
void listports(ToolState& state, SerialPort& port);

// The entries of the port drop-down: each port's name and, where there is one, " - " and its
// description.
std::vector<std::string> portentries(const ToolState& state);

// The log line for a port the settings name that is not in `portlist` (a USB adapter
// unplugged), or nothing.
std::string missingportline(const ToolState& state);

// What the window shows when it is built, in the installed language.
WindowSetup windowSetup(const ToolState& state, const std::string& initialMessage);

}  // namespace kav
