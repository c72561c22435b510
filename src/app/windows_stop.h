// Windows' ways of asking a program to end, taken as the stop SIGTERM asks for on Linux.
#pragma once

#include <string>

namespace kav {

// Whose run asks for Windows' requests to end it.
enum class WindowsRun {
    // The console twin: besides the session's end, its console closed, Ctrl+Break and what
    // `taskkill` without /F sends (WM_CLOSE to the program's windows) ask for the stop. Ctrl+C
    // stays with SIGINT.
    console,
    // The window program: the session's end (logoff, shutdown). taskkill's WM_CLOSE reaches the
    // window itself, which ends as Exit does, asking about rows not saved.
    window,
};

// Asks for the stop (core/tool/stop_request.h) when Windows asks the run to end, and holds the
// end of the session back until the run has left as Exit does: a hidden window of its own
// thread takes the messages, and a console's handler the console's events. Returns why the
// hidden window could not be made (Wine without a display driver makes none), empty when it
// was: then only the console's events and taskkill /F reach the run.
std::string stopOnWindowsEnd(WindowsRun run);

}  // namespace kav
