#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/paths.h"
#include "core/tool/stop_request.h"
#include "core/tool/tool.h"
#include "feed/feed_service.h"
#include "feed/feed_settings.h"
#include "history/history_pruner.h"
#include "history/history_writer.h"
#include "link/qt_serial_port.h"
#include "loop/main_loop.h"
#include "loop/relaunch.h"
#include "loop/startup.h"
#include "publish/mqtt_start.h"
#include "settings/catalog.h"
#include "settings/data_folder.h"
#include "sheets/spreadsheets.h"
#include "ui/qt_window.h"
#include "ui/theme.h"
#include "ui/weight_chart.h"

#ifndef KAV_CONTACT
#define KAV_CONTACT "support@example.com"
#endif

int main(int argc, char** argv) {
    // The arguments as given, before Qt takes its own options out of them.
    const std::vector<std::string> arguments(argv, argv + argc);
    // Answered before QApplication, which aborts where there is no display.
    if (const auto request = kav::commandLineRequest(arguments);
        request != kav::CommandLineRequest::run) {
        const std::string text =
            request == kav::CommandLineRequest::help ? kav::helpText() : kav::versionText();
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // Before anything is opened: a stop asked for from now on leaves as Exit does.
    kav::installStopSignals();
    QApplication application(argc, argv);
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
    state.iconpath =
        kav::findDataFile(workingDirectory, programDirectory, std::string(kav::iconfile));
    state.debugmode = kav::debugRequested(arguments);
    kav::SystemClock clock;
    const kav::DebugTrace trace(clock, state.debugmode, std::string(kav::debugfile));
    kav::QtSerialPort port;

    const std::string settingsPath(kav::settingsfile);
    const std::string initialMessage =
        kav::startup(state, port, settingsPath, workingDirectory, catalogDirectory);
    // Where the catalogs and the icon came from, and a text of the window in its language.
    trace.line("Catalogs: " + catalogDirectory + ", language " + state.settings.get("language") +
               ", menu \"" + kav::_("Settings") + "\"");
    trace.line("Icon: " + state.iconpath);

    kav::applyDarkGreyTheme(application);
    kav::QtWindow window(kav::windowSetup(state, initialMessage));
    window.setInputPending([&port] { return port.bytesWaiting(); });
    port.onBytesArrived([&window] { window.wake(); });
    window.show();

    kav::Tool tool{state, window, port, clock, trace};
    state.events.add(window.weightChart());
    kav::ReadoutSheets readoutSheets(tool);
    state.events.add(readoutSheets);
    // The durable history: written where the files are, read by the feed and the publisher.
    kav::HistoryWriter history(std::string(kav::historyfile), [&tool](const std::string& line) {
        tool.debug(line);
        tool.log(line);
    });
    state.events.setHistory(&history);
    const kav::HistoryKeeping keeping = kav::historyKeeping(state.extendedsettings);
    if (!keeping.problem.empty()) {
        tool.log(settingsPath + ": " + keeping.problem);
        tool.debug(settingsPath + ": " + keeping.problem);
    }
    kav::HistoryPruner pruner(history.place(), keeping.keepdays);
    pruner.start();
    // Now and then: a file that went or was damaged, entries that wait in memory.
    QTimer historyCheck;
    QObject::connect(&historyCheck, &QTimer::timeout, [&] {
        if (history.check()) {
            state.events.historyWritten();
        }
        for (const std::string& note : pruner.takeNotes()) {
            tool.debug(note);
        }
    });
    historyCheck.start(1000);
    // A broker, when the settings name one. Its notices reach the log pane between events.
    std::unique_ptr<kav::MqttPublisher> publisher =
        kav::startMqtt(tool, settingsPath, std::getenv("KAV_MQTT_PASSWORD"), history);
    QTimer publisherNotices;
    if (publisher) {
        QObject::connect(&publisherNotices, &QTimer::timeout,
                         [&] { kav::reportNotices(tool, *publisher); });
        publisherNotices.start(250);
    }
    const kav::FeedSettings feedSettings =
        kav::feedSettings(state.extendedsettings, kav::serverport);
    kav::reportFeedSettings(tool, settingsPath, feedSettings);
    kav::FeedService feed(state.weightdata, state.mode, history.place(), feedSettings.port,
                          feedSettings.bind);
    state.events.add(feed.hub());
    const kav::PassEnd end = kav::runMainLoop(tool, {settingsPath, KAV_CONTACT}, [&] {
        if (feedSettings.listen) {
            kav::startFeed(tool, feed);
        }
    });
    if (end == kav::PassEnd::restart) {
        // The new run binds the same port and opens the same device: free them first.
        feed.stop();
        port.close();
        publisher.reset();
        const std::string failure =
            kav::relaunch(QCoreApplication::applicationFilePath().toStdString(), arguments);
        std::fprintf(stderr, "kav-setup: restart failed: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
