// A run without a screen: the state, the seams and the tool, started from the settings file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/console_window.h"
#include "app/port_wake.h"
#include "app/remote_wake.h"
#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/tool.h"
#include "link/serial_line.h"
#include "settings/settings_file.h"

namespace kav {

// A run without a screen, started from the working directory's settings as the window's run
// is: the state, the seams and the tool. Needs a QCoreApplication.
struct ConsoleRun {
    ConsoleRun(const std::vector<std::string>& arguments, std::FILE* logStream,
               ConsoleWindow::Answers answers);

    // One line on standard error when the settings file is missing or partly unusable;
    // false when there was none.
    bool reportSettings() const;
    // Whether the settings name a port at all (not the defaults' "<please choose>").
    bool portChosen() const;
    // The port of the settings as the stderr line names it, with why it did not open.
    std::string portProblem() const;
    // The log pane's start message, once, through the console.
    void showStartMessage();
    // The input elements as the settings fill them: every event carries them.
    void takeValuesFromSettings();

    std::string settingsPath;
    ToolState state;
    SystemClock clock;
    DebugTrace trace;
    SerialLine port;
    ConsoleWindow window;
    Tool tool;
    PortWake portWake;
    RemoteWake remoteWake;
    SettingsLoad settingsLoad;
    std::string startMessage;
};

}  // namespace kav
