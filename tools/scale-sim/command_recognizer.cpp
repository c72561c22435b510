// Picking commands out of the tool's bytes, and the readable forms of what was received.
#include "command_recognizer.h"

#include <cstdio>

namespace kav::sim {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view readoutCommand = "\xA5\x5A\xC7\x00\x00\x38\x03"sv;
constexpr std::string_view deleteCommand = "\xA5\x5A\xC8\x00\x00\x37\x03"sv;
constexpr std::string_view tareCode = "\x31\xCE\x03"sv;
constexpr std::string_view zeroCode = "\x33\xCC\x03"sv;
constexpr std::string_view channelPrefix = "00#f"sv;
constexpr char ETX = '\x03';
// The longest command is 7 bytes; while no ETX has come, older bytes cannot start one.
constexpr std::size_t longestCommand = 7;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string hexPair(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

std::string hexText(std::string_view bytes, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        text += (i == 0 ? "" : " ") + hexPair(static_cast<std::uint8_t>(bytes[i]));
    }
    if (bytes.size() > limit) {
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

std::string describe(const ReceivedCommand& command) {
    using Kind = ReceivedCommand::Kind;
    switch (command.kind) {
        case Kind::Readout:
            return "readout";
        case Kind::Delete:
            return "delete";
        case Kind::Tare:
            return "tare " + hexPair(command.scaleByte);
        case Kind::Zero:
            return "zero " + hexPair(command.scaleByte);
        case Kind::Channel:
            return "channel " + command.channel;
        case Kind::Unknown:
            return "unknown " + hexText(command.bytes);
    }
    return "?";
}

std::vector<ReceivedCommand> CommandRecognizer::feed(std::string_view bytes) {
    std::vector<ReceivedCommand> found;
    std::string stray;
    for (const char byte : bytes) {
        pending_ += byte;
        if (byte == ETX) {
            if (!completeCommand(found, stray)) {
                // An unmatched ETX may still be our scale number 03 in front of a control code.
                const bool mayStartCode = static_cast<std::uint8_t>(byte) == ownScaleByte_;
                stray += pending_.substr(0, pending_.size() - (mayStartCode ? 1 : 0));
                pending_.erase(0, pending_.size() - (mayStartCode ? 1 : 0));
            }
        } else if (pending_.size() >= longestCommand) {
            const std::size_t hopeless = pending_.size() - (longestCommand - 1);
            stray += pending_.substr(0, hopeless);
            pending_.erase(0, hopeless);
        }
    }
    if (!stray.empty()) {
        found.push_back({ReceivedCommand::Kind::Unknown, 0, {}, stray});
    }
    return found;
}

bool CommandRecognizer::completeCommand(std::vector<ReceivedCommand>& found, std::string& stray) {
    using Kind = ReceivedCommand::Kind;
    const std::string_view text = pending_;
    ReceivedCommand command{Kind::Unknown, 0, {}, {}};
    std::size_t length = 0;
    if (text.ends_with(readoutCommand)) {
        command.kind = Kind::Readout;
        length = readoutCommand.size();
    } else if (text.ends_with(deleteCommand)) {
        command.kind = Kind::Delete;
        length = deleteCommand.size();
    } else if (text.size() > tareCode.size() &&
               (text.ends_with(tareCode) || text.ends_with(zeroCode))) {
        command.kind = text.ends_with(tareCode) ? Kind::Tare : Kind::Zero;
        length = tareCode.size() + 1;
        command.scaleByte = static_cast<std::uint8_t>(text[text.size() - length]);
    } else if (text.size() >= channelPrefix.size() + 3) {
        const std::string_view tail = text.substr(text.size() - channelPrefix.size() - 3);
        if (tail.starts_with(channelPrefix) && isDigit(tail[4]) && isDigit(tail[5])) {
            command.kind = Kind::Channel;
            command.channel = std::string(tail.substr(4, 2));
            length = tail.size();
        }
    }
    if (length == 0) {
        return false;
    }
    stray += text.substr(0, text.size() - length);
    pending_.clear();
    found.push_back(std::move(command));
    return true;
}

}  // namespace kav::sim
