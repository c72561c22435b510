// The real binary ended by a signal, as a desktop logout, `kill` or a service manager ends it:
// it leaves as Exit does (trace line, rows saved, port lock released) and exits with 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"
#include "support/virtual_display.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr auto exitGrace = std::chrono::milliseconds(15000);

class SignalExitTest : public ::testing::Test {
  protected:
    void startScale(const std::vector<std::string>& options) {
        scale = std::make_unique<SimulatedScale>(scratch.path().string(), options);
    }
    // The tool with its CSV files in `folder`, connected to the scale at start.
    void startTool(const std::string& folder, const std::vector<std::string>& environment) {
        writeFile(scratch.file("kav-com.xml"),
                  settingsFor(scale->link() + " - simulated scale", folder));
        tool = std::make_unique<Process>(std::vector<std::string>{KAV_SETUP_BINARY, "-debug"},
                                         scratch.path().string(), environment);
        ASSERT_TRUE(eventually([&] { return traced("Weight:"); })) << trace() << tool->errors();
    }
    std::string trace() const { return readFile(scratch.file("debug.txt")); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    // Where Qt keeps the port's lock while the port is open; empty where it keeps none.
    std::string lockFile() const {
        if (::access("/run/lock", W_OK) != 0) {
            return {};
        }
        std::string name = scale->link();
        std::replace(name.begin(), name.end(), '/', '_');
        return "/run/lock/LCK.." + name;
    }

    ScratchDir scratch;
    std::unique_ptr<SimulatedScale> scale;
    std::unique_ptr<Process> tool;
};

TEST_F(SignalExitTest, EachStopSignalLeavesAsExitDoesAndReleasesThePort) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        startScale({"--rate", "10"});
        startTool(scratch.path().string(), {"QT_QPA_PLATFORM=offscreen"});
        const std::string lock = lockFile();
        if (!lock.empty()) {
            EXPECT_TRUE(fs::exists(lock)) << lock;
        }
        EXPECT_EQ(tool->endWith(signalNumber, exitGrace), 0) << tool->errors();
        EXPECT_TRUE(traced("Exit on signal " + std::to_string(signalNumber))) << trace();
        if (!lock.empty()) {
            EXPECT_FALSE(fs::exists(lock)) << lock;
        }
        tool.reset();
        scale.reset();
        fs::remove(scratch.file("debug.txt"));
    }
}

// The read-out is started with the keyboard on a display of the test's own (from Connect,
// which has the focus at start, Tab to "Read Data", then Space); the scale stops after three
// records, so the rows wait in memory.
TEST_F(SignalExitTest, ATermDuringAReadoutWhoseFolderIsGoneSavesTheRows) {
    const VirtualDisplay display;
    if (display.name().empty() || !fs::exists("/usr/bin/xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
    }
    startScale({"--rate", "10", "--decimals", "2", "--records", "10", "--seed", "5"});
    scale->say("cut 3");
    const std::string out = scratch.file("out");
    fs::create_directory(out);
    startTool(out, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.name()});

    const std::string window =
        display.xdotool({"search", "--sync", "--onlyvisible", "--name", "KAV-Setup-Tool"});
    ASSERT_FALSE(window.empty()) << "the window did not show";
    display.xdotool({"windowfocus", "--sync", window.substr(0, window.find('\n'))});
    display.xdotool({"key", "Tab", "Tab", "space"});
    ASSERT_TRUE(eventually([&] { return traced("Read pressed") && traced("receivestring OK"); }))
        << "the keys did not reach \"Read Data\"\n"
        << trace();
    fs::rename(out, out + ".away");
    writeFile(out, "a file where the folder was");
    const std::string lock = lockFile();

    EXPECT_EQ(tool->terminate(exitGrace), 0) << tool->errors();
    EXPECT_TRUE(traced("Exit on signal " + std::to_string(SIGTERM))) << trace();
    std::vector<fs::path> rescued;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        if (entry.path().filename().string().ends_with("-rescued.csv")) {
            rescued.push_back(entry.path());
        }
    }
    ASSERT_EQ(rescued.size(), 1u) << trace();
    EXPECT_THAT(readFile(rescued.front().string()), HasSubstr("AB00"));
    if (!lock.empty()) {
        EXPECT_FALSE(fs::exists(lock)) << lock;
    }
}

}  // namespace
}  // namespace kav::testing
