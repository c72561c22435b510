// The real program refusing what it cannot do before a window exists: a wrong command line and
// a window program without a display, each with its line on standard error and exit code 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;

// glibc's putenv takes a bare name as "remove it".
const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

struct RefusedStart {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<std::string> said;  // each on standard error
};

// Catches Qt's abort (SIGABRT) without a display, a window and a feed opened for a typo where
// there is one, and a Qt option that no longer reaches Qt (its platform is named by Qt itself).
TEST(CommandLineExit, WrongWordsAndAMissingDisplayExitTwoWithTheirLine) {
    const std::string usage = "\nUsage: kav-setup [-debug] [--headless";
    const std::string noDisplayLine =
        "kav-setup: no display: use --headless to run without a window\n";
    const RefusedStart cases[] = {
        {{"--bogus"}, noDisplay, {"kav-setup: unknown argument \"--bogus\"", usage}},
        {{"--bogus"},
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"},
         {"unknown argument \"--bogus\"", usage}},
        {{"-debug", "--read-out", "--bogus"}, noDisplay, {"unknown argument \"--bogus\"", usage}},
        {{"-style"}, noDisplay, {"-style needs a value", usage}},
        {{}, noDisplay, {noDisplayLine}},
        {{"-debug", "-style", "Fusion"}, noDisplay, {noDisplayLine}},
        // A display named that no server answers: Qt's own end, without its abort.
        {{}, {"DISPLAY=:97", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {noDisplayLine}},
        // Qt itself names the platform it was given, then the tool says what to do.
        {{"-platform", "nosuchplatform"}, noDisplay, {"nosuchplatform", noDisplayLine}},
    };
    for (const auto& [arguments, environment, said] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ScratchDir scratch;
        std::vector<std::string> command = {KAV_SETUP_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Process tool(command, scratch.path().string(), environment);
        EXPECT_TRUE(eventually([&] { return !tool.running(); }, 30s)) << tool.errors();
        EXPECT_EQ(tool.terminate(), 2) << tool.errors();
        for (const std::string& text : said) {
            EXPECT_THAT(tool.errors(), ::testing::HasSubstr(text));
        }
        EXPECT_EQ(tool.output(), "");
    }
}

}  // namespace
}  // namespace kav::testing
