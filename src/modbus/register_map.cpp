// Turning the live frame, the tool's state and the history's newest record into registers.
#include "modbus/register_map.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace kav {

namespace {

// Builds the whole map from one MapSource, with no state kept between calls. The frame's texts are
// parsed twice, as floats and as whole numbers in the last digit, and both must succeed before any
// weight is shown. Wider values go through `put32`, which splits them over two registers:
// 0x12345678 becomes 0x1234, then 0x5678. It checks no bounds, so `at` + 1 must stay below
// `registerCount`.
void put32(Registers& registers, std::size_t at, std::uint32_t value) {
    registers[at] = static_cast<std::uint16_t>(value >> 16);
    registers[at + 1] = static_cast<std::uint16_t>(value & 0xFFFF);
}

void putFloat(Registers& registers, std::size_t at, float value) {
    put32(registers, at, std::bit_cast<std::uint32_t>(value));
}

// The text's number in the scale's last digit, exactly: "-12.34" is -1234. Nothing where the
// text is no number or does not fit.
std::optional<std::int32_t> inLastDigit(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != '.' && c != ' ') {
            digits += c;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses a number followed by other text, such as "12kg". Parsing in 64 bits
    // lets the range check see a value too big for 32 bits instead of cutting it.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::uint16_t decimalsOf(const std::string& text) {
    const std::size_t point = text.find('.');
    // "12.34" has 5 characters and its point at index 2, so 5 - 2 - 1 gives 2.
    return point == std::string::npos ? 0 : static_cast<std::uint16_t>(text.size() - point - 1);
}

std::optional<float> asFloat(const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // `strtof` leaves `end` at the start where it read nothing, so empty text is refused, as is
    // text after the number.
    if (end == text.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::uint16_t unitCode(const std::string& unit) {
    // The match is exact, so "KG" gives 0.
    return unit == "kg" ? 1 : unit == "t" ? 2 : unit == "g" ? 3 : unit == "lb" ? 4 : 0;
}

std::uint32_t generationOf(const std::string& historyId) {
    std::uint32_t value = 0;
    // Eight hex digits fill 32 bits exactly, so the value cannot overflow. A shorter id counts
    // with the digits it has: "1f" gives 31.
    const std::size_t length = std::min<std::size_t>(8, historyId.size());
    const auto [end, error] =
        std::from_chars(historyId.data(), historyId.data() + length, value, 16);
    return error == std::errc{} && end == historyId.data() + length ? value : 0;
}

Registers registersOf(const MapSource& source) {
    Registers registers{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto missing = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
    // The mask drops bits 0 to 2 of `toolBits`, which only the frame may set below.
    std::uint16_t bits =
        source.toolBits & (sumOpenBit | readoutBit | portOpenBit | historyBit | brokerBit);
    const FrameValues* frame = source.frame ? &*source.frame : nullptr;
    const std::optional<float> weight = frame ? asFloat(frame->weight) : std::nullopt;
    const std::optional<float> tare = frame ? asFloat(frame->tare) : std::nullopt;
    const std::optional<std::int32_t> weightDigits =
        frame ? inLastDigit(frame->weight) : std::nullopt;
    const std::optional<std::int32_t> tareDigits = frame ? inLastDigit(frame->tare) : std::nullopt;
    // One unreadable text blanks weight and tare alike and leaves the live bit and the decimals at
    // 0, even with a frame there.
    const bool live = weight && tare && weightDigits && tareDigits;
    putFloat(registers, 0, live ? *weight : nan);
    putFloat(registers, 2, live ? *tare : nan);
    put32(registers, 4, live ? static_cast<std::uint32_t>(*weightDigits) : missing);
    put32(registers, 6, live ? static_cast<std::uint32_t>(*tareDigits) : missing);
    if (live) {
        registers[8] = decimalsOf(frame->weight);
        bits |= liveBit;
        bits |= frame->stable ? stableBit : 0;
        bits |= frame->tared ? tareBit : 0;
    }
    registers[16] = unitCode(frame && !frame->unit.empty() ? frame->unit : source.unit);
    // Stored after the frame's bits are in: live, stable and port open give 1 + 2 + 32 = 35.
    registers[9] = bits;
    // The high half goes first, so id 0x100000002 fills registers 10 to 13 with 0, 1, 0, 2.
    put32(registers, 10, static_cast<std::uint32_t>(source.lastRecordId >> 32));
    put32(registers, 12, static_cast<std::uint32_t>(source.lastRecordId & 0xFFFFFFFF));
    put32(registers, 14, source.frames);
    put32(registers, 17, generationOf(source.historyId));
    return registers;
}

}  // namespace kav
