// The real window on a display of the test's own: while each of its dialogs waits for the
// operator, the line goes on as without it (the feed's live weight, the datalogger's rows, the
// event stream), and closing the dialog does what its answer says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"
#include "support/virtual_display.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// How a dialog is opened and answered on the window, in the window's own coordinates (the
// window is fixed in size, its fonts those of the screenshots).
struct DialogCase {
    const char* name;
    std::vector<std::string> open;    // xdotool commands, after "--window <id>" where needed
    std::vector<std::string> answer;  // keys
    const char* tracedAfter;          // the trace line the answer leads to, or nothing
};

class DialogLineTest : public ::testing::Test {
  protected:
    std::string trace() const { return readFile(scratch.file("debug.txt")); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    std::string fetch(const std::string& path) {
        Process curl({"/usr/bin/curl", "-s", "-w", " %{http_code}", "--max-time", "2",
                      "http://127.0.0.1:" + std::to_string(feedPort) + path},
                     scratch.path().string());
        eventually([&] { return !curl.running(); }, 3s);
        return curl.output();
    }
    // The tool's windows on the display: the main window, and one more while a dialog is open.
    int windows() const {
        const std::string found = display.xdotool(
            {"search", "--onlyvisible", "--pid", std::to_string(tool->pid()), "--name", "."});
        return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
    }

    VirtualDisplay display;
    ScratchDir scratch;
    int feedPort = freeLoopbackPort();
    std::unique_ptr<Process> tool;
};

// Catches a dialog that holds the main loop: the feed's live weight went stale (503), the
// datalogger wrote no row and the event stream fell silent until the dialog closed.
TEST_F(DialogLineTest, EveryDialogLeavesTheLineRunningAndItsAnswerTakesEffect) {
    if (display.name().empty() || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/curl")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and curl (scripts/install-deps)";
    }
    SimulatedScale scale(scratch.path().string(), {"--rate", "10", "--decimals", "2"});
    writeFile(scratch.file("kav-com.xml"),
              settingsFor(scale.link(), scratch.path().string(), "9600", 1,
                          "<feed><port>" + std::to_string(feedPort) + "</port></feed>"));
    tool = std::make_unique<Process>(
        std::vector<std::string>{KAV_SETUP_BINARY, "-debug"}, scratch.path().string(),
        std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.name()});
    ASSERT_TRUE(eventually([&] { return traced("Weight:"); })) << trace() << tool->errors();
    std::string window =
        display.xdotool({"search", "--sync", "--onlyvisible", "--name", "KAV-Setup-Tool v"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "the window did not show";
    Process events(
        {"/usr/bin/curl", "-sN", "http://127.0.0.1:" + std::to_string(feedPort) + "/api/events"},
        scratch.path().string());

    const auto click = [&](int x, int y) {
        return std::vector<std::string>{"mousemove",       "--window", window, std::to_string(x),
                                        std::to_string(y), "click",    "1"};
    };
    const DialogCase cases[] = {
        {"About", click(84, 9), {"Return"}, nullptr},
        {"delete question", click(385, 309), {"Escape"}, "Delete cancelled"},
        {"folder chooser", click(408, 380), {"Escape"}, nullptr},
        {"datalogger dialog", click(33, 9), {"Escape"}, nullptr},
        {"restart question", click(140, 9), {"Escape"}, nullptr},
    };
    // The menu entries under the titles clicked above: About..., Datalogger, German.
    const std::map<std::string, std::vector<std::string>> menuKeys = {
        {"About", {"Down", "Return"}},
        {"datalogger dialog", {"Down", "Down", "Down", "Return"}},
        {"restart question", {"Down", "Down", "Return"}},
    };
    int load = 1000;
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        display.xdotool({"windowfocus", "--sync", window});
        display.xdotool(c.open);
        if (const auto keys = menuKeys.find(c.name); keys != menuKeys.end()) {
            std::this_thread::sleep_for(300ms);  // the menu opens as its own window
            std::vector<std::string> command = {"key", "--delay", "100"};
            command.insert(command.end(), keys->second.begin(), keys->second.end());
            display.xdotool(command);
        }
        // The pointer leaves the window, so no tooltip counts as a window of the tool.
        display.xdotool({"mousemove", "790", "690"});
        ASSERT_TRUE(eventually([&] { return windows() == 2; }, 5s)) << "no dialog opened";

        const int rowsBefore = lineCount(scratch.file("data.csv"));
        const auto weightEvents = [&] {
            const std::string& stream = events.output();
            std::size_t count = 0;
            for (auto at = stream.find("event: weight"); at != std::string::npos;
                 at = stream.find("event: weight", at + 1)) {
                ++count;
            }
            return count;
        };
        const std::size_t eventsBefore = weightEvents();
        std::set<std::string> weights;
        // Five seconds with the dialog open; the load changes halfway.
        for (int sample = 0; sample < 10; ++sample) {
            if (sample == 0 || sample == 5) {
                scale.say("load " + std::to_string(load += 250));
            }
            const std::string latest = fetch("/api/latest");
            EXPECT_THAT(latest, ::testing::EndsWith(" 200")) << latest;
            weights.insert(latest.substr(0, latest.find(',')));
            std::this_thread::sleep_for(500ms);
        }
        EXPECT_EQ(windows(), 2) << "the dialog closed by itself";
        EXPECT_GE(weights.size(), 2u) << "the live weight stood still";
        EXPECT_GE(lineCount(scratch.file("data.csv")), rowsBefore + 3);
        EXPECT_GT(weightEvents(), eventsBefore);

        std::vector<std::string> command = {"key"};
        command.insert(command.end(), c.answer.begin(), c.answer.end());
        display.xdotool(command);
        EXPECT_TRUE(eventually([&] { return windows() == 1; }, 5s)) << "the dialog stayed";
        if (c.tracedAfter != nullptr) {
            EXPECT_TRUE(eventually([&] { return traced(c.tracedAfter); }, 5s)) << trace();
        }
    }
    // No to the restart: the same process goes on, in the old language, with German saved.
    EXPECT_TRUE(tool->running());
    EXPECT_THAT(readFile(scratch.file("kav-com.xml")), HasSubstr("<language>de</language>"));
    EXPECT_EQ(tool->terminate(15s), 0) << tool->errors();
}

}  // namespace
}  // namespace kav::testing
