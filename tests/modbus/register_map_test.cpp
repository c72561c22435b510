// The register map made from a live frame, a silent scale, the tool's state and the history's
// newest record: word order, the scale's last digit, units, ids across 32 bits, generations.
#include "modbus/register_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kav {
namespace {

// The register at `at` holds the high half. The cast comes before the shift because a uint16_t is
// promoted to int, where a shift by 16 would reach the sign bit.
std::uint32_t high32(const Registers& registers, std::size_t at) {
    return (static_cast<std::uint32_t>(registers[at]) << 16) | registers[at + 1];
}
// The bits are reinterpreted, not converted: 0x414570A4 reads as 12.34, while a numeric cast would
// give a number above a billion.
float floatAt(const Registers& registers, std::size_t at) {
    return std::bit_cast<float>(high32(registers, at));
}
// Negative numbers arrive in two's complement, so 0xFFFFFF9C becomes -100.
std::int32_t intAt(const Registers& registers, std::size_t at) {
    return static_cast<std::int32_t>(high32(registers, at));
}

// The defaults describe a resting scale without a tare, so each test names only what it changes.
// Weight and tare are texts because the map takes the number of decimals from how they are
// written.
FrameValues frame(std::string weight, std::string tare = "0.00", std::string unit = "kg",
                  bool stable = true, bool tared = false) {
    return {std::move(weight), std::move(tare), std::move(unit), stable, tared};
}

// The integer registers count in the display's last digit: "1.234" gives 1234 with 3 decimals, and
// a tare of "0.500" gives 500. A client gets the displayed weight back by dividing by ten to the
// power of register 8.
TEST(RegisterMap, ALiveFrameInFloatsAndInTheLastDigit) {
    struct Case {
        const char* what;
        FrameValues frame;
        float weight;
        float tare;
        std::int32_t weightDigits;
        std::int32_t tareDigits;
        std::uint16_t decimals;
        std::uint16_t bits;
    };
    // -123456 does not fit into 16 bits, so it shows that both words of the integer are filled.
    // "-0.50" checks that the sign survives although the part before the point is zero.
    const Case cases[] = {
        {"two decimals, stable", frame("12.34"), 12.34f, 0.0f, 1234, 0, 2, liveBit | stableBit},
        {"no decimals", frame("1234", "0"), 1234.0f, 0.0f, 1234, 0, 0, liveBit | stableBit},
        {"three decimals", frame("1.234", "0.500"), 1.234f, 0.5f, 1234, 500, 3,
         liveBit | stableBit},
        {"negative, moving", frame("-0.50", "0.00", "kg", false), -0.5f, 0.0f, -50, 0, 2, liveBit},
        {"negative beyond 16 bits", frame("-123456", "0"), -123456.0f, 0.0f, -123456, 0, 0,
         liveBit | stableBit},
        {"tare active", frame("10.00", "2.50", "kg", true, true), 10.0f, 2.5f, 1000, 250, 2,
         liveBit | stableBit | tareBit},
        {"spaces of the display", frame("  7.5", " 0.0"), 7.5f, 0.0f, 75, 0, 1,
         liveBit | stableBit},
    };
    for (const Case& c : cases) {
        MapSource source;
        source.frame = c.frame;
        const Registers registers = registersOf(source);
        // Compared exactly and without a tolerance: the register has to hold the very float that
        // the literal stands for.
        EXPECT_EQ(floatAt(registers, 0), c.weight) << c.what;
        EXPECT_EQ(floatAt(registers, 2), c.tare) << c.what;
        EXPECT_EQ(intAt(registers, 4), c.weightDigits) << c.what;
        EXPECT_EQ(intAt(registers, 6), c.tareDigits) << c.what;
        EXPECT_EQ(registers[8], c.decimals) << c.what;
        EXPECT_EQ(registers[9], c.bits) << c.what;
    }
}

// The words are read here without high32(), so the order stays fixed even if the helper and the
// map were changed together.
TEST(RegisterMap, TheHighWordComesFirst) {
    MapSource source;
    source.frame = frame("12.34", "-1.00");
    const Registers registers = registersOf(source);
    // 12.34f is 0x414570A4; -100 is 0xFFFFFF9C.
    EXPECT_EQ(registers[0], 0x4145);
    EXPECT_EQ(registers[1], 0x70A4);
    EXPECT_EQ(registers[4], 0x0000);
    EXPECT_EQ(registers[5], 1234);
    EXPECT_EQ(registers[6], 0xFFFF);
    EXPECT_EQ(registers[7], 0xFF9C);
}

// A weight is published whole or not at all: an unreadable tare also takes away a weight that
// could be read. Clients then find NaN in the floats, the smallest 32-bit integer in the digits
// and 0 decimals, never a plausible 0.00.
TEST(RegisterMap, WithoutALiveFrameTheWeightIsNoneAtAll) {
    struct Case {
        const char* what;
        std::optional<FrameValues> frame;
    };
    // 99999999999 is a valid number, but its digits exceed 2147483647, the largest the two
    // registers can hold.
    const Case cases[] = {
        {"no frame within 2 s", std::nullopt},
        {"a display of no number", frame("-----", "0.00")},
        {"a tare of no number", frame("1.00", "OL")},
        {"a weight beyond 32 bits", frame("99999999999", "0")},
        {"an empty frame", frame("", "")},
    };
    for (const Case& c : cases) {
        MapSource source;
        source.frame = c.frame;
        source.toolBits = portOpenBit | historyBit;
        source.frames = 42;
        source.unit = "kg";
        const Registers registers = registersOf(source);
        // NaN is unequal even to itself, so EXPECT_EQ could not be used here.
        EXPECT_TRUE(std::isnan(floatAt(registers, 0))) << c.what;
        EXPECT_TRUE(std::isnan(floatAt(registers, 2))) << c.what;
        EXPECT_EQ(intAt(registers, 4), std::numeric_limits<std::int32_t>::min()) << c.what;
        EXPECT_EQ(intAt(registers, 6), std::numeric_limits<std::int32_t>::min()) << c.what;
        EXPECT_EQ(registers[8], 0) << c.what;
        // Neither live nor stable nor tared, but the tool's own bits and the count go on.
        EXPECT_EQ(registers[9], portOpenBit | historyBit) << c.what;
        EXPECT_EQ(high32(registers, 14), 42u) << c.what;
        // The unit is still known, as code 1 for kg.
        EXPECT_EQ(registers[16], 1) << c.what;
    }
}

// Every bit is set in the input, yet the bits for live, stable and tare must come from the frame
// alone. Without a frame all three stay off; with a moving, untared frame only liveBit is added.
TEST(RegisterMap, OnlyBitsThreeToSevenComeFromTheTool) {
    MapSource source;
    source.toolBits = 0xFFFF;
    EXPECT_EQ(registersOf(source)[9],
              sumOpenBit | readoutBit | portOpenBit | historyBit | brokerBit);
    source.frame = frame("1.00", "0.00", "kg", false, false);
    EXPECT_EQ(registersOf(source)[9],
              liveBit | sumOpenBit | readoutBit | portOpenBit | historyBit | brokerBit);
}

// The live frame's unit wins over the settings, which serve only when there is no frame or its
// unit is empty. An unknown unit in a frame gives 0 and does not fall back: "oz" with "kg" in the
// settings is not reported as kg.
TEST(RegisterMap, UnitsByTheirCode) {
    struct Case {
        std::optional<std::string> frameUnit;  // none: no live frame
        std::string settingsUnit;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"kg", "t", 1},         {"t", "kg", 2},         {"g", "kg", 3},
        {"lb", "kg", 4},        {"oz", "kg", 0},        {"", "lb", 4},
        {std::nullopt, "g", 3}, {std::nullopt, "t", 2}, {std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        MapSource source;
        source.unit = c.settingsUnit;
        if (c.frameUnit) {
            source.frame = frame("1.00", "0.00", *c.frameUnit);
        }
        EXPECT_EQ(registersOf(source)[16], c.code)
            << "frame " << c.frameUnit.value_or("(none)") << ", settings " << c.settingsUnit;
    }
}

// The 64-bit id fills registers 10 to 13 and the frame count 14 and 15, high word first. The
// values lie around each word's limit to catch a lost carry: 0x10000 puts a 1 into register 12,
// and 0x100000000 puts it into register 11.
TEST(RegisterMap, CountersAndIdsAcrossThirtyTwoBits) {
    struct Case {
        std::uint64_t id;
        std::uint32_t frames;
        std::array<std::uint16_t, 6> words;  // registers 10 to 15
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0, 0, 0}},
        {1, 1, {0, 0, 0, 1, 0, 1}},
        {0xFFFF, 0xFFFF, {0, 0, 0, 0xFFFF, 0, 0xFFFF}},
        {0x10000, 0x10000, {0, 0, 1, 0, 1, 0}},
        {0xFFFFFFFF, 0xFFFFFFFF, {0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {0x100000000, 0, {0, 1, 0, 0, 0, 0}},
        {0x0123456789ABCDEF, 0x89ABCDEF, {0x0123, 0x4567, 0x89AB, 0xCDEF, 0x89AB, 0xCDEF}},
        {std::numeric_limits<std::uint64_t>::max(), 7, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 7}},
    };
    for (const Case& c : cases) {
        MapSource source;
        source.lastRecordId = c.id;
        source.frames = c.frames;
        const Registers registers = registersOf(source);
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(registers[10 + i], c.words[i]) << "id " << c.id << ", register " << 10 + i;
        }
    }
}

// All of the first eight characters must be hex digits, in either case, or the generation is 0. A
// lenient number parser would accept the "0x" prefix or the minus sign, and would read "12345g78"
// as 0x12345. What follows the eighth digit is ignored.
TEST(RegisterMap, TheGenerationIsTheHistoryIdsFirstEightHexDigits) {
    struct Case {
        const char* historyId;
        std::uint32_t generation;
    };
    const Case cases[] = {
        {"89abcdef0123456789abcdef01234567", 0x89abcdef},
        {"00000001ffffffffffffffffffffffff", 1},
        {"FFFFFFFF00000000", 0xFFFFFFFF},
        {"0000000000000000", 0},
        {"", 0},
        {"not-hex-at-all", 0},
        {"0x123456789abcdef", 0},
        {"-1234567890", 0},
        {"12345g78abcdef", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generationOf(c.historyId), c.generation) << c.historyId;
        MapSource source;
        source.historyId = c.historyId;
        const Registers registers = registersOf(source);
        // The generation takes registers 17 and 18, the last two of the map.
        EXPECT_EQ(high32(registers, 17), c.generation) << c.historyId;
    }
}

}  // namespace
}  // namespace kav
