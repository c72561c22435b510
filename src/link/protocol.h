// The scale's protocol: its command frames and key frames, and sending them on the wire.
#pragma once

#include <string>
#include <string_view>

#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/serial_port.h"

namespace kav {

using namespace std::string_view_literals;

// Command frames, byte for byte as the scale expects them.
inline constexpr std::string_view readcommand = "\xA5\x5A\xC7\x00\x00\x38\x03"sv;
inline constexpr std::string_view deletecommand = "\xA5\x5A\xC8\x00\x00\x37\x03"sv;
// Control codes as hex text; the scale number goes in front when they are sent.
inline constexpr std::string_view taracommand = "31 CE 03";
inline constexpr std::string_view nullcommand = "33 CC 03";

inline constexpr char ETX = '\x03';
inline constexpr char STX = '\x02';

// Key frames the scale sends when its own keys are pressed.
inline constexpr std::string_view printkeyframe = "\x02\x32\x32\x02\x32\x32"sv;
inline constexpr std::string_view addkeyframe = "\x02\x34\x34\x02\x34\x34"sv;
inline constexpr std::string_view totalkeyframe = "\x02\x36\x36\x02\x36\x36"sv;

// Hex pairs separated by blanks to bytes; throws std::invalid_argument on anything else.
std::string hexToBytes(std::string_view hex);
// Bytes in the printable, escaped form of the debug trace: b'\xa5Z\xc7\x00\x008\x03'.
std::string printableBytes(std::string_view bytes);

// What the wire needs to send: the port, the pauses between sends, and the trace of each send.
struct Wire {
    SerialPort& port;
    Clock& clock;
    const DebugTrace& trace;
};

// Sends a command frame once.
void sendcommand(const Wire& wire, std::string_view command);
// Sends a control code three times, each preceded by the scale number; throws
// std::invalid_argument before the first write when the number is no hex pair.
void sendcontrol(const Wire& wire, const std::string& scalenumber, std::string_view code);
// Sends the switch to another transmission channel three times, with pauses between.
void sendchannelswitch(const Wire& wire, const std::string& channel);

}  // namespace kav
