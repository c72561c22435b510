// The simulator's command recognizer: commands however their bytes arrive, and its reset.
#include "command_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kav::sim {
namespace {

using namespace std::string_literals;

const std::string readout = "\xA5\x5A\xC7\x00\x00\x38\x03"s;
const std::string deleteAll = "\xA5\x5A\xC8\x00\x00\x37\x03"s;

std::vector<std::string> byteByByte(const std::string& bytes) {
    std::vector<std::string> single;
    for (const char c : bytes) {
        single.emplace_back(1, c);
    }
    return single;
}

TEST(ScaleSimCommandRecognizer, RecognisesWhateverWayTheBytesArrive) {
    const struct {
        const char* what;
        std::uint8_t scaleByte;
        std::vector<std::string> reads;
        std::vector<std::string> recognised;
    } cases[] = {
        {"read-out in one read", 0x01, {readout}, {"readout"}},
        {"delete byte by byte", 0x01, byteByByte(deleteAll), {"delete"}},
        {"tare three times in one read",
         0x01,
         {"\x01\x31\xCE\x03"s + "\x01\x31\xCE\x03"s + "\x01\x31\xCE\x03"s},
         {"tare 01", "tare 01", "tare 01"}},
        {"zero for scale 0A", 0x0A, {"\x0A\x33\xCC\x03"}, {"zero 0A"}},
        {"tare addressed to another scale", 0x01, {"\x02\x31\xCE\x03"}, {"tare 02"}},
        {"scale 03 looks like an ETX", 0x03, {"\x03", "\x31\xCE", "\x03"}, {"tare 03"}},
        {"channel split after its prefix", 0x01, {"00#f", "05\x03"}, {"channel 05"}},
        {"channel split inside its digits", 0x01, {"00#f2", "8", "\x03"}, {"channel 28"}},
        {"stray bytes in front of a command",
         0x01,
         {"\xFF\xFE"s + readout},
         {"readout", "unknown FF FE"}},
        {"text that is no command", 0x01, {"hello\x03"}, {"unknown 68 65 6C 6C 6F 03"}},
        {"channel without digits", 0x01, {"00#fxy\x03"}, {"unknown 30 30 23 66 78 79 03"}},
        // Without an ETX only the last six bytes can still become a command.
        {"long run without an ETX", 0x01, {"abcdefghij"}, {"unknown 61 62 63 64"}},
    };
    for (const auto& [what, scaleByte, reads, recognised] : cases) {
        CommandRecognizer recognizer(scaleByte);
        std::vector<std::string> found;
        for (const std::string& read : reads) {
            for (const ReceivedCommand& command : recognizer.feed(read)) {
                found.push_back(describe(command));
            }
        }
        EXPECT_EQ(found, recognised) << what;
    }
}

TEST(ScaleSimCommandRecognizer, ResetForgetsAHalfCommand) {
    CommandRecognizer recognizer(0x01);
    EXPECT_TRUE(recognizer.feed(readout.substr(0, 4)).empty());
    recognizer.reset();
    const auto found = recognizer.feed(readout.substr(4));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(describe(found[0]), "unknown 00 38 03");
}

}  // namespace
}  // namespace kav::sim
