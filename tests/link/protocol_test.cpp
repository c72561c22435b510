// The scale's commands and control codes on the wire, byte for byte, with their pauses and trace.
#include "link/protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/line_commands.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

TEST(Protocol, CommandFramesAreByteExact) {
    EXPECT_EQ(readcommand, std::string_view("\xA5\x5A\xC7\x00\x00\x38\x03", 7));
    EXPECT_EQ(deletecommand, std::string_view("\xA5\x5A\xC8\x00\x00\x37\x03", 7));
}

TEST(Protocol, ControlCodesTakeTheScaleNumberAsAHexByte) {
    const std::pair<const char*, std::string> cases[] = {
        {"01 31 CE 03", std::string("\x01\x31\xCE\x03")},
        {"0A 31 CE 03", std::string("\x0A\x31\xCE\x03")},
        {"12 33 CC 03", std::string("\x12\x33\xCC\x03")},
    };
    for (const auto& [hex, bytes] : cases) {
        EXPECT_EQ(hexToBytes(hex), bytes) << hex;
    }
    for (const char* bad : {"0G 31 CE 03", "1  31 CE 03", " 1 31"}) {
        EXPECT_THROW(hexToBytes(bad), std::invalid_argument) << bad;
    }
}

TEST(Protocol, SendcontrolWritesThreeTimesWithPauses) {
    Harness h;
    h.connect();
    h.state.line.scalenumber = "0A";
    sendcontrol(Wire{h.port, h.clock, h.trace}, h.state.line.scalenumber, taracommand);
    EXPECT_EQ(h.port.writes, std::vector<std::string>(3, std::string("\x0A\x31\xCE\x03")));
    EXPECT_EQ(h.clock.pauses, std::vector<double>(3, 0.1));
    EXPECT_EQ(h.debugLines(), std::vector<std::string>(3, "send 0A 31 CE 03"));
}

TEST(Protocol, SendcontrolWithAnUnreadableScaleNumberSendsNothing) {
    Harness h;
    h.connect();
    h.state.line.scalenumber = "A ";
    EXPECT_THROW(sendcontrol(Wire{h.port, h.clock, h.trace}, h.state.line.scalenumber, nullcommand),
                 std::invalid_argument);
    EXPECT_TRUE(h.port.writes.empty());
}

TEST(Protocol, SwitchchannelSendsThreeFramesWithTwoPauses) {
    Harness h;
    h.connect();
    switchchannel(h.room(), "05");
    EXPECT_THAT(h.logLines(), ::testing::ElementsAre("switching to channel 05"));
    EXPECT_EQ(h.port.writes,
              std::vector<std::string>(3, std::string("\x30\x30\x23\x66\x30\x35\x03")));
    EXPECT_EQ(h.port.flushes, 3);
    EXPECT_EQ(h.clock.pauses, std::vector<double>(2, 0.1));
    EXPECT_EQ(h.state.settings.get("channel"), "05");
    EXPECT_EQ(h.debugLines(), std::vector<std::string>(3, "send 00#f05"));
}

TEST(Protocol, SendcommandWritesAndTracesTheCommand) {
    Harness h;
    h.connect();
    sendcommand(Wire{h.port, h.clock, h.trace}, readcommand);
    EXPECT_EQ(h.port.written(), std::string(readcommand));
    EXPECT_EQ(h.debugLines(), std::vector<std::string>{"send b'\\xa5Z\\xc7\\x00\\x008\\x03'"});
}

}  // namespace
}  // namespace kav::testing
