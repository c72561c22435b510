// The simulated scale's reading of what the tool sends: commands and control codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kav::sim {

// Something the tool sent, recognised from the byte stream.
struct ReceivedCommand {
    enum class Kind { Readout, Delete, Tare, Zero, Channel, Unknown };
    Kind kind;
    std::uint8_t scaleByte = 0;  // Tare and Zero: the scale number the code was meant for
    std::string channel;         // Channel: the two digits
    std::string bytes;           // Unknown: the bytes nobody asked for
};

// A short readable form: "readout", "tare 01", "channel 05", "unknown FF 41".
std::string describe(const ReceivedCommand& command);

// Bytes as blank-separated hex pairs, cut short after `limit` bytes.
std::string hexText(std::string_view bytes, std::size_t limit = 32);

// Picks commands and control codes out of the bytes the tool writes. Every one of them ends in
// ETX, and a read may hold part of one, several, or stray bytes, so input is buffered until an
// ETX completes something.
class CommandRecognizer {
  public:
    explicit CommandRecognizer(std::uint8_t ownScaleByte) : ownScaleByte_(ownScaleByte) {}

    // Everything recognised in this burst, in order; stray bytes come as one Unknown at the end.
    std::vector<ReceivedCommand> feed(std::string_view bytes);

    // Forgets a half-received command, e.g. after bytes arrived at the wrong line speed.
    void reset() { pending_.clear(); }

  private:
    bool completeCommand(std::vector<ReceivedCommand>& found, std::string& stray);

    std::uint8_t ownScaleByte_;
    std::string pending_;
};

}  // namespace kav::sim
