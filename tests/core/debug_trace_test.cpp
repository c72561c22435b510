// The debug trace's stamped lines and its file, off, failing and through a crash; and the
// shortest text of a double.
#include "core/tool/debug_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/tool/float_text.h"
#include "support/harness.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kav::testing {
namespace {

TEST(FloatText, ShortestFormThatReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.5"},
        {120.0, "120.0"},
        {0.5, "0.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.000015, "-1.5e-05"},
        {1e16, "1e+16"},
        {1234567890123456.0, "1234567890123456.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1718000000.25, "1718000000.25"},
        {1718000000.123456, "1718000000.123456"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestFloatText(value), text);
        EXPECT_EQ(std::strtod(text, nullptr), value) << text;
    }
}

TEST(DebugTrace, AppendsStampedLinesAndNeverTruncates) {
    ScratchDir scratch;
    FakeClock clock(1718000000.5);
    const std::string path = scratch.file("debug.txt");
    writeFile(path, "earlier run\n");
    const DebugTrace trace(clock, true, path);
    trace.line("Exit");
    clock.advance(0.125);
    trace.line("send b'\\xa5Z'");
    EXPECT_EQ(readFile(path), "earlier run\n1718000000.5: Exit\n1718000000.625: send b'\\xa5Z'\n");
}

// A trace that opened its file for every line would start a new file at the old name here.
TEST(DebugTrace, KeepsTheFileItOpenedAtTheFirstLine) {
    ScratchDir scratch;
    FakeClock clock(1718000000.5);
    const std::string path = scratch.file("debug.txt");
    const DebugTrace trace(clock, true, path);
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing opened before the first line
    trace.line("first");
#ifdef _WIN32
    // Windows moves no file that a handle holds open: a trace that had closed its file after
    // the first line would let it go.
    std::error_code held;
    std::filesystem::rename(path, scratch.file("moved.txt"), held);
    EXPECT_TRUE(held);
    trace.line("second");
    EXPECT_EQ(readFile(path), "1718000000.5: first\n1718000000.5: second\n");
#else
    std::filesystem::rename(path, scratch.file("moved.txt"));
    trace.line("second");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(readFile(scratch.file("moved.txt")), "1718000000.5: first\n1718000000.5: second\n");
#endif
}

// Where a death test runs its statement in a new run of the test binary (Windows), that run
// repeats the test from its start and makes a scratch folder of its own; the parent's path
// reaches it in the environment.
std::string sharedWithTheDyingProcess(const std::string& path) {
    constexpr const char* variable = "KAV_TEST_DYING_TRACE";
    if (const char* inherited = std::getenv(variable);
        inherited != nullptr && ::testing::internal::InDeathTestChild()) {
        return inherited;
    }
#ifdef _WIN32
    _putenv_s(variable, path.c_str());
#else
    setenv(variable, path.c_str(), 1);
#endif
    return path;
}

// Each way of dying skips every destructor and stdio's own flush at exit; a line still in a
// buffer would be lost.
TEST(DebugTraceDeathTest, AProcessThatDiesLosesNoLine) {
    struct Death {
        const char* name;
        void (*die)();
        std::function<bool(int)> status;
    };
    const Death deaths[] = {
        {"_Exit", [] { std::_Exit(3); }, ::testing::ExitedWithCode(3)},
#ifdef _WIN32
        // Task Manager's "End task": no handler and no flush run.
        {"TerminateProcess", [] { TerminateProcess(GetCurrentProcess(), 9); },
         ::testing::ExitedWithCode(9)},
#else
        {"SIGKILL", [] { std::raise(SIGKILL); }, ::testing::KilledBySignal(SIGKILL)},
#endif
    };
    for (const auto& death : deaths) {
        ScratchDir scratch;
        FakeClock clock(1718000000.5);
        const std::string path = sharedWithTheDyingProcess(scratch.file("debug.txt"));
        EXPECT_EXIT(
            {
                const DebugTrace trace(clock, true, path);
                trace.line("Weight: 250kg");
                trace.line("last words");
                death.die();
            },
            death.status, "")
            << death.name;
        EXPECT_EQ(readFile(path), "1718000000.5: Weight: 250kg\n1718000000.5: last words\n")
            << death.name;
    }
}

TEST(DebugTrace, AFileThatCannotBeOpenedIsReportedAndTriedAgain) {
    ScratchDir scratch;
    FakeClock clock(1718000000.5);
    const std::string folder = scratch.file("later");
    const DebugTrace trace(clock, true, folder + "/debug.txt");
    ::testing::internal::CaptureStderr();
    trace.line("lost");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "debug trace not writable: 1718000000.5: lost\n");
    std::filesystem::create_directory(folder);
    trace.line("kept");
    EXPECT_EQ(readFile(folder + "/debug.txt"), "1718000000.5: kept\n");
}

TEST(DebugTrace, WritesNothingWhenOff) {
    ScratchDir scratch;
    FakeClock clock;
    const DebugTrace trace(clock, false, scratch.file("debug.txt"));
    trace.line("Exit");
    EXPECT_FALSE(std::filesystem::exists(scratch.file("debug.txt")));
}

}  // namespace
}  // namespace kav::testing
