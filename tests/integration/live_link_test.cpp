// The tool's loop with the real window (offscreen), the real serial port and the real clock,
// against kav-scale-sim: what the operator sees in the log pane and the settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <filesystem>

#include "core/loop/main_loop.h"
#include "core/loop/startup.h"
#include "link/qt_serial_port.h"
#include "link/transactions.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class LiveLinkTest : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& scaleOptions, const std::string& baudrate = "9600") {
        scale = std::make_unique<SimulatedScale>(scratch.path().string(), scaleOptions);
        settingsPath = scratch.file("kav-com.xml");
        writeFile(settingsPath, settingsFor(scale->link(), scratch.path().string(), baudrate));
        const std::string message =
            startup(state, port, settingsPath, scratch.path().string());
        window = std::make_unique<QtWindow>(windowSetup(state, message));
        window->setInputPending([this] { return port.bytesWaiting(); });
        port.onBytesArrived([this] { window->wake(); });
        tool = std::make_unique<Tool>(Tool{state, *window, port, clock, trace});
        ASSERT_TRUE(runUntil([this] { return state.weight != "0"; })) << state.messages;
    }

    // Runs loop passes until the condition holds; each pass waits at most 0.1 s.
    bool runUntil(const std::function<bool()>& condition, int passes = 300) {
        for (int pass = 0; pass < passes; ++pass) {
            if (condition()) {
                return true;
            }
            mainLoopPass(*tool, {settingsPath, ""});
        }
        return condition();
    }
    bool logged(const std::string& text) const {
        return state.messages.find(text) != std::string::npos;
    }
    std::vector<std::string> csvFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            if (entry.path().extension() == ".csv") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
    void pressRead() {
        WindowEvent press;
        press.values = std::map<std::string, std::string>{{"folder", scratch.path().string()}};
        readdata_pressed(*tool, press);
    }

    ScratchDir scratch;
    std::unique_ptr<SimulatedScale> scale;
    std::string settingsPath;
    ToolState state;
    QtSerialPort port;
    SystemClock clock;
    DebugTrace trace{clock, true, scratch.file("debug.txt")};
    std::unique_ptr<QtWindow> window;
    std::unique_ptr<Tool> tool;
};

TEST_F(LiveLinkTest, AWrongLineSpeedTogglesTheSettingUntilWeightsArrive) {
    start({"--baud", "19200", "--rate", "10"});
    EXPECT_EQ(state.settings.get("baudrate"), "19200");
    EXPECT_TRUE(logged("auto-changing baudrate to: 19200"));
    EXPECT_TRUE(state.isRun);
}

TEST_F(LiveLinkTest, SilenceWarnsThenClosesThePort) {
    start({"--rate", "10"});
    scale->say("silence 30");
    ASSERT_TRUE(runUntil([this] { return !state.isRun; }, 400));
    EXPECT_EQ(state.messages.substr(0, state.messages.find('\n')), "COM Timeout: Port closed");
    EXPECT_FALSE(port.isOpen());
}

TEST_F(LiveLinkTest, ReadoutOfTheScaleMemoryAndDelete) {
    start({"--rate", "10", "--records", "10", "--delete-pause", "1"});
    pressRead();
    ASSERT_TRUE(runUntil([this] { return logged("dataset(s) received"); })) << state.messages;
    EXPECT_TRUE(logged("8 dataset(s) received, + 2 trash "));  // one in five is malformed
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string rows = readFile(scratch.file(files[0]));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 8);

    deletedata_pressed(*tool);
    ASSERT_TRUE(runUntil([this] { return logged("delete OK"); })) << state.messages;
}

TEST_F(LiveLinkTest, TheScaleVanishingDuringAReadoutLeavesEveryRecordInTheRescueFile) {
    start({"--rate", "10", "--records", "10"});
    scale->say("cut 4");
    pressRead();
    ASSERT_TRUE(runUntil([this] {
        return state.received_dataset.size() + state.received_trash.size() >= 4;
    }));
    const std::size_t accepted = state.received_dataset.size();
    scale->say("closepty");
    ASSERT_TRUE(runUntil([this] { return logged("broken data saved in "); }, 100))
        << state.messages;
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], HasSubstr("-rescued.csv"));
    const std::string rows = readFile(scratch.file(files[0]));
    EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')), accepted);
    EXPECT_FALSE(state.isRun);
}

}  // namespace
}  // namespace kav::testing
