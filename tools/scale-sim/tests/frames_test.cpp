// The simulator's frames byte for byte: live, key, stored records, the read-out and its memory.
#include "frames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "record_memory.h"

namespace kav::sim {
namespace {

// Octal escapes keep STX apart from the digit after it: "\0021" is STX then "1".
TEST(ScaleSimFrames, LiveFrameByteExactForEveryFieldCombination) {
    // Plain constants only: the reading with its std::string is built per case, which also
    // keeps GCC 12's optimiser from seeing a half-built array of strings as uninitialised.
    const struct {
        int decimals;
        long long net;
        bool tareActive;
        bool stable;
        const char* scale;
        long long tare;
        std::string_view frame;
    } cases[] = {
        // 12.3 net, stable, no tare on scale 01.
        {1, 123, false, true, "01", 0, "\0021   123  1  01           0\x03"},
        {0, -250, true, false, "0A", 250, "\0020  -250N 0  0A         250\x03"},
        {3, 0, true, true, "01", 1500, "\0023     0N 1  01        1500\x03"},
        // Six characters are all there is: larger weights stay at the limits.
        {0, 1234567, false, true, "01", -123456, "\0020999999  1  01      -99999\x03"},
    };
    for (const auto& [decimals, net, tareActive, stable, scale, tare, frame] : cases) {
        const LiveReading reading{decimals, net, tareActive, stable, scale, tare};
        const std::string built = framed(liveFrameText(reading));
        EXPECT_EQ(built, frame);
        EXPECT_EQ(built.size(), 28u);
    }
}

TEST(ScaleSimFrames, KeyFramesByteExact) {
    EXPECT_EQ(framed(keyFrameText(Key::Print)), "\00222\00222\003");
    EXPECT_EQ(framed(keyFrameText(Key::Add)), "\00244\00244\003");
    EXPECT_EQ(framed(keyFrameText(Key::Total)), "\00266\00266\003");
}

TEST(ScaleSimFrames, StoredRecordFieldsPaddedAndCutToTheirColumns) {
    const StoredRecord record{.number = "AB017",
                              .date = "14.12.2026",
                              .time = "07:04:09",
                              .sign = '-',
                              .amount = " 12.50",
                              .unit = "kg",
                              .tare = " 1.25",
                              .article = "ARTICLE",
                              .lot = "LOT 7"};
    const std::string text = storedRecordText(record);
    EXPECT_EQ(text, "AB017 14.12.2026 07:04:09 - 12.50 kg   1.25 ARTIC LOT 7           ");
    EXPECT_EQ(text.size(), 66u);
}

TEST(ScaleSimFrames, ReadoutIsOkThenRecordsWithOkOnTheLastUnlessCut) {
    RecordMemory memory(1);
    memory.refill(3);
    const auto& records = memory.records();
    const std::string first = storedRecordText(records[0]);
    const std::string last = storedRecordText(records[2]);
    const struct {
        std::size_t count;
        std::vector<std::string> texts;
    } cases[] = {
        {3, {"OK", first, storedRecordText(records[1]), last + "OK"}},
        {1, {"OK", first}},
        {0, {"OK"}},
    };
    for (const auto& [count, texts] : cases) {
        EXPECT_EQ(readoutTexts(records, count), texts) << count << " records";
    }
    EXPECT_EQ(readoutTexts({}, 0), std::vector<std::string>{"OK"});
    EXPECT_EQ((last + "OK").size(), 68u);
}

TEST(ScaleSimFrames, RecordMemorySeededWithOneMalformedInEveryFive) {
    RecordMemory memory(7);
    memory.refill(20);
    ASSERT_EQ(memory.records().size(), 20u);
    for (std::size_t group = 0; group < 20; group += 5) {
        int malformed = 0;
        for (std::size_t i = group; i < group + 5; ++i) {
            const std::string text = storedRecordText(memory.records()[i]);
            EXPECT_EQ(text.size(), 66u) << text;
            EXPECT_EQ(text.substr(34, 2), "kg") << text;
            malformed += (text[4] >= 'A' && text[4] <= 'Z') ? 1 : 0;
        }
        EXPECT_EQ(malformed, 1) << "records " << group << " to " << group + 4;
    }

    RecordMemory sameSeed(7);
    sameSeed.refill(20);
    RecordMemory otherSeed(8);
    otherSeed.refill(20);
    EXPECT_EQ(storedRecordText(sameSeed.records()[3]), storedRecordText(memory.records()[3]));
    EXPECT_NE(storedRecordText(otherSeed.records()[3]), storedRecordText(memory.records()[3]));
}

}  // namespace
}  // namespace kav::sim
