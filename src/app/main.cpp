// kav-setup's start: the answers given without a window, a run without one, or the window's
// run with its services, started again as a new process where the language was switched.
#include <QApplication>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/console_signals.h"
#include "app/headless.h"
#include "app/port_wake.h"
#include "app/remote_wake.h"
#include "app/tool_services.h"
#ifdef _WIN32
#include "app/windows_service.h"
#include "app/windows_stop.h"
#endif
#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/paths.h"
#include "core/tool/port_names.h"
#include "core/tool/stop_request.h"
#include "core/tool/tool.h"
#include "link/serial_line.h"
#include "loop/main_loop.h"
#include "loop/relaunch.h"
#include "loop/startup.h"
#include "settings/catalog.h"
#include "settings/data_folder.h"
#include "ui/qt_translations.h"
#include "ui/qt_window.h"
#include "ui/theme.h"
#include "ui/weight_chart.h"

#ifndef KAV_CONTACT
#define KAV_CONTACT ""
#endif

namespace {

// A run without a window: a core application, which needs no display.
int runWithoutWindow(int argc, char** argv, const std::vector<std::string>& arguments,
                     kav::CommandLineRequest request) {
    // Before anything is opened, as for the window.
    kav::installConsoleSignals();
#ifdef _WIN32
    if (const std::string problem = kav::stopOnWindowsEnd(kav::WindowsRun::console);
        !problem.empty()) {
        std::fprintf(stderr, "kav-setup: %s\n", problem.c_str());
    }
#endif
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    switch (request) {
        case kav::CommandLineRequest::headless:
            return kav::runHeadless(arguments, KAV_CONTACT);
        case kav::CommandLineRequest::readOut:
        case kav::CommandLineRequest::readOutAndDelete:
            return kav::runReadOut(arguments, request == kav::CommandLineRequest::readOutAndDelete);
        case kav::CommandLineRequest::listPorts: {
            // Tests put links of their own in place of the system's folder.
            const char* stableFolder = std::getenv("KAV_STABLE_PORT_FOLDER");
            return kav::runListPorts(stableFolder != nullptr && *stableFolder != '\0'
                                         ? stableFolder
                                         : std::string(kav::stablePortFolder));
        }
        default:
            return kav::runWeight(arguments);
    }
}

// Only where a display must be named (not on Windows and macOS).
[[maybe_unused]] std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// While Qt's platform starts: Qt ends the program where it cannot (a display named that no
// server answers, a platform that is not there), by an abort. Its own message is shown as it
// would be, then the tool's, and the run ends as a wrong command line does.
void refuseWithoutDisplay(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "kav-setup: %s\n", kav::noDisplayText.data());
        std::_Exit(kav::actionUsage);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // A write past the file-size limit (ulimit -f) fails with EFBIG and is reported as a full
    // disk is, instead of ending the tool in the middle of a row with its port still locked.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The arguments as given, before Qt takes its own options out of them.
    const std::vector<std::string> arguments(argv, argv + argc);
#ifdef _WIN32
    // A service's install, removal and run: options of their own, answered first.
    if (const std::optional<int> code =
            kav::runServiceRequest(argc, argv, arguments, KAV_CONTACT)) {
        return *code;
    }
#endif
    // Answered before QApplication, which aborts where there is no display.
    const kav::CommandLine commandLine = kav::parseCommandLine(arguments);
    switch (commandLine.request) {
        case kav::CommandLineRequest::help:
        case kav::CommandLineRequest::version: {
            const std::string text = commandLine.request == kav::CommandLineRequest::help
                                         ? kav::helpText()
                                         : kav::versionText();
            std::fputs(text.c_str(), stdout);
            return 0;
        }
        case kav::CommandLineRequest::invalid:
            std::fputs(kav::usageProblemText(commandLine.problem).c_str(), stderr);
            return kav::actionUsage;
        case kav::CommandLineRequest::backupHistory:
            return kav::runBackupHistory(commandLine.file);
        case kav::CommandLineRequest::run:
            break;
        default:
            return runWithoutWindow(argc, argv, arguments, commandLine.request);
    }
#if !defined(_WIN32) && !defined(__APPLE__)
    if (!kav::displayNamed(arguments, environmentValue)) {
        std::fprintf(stderr, "kav-setup: %s\n", kav::noDisplayText.data());
        return kav::actionUsage;
    }
#endif
    // Before anything is opened: a stop asked for from now on leaves as Exit does.
    kav::installStopSignals();
    const QtMessageHandler qtMessages = qInstallMessageHandler(refuseWithoutDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(qtMessages);
#ifdef _WIN32
    kav::stopOnWindowsEnd(kav::WindowsRun::window);
#endif
    // QApplication takes the C library's locale from the environment; numbers the tool writes,
    // serves and parses keep the point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");

    // Started from the desktop menu (its entry sets KAV_SETUP_FROM_MENU), the tool works in the
    // user's own folder, created at the first start; started from a shell, where it was started.
    if (const char* fromMenu = std::getenv("KAV_SETUP_FROM_MENU");
        fromMenu != nullptr && *fromMenu != '\0') {
        const std::string folder =
            kav::menuWorkingDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        std::error_code error;
        if (!folder.empty()) {
            std::filesystem::create_directories(kav::pathFromUtf8(folder), error);
            std::filesystem::current_path(kav::pathFromUtf8(folder), error);
        }
        if (folder.empty() || error) {
            std::fprintf(stderr, "kav-setup: cannot work in %s (%s): working in %s\n",
                         folder.empty() ? "the user's data folder" : folder.c_str(),
                         error ? error.message().c_str() : "no HOME",
                         kav::utf8FromPath(std::filesystem::current_path()).c_str());
        }
    }
    const std::string workingDirectory = kav::utf8FromPath(std::filesystem::current_path());
    const std::string programDirectory = QCoreApplication::applicationDirPath().toStdString();
    const std::string catalogDirectory =
        kav::findCatalogDirectory(workingDirectory, programDirectory);

    kav::ToolState state;
    state.disk.start();
    state.iconpath =
        kav::findDataFile(workingDirectory, programDirectory, std::string(kav::iconfile));
    state.debugmode = kav::debugRequested(arguments);
    kav::SystemClock clock;
    const kav::DebugTrace trace(clock, state.debugmode, std::string(kav::debugfile));
    kav::SerialLine port;

    const std::string settingsPath(kav::settingsfile);
    // The port list waits until the window is up: it looks through every device of the system.
    const std::string initialMessage =
        kav::startup(state, port, settingsPath, workingDirectory, catalogDirectory, nullptr, false);
    // Where the catalogs and the icon came from, and a text of the window in its language.
    trace.line("Catalogs: " + catalogDirectory + ", language " + state.settings.get("language") +
               ", menu \"" + kav::_("Settings") + "\"");
    trace.line("Icon: " + state.iconpath);
    // The file dialog and the folder field's context menu are Qt's own: in the same language.
    const std::string qtTranslations =
        kav::installQtTranslations(state.settings.get("language"), programDirectory);
    trace.line("Qt's own texts: " + (qtTranslations.empty() ? "English" : qtTranslations));

    kav::applyDarkGreyTheme(application);
    kav::QtWindow window(kav::windowSetup(state, initialMessage));
    window.setInputPending([&port] { return port.bytesWaiting(); });
    const kav::PortWake portWake(port, [&window] { window.wake(); });
    const kav::RemoteWake remoteWake(state.remote, [&window] { window.wake(); });
    window.show();

    kav::Tool tool{state, window, port, clock, trace};
    // The port list, and whether the chosen port is there, once the window is up.
    window.afterFirstPaint([&] {
        kav::listports(state, port);
        window.setPortList(kav::portentries(state));
        if (const std::string missing = kav::missingportline(state); !missing.empty()) {
            tool.log(missing);
        }
    });
    state.events.add(window.weightChart());
    kav::ToolServices services(tool, settingsPath, {});
    const kav::PassEnd end =
        kav::runMainLoop(tool, {settingsPath, KAV_CONTACT}, [&] { services.start(); });
    if (end == kav::PassEnd::restart) {
        // The new run binds the same port and opens the same device: free them first.
        services.stop();
        port.close();
        const std::string failure =
            kav::relaunch(QCoreApplication::applicationFilePath().toStdString(), arguments);
        std::fprintf(stderr, "kav-setup: restart failed: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
