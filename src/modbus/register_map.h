// The Modbus register map of the scale: what each of the 19 registers holds, made from what the
// tool knows at the moment of a read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kav {

inline constexpr std::size_t registerCount = 19;
using Registers = std::array<std::uint16_t, registerCount>;

// The holding register a command is written to: 1 tares, 2 zeroes, 3 prints.
inline constexpr int commandRegister = 100;

// Bits of register 9.
enum StatusBit : std::uint16_t {
    liveBit = 1 << 0,  // a frame within 2 s
    stableBit = 1 << 1,
    tareBit = 1 << 2,
    sumOpenBit = 1 << 3,
    readoutBit = 1 << 4,
    portOpenBit = 1 << 5,
    historyBit = 1 << 6,
    brokerBit = 1 << 7,
};

// The last live frame as decoded.
struct FrameValues {
    std::string weight;  // as the display shows it, with the frame's decimals
    std::string tare;
    std::string unit;
    bool stable = false;
    bool tared = false;
};

// What the map is made of. `frame` is there only while it is live (a frame within 2 s).
struct MapSource {
    std::optional<FrameValues> frame;
    // Bits 3 to 7, as the main thread last told them.
    std::uint16_t toolBits = 0;
    std::uint64_t lastRecordId = 0;
    std::string historyId;
    std::uint32_t frames = 0;
    // The unit register 16 names while no frame is live: the settings'.
    std::string unit;
};

// The 19 registers, 32- and 64-bit values high word first. Without a live frame the weight and
// tare registers hold NaN and the int32 minimum, never an older weight.
Registers registersOf(const MapSource& source);

// The unit's code in register 16: 1 kg, 2 t, 3 g, 4 lb, 0 any other.
std::uint16_t unitCode(const std::string& unit);

// The history's generation in registers 17-18: the history id's first 8 hex digits, 0 where it
// has none.
std::uint32_t generationOf(const std::string& historyId);

}  // namespace kav
