// The tool's loop with the real window (offscreen), the real serial port and the real clock,
// against kav-scale-sim: what the operator sees in the log pane and the settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/live_link_fixture.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST_F(LiveLinkTest, AWrongLineSpeedTogglesTheSettingUntilWeightsArrive) {
    start({"--baud", "19200", "--rate", "10"});
    EXPECT_EQ(state.settings.get("baudrate"), "19200");
    EXPECT_TRUE(logged("auto-changing baudrate to: 19200"));
    EXPECT_TRUE(state.line.isRun);
}

TEST_F(LiveLinkTest, SilenceWarnsThenClosesThePort) {
    start({"--rate", "10"});
    scale->say("silence 30");
    ASSERT_TRUE(runUntil([this] { return !state.line.isRun; }, 400));
    EXPECT_EQ(state.messages.substr(0, state.messages.find('\n')), "COM Timeout: Port closed");
    EXPECT_FALSE(port.isOpen());

    // The design does not reconnect by itself; the operator does, and the weights return.
    scale->say("resume");
    press(Element::connect);
    ASSERT_TRUE(runUntil([this] { return state.line.isRun && state.line.timeoutcount < 3; }));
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

    answerNextQuestion(QMessageBox::Yes);
    press(Element::del);
    ASSERT_TRUE(runUntil([this] { return logged("delete OK"); })) << state.messages;
    EXPECT_THAT(scale->events(), HasSubstr("delete"));
}

TEST_F(LiveLinkTest, TheScaleVanishingDuringAReadoutLeavesEveryRecordInTheRescueFile) {
    start({"--rate", "10", "--records", "10"});
    scale->say("cut 4");
    pressRead();
    ASSERT_TRUE(runUntil([this] {
        return state.line.received_dataset.size() + state.line.received_trash.size() >= 4;
    }));
    const std::size_t accepted = state.line.received_dataset.size();
    scale->say("closepty");
    ASSERT_TRUE(runUntil([this] { return logged("broken data saved in "); }, 100))
        << state.messages;
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], HasSubstr("-rescued.csv"));
    const std::string rows = readFile(scratch.file(files[0]));
    EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')), accepted);
    EXPECT_FALSE(state.line.isRun);
}

}  // namespace
}  // namespace kav::testing
