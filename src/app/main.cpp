#include <QApplication>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/paths.h"
#include "core/tool/tool.h"
#include "feed/feed_service.h"
#include "link/qt_serial_port.h"
#include "loop/main_loop.h"
#include "loop/relaunch.h"
#include "loop/startup.h"
#include "ui/qt_window.h"
#include "ui/theme.h"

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
    QApplication application(argc, argv);
    // QApplication takes the C library's locale from the environment; numbers the tool writes,
    // serves and parses keep the point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");

    kav::ToolState state;
    state.debugmode = kav::debugRequested(arguments);
    kav::SystemClock clock;
    const kav::DebugTrace trace(clock, state.debugmode, std::string(kav::debugfile));
    kav::QtSerialPort port;

    const std::string settingsPath(kav::settingsfile);
    const std::string initialMessage =
        kav::startup(state, port, settingsPath, kav::utf8FromPath(std::filesystem::current_path()));

    kav::applyDarkGreyTheme(application);
    kav::QtWindow window(kav::windowSetup(state, initialMessage));
    window.setInputPending([&port] { return port.bytesWaiting(); });
    port.onBytesArrived([&window] { window.wake(); });
    window.show();

    kav::Tool tool{state, window, port, clock, trace};
    kav::FeedService feed(state.weightdata, state.mode, kav::serverport);
    const kav::PassEnd end =
        kav::runMainLoop(tool, {settingsPath, KAV_CONTACT}, [&] { kav::startFeed(tool, feed); });
    if (end == kav::PassEnd::restart) {
        // The new run binds the same port and opens the same device: free them first.
        feed.stop();
        port.close();
        const std::string failure =
            kav::relaunch(QCoreApplication::applicationFilePath().toStdString(), arguments);
        std::fprintf(stderr, "kav-setup: restart failed: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
