// A run without a screen set up from the working directory, and its lines on standard error.
#include "app/console_run.h"

#include <QCoreApplication>
#include <filesystem>

#include "core/tool/paths.h"
#include "core/tool/port_names.h"
#include "loop/startup.h"
#include "settings/catalog.h"
#include "settings/data_folder.h"

namespace kav {

ConsoleRun::ConsoleRun(const std::vector<std::string>& arguments, std::FILE* logStream,
                       ConsoleWindow::Answers answers)
    : settingsPath(settingsfile),
      trace(clock, debugRequested(arguments), std::string(debugfile)),
      window(clock, logStream, answers),
      tool{state, window, port, clock, trace},
      portWake(port, [this] { window.wake(); }),
      remoteWake(state.remote, [this] { window.wake(); }) {
    state.debugmode = trace.enabled();
    state.disk.start();
    const std::string workingDirectory = utf8FromPath(std::filesystem::current_path());
    const std::string catalogDirectory = findCatalogDirectory(
        workingDirectory, QCoreApplication::applicationDirPath().toStdString());
    startMessage =
        startup(state, port, settingsPath, workingDirectory, catalogDirectory, &settingsLoad);
    window.setInputPending([this] { return port.bytesWaiting(); });
}

bool ConsoleRun::reportSettings() const {
    if (!settingsLoad.found) {
        std::fprintf(stderr,
                     "kav-setup: no %s in %s: using the default settings, which name no port\n",
                     settingsPath.c_str(), state.workingdirectory.c_str());
        return true;
    }
    if (settingsLoad.problems.empty()) {
        return false;
    }
    std::string problems;
    for (const std::string& problem : settingsLoad.problems) {
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    std::fprintf(stderr, "kav-setup: %s: %s: using the defaults for these\n", settingsPath.c_str(),
                 problems.c_str());
    return true;
}

bool ConsoleRun::portChosen() const {
    const std::string entry = state.settings.get("comport");
    return !entry.empty() && entry != _("<please choose>");
}

std::string ConsoleRun::portProblem() const {
    const std::string name = portNameOf(state.settings.get("comport"));
    if (!portChosen()) {
        return "no port chosen in " + settingsPath;
    }
    if (!admittedPortName(name)) {
        return "port " + name + ": no such serial device";
    }
    if (!state.screen.portproblem.empty()) {
        return state.screen.portproblem;
    }
    return "could not open port " + name;
}

void ConsoleRun::showStartMessage() {
    if (!startMessage.empty()) {
        window.setText(Element::message, startMessage);
    }
}

void ConsoleRun::takeValuesFromSettings() {
    window.setValues({{Element::comport, state.settings.get("comport")},
                      {Element::channel, state.settings.get("channel")},
                      {Element::folder, state.settings.get("folder")}});
}

}  // namespace kav
