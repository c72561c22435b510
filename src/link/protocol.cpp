// Command bytes from hex text, the trace's printable form of bytes, and the sends to the scale.
#include "protocol.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "core/tool/constants.h"

namespace kav {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string hexToBytes(std::string_view hex) {
    std::string bytes;
    std::size_t pos = 0;
    while (pos < hex.size()) {
        if (hex[pos] == ' ') {
            ++pos;
            continue;
        }
        const int high = hexDigit(hex[pos]);
        const int low = pos + 1 < hex.size() ? hexDigit(hex[pos + 1]) : -1;
        if (high < 0 || low < 0) {
            throw std::invalid_argument(
                "non-hexadecimal number found in fromhex() arg at position " +
                std::to_string(high < 0 ? pos : pos + 1));
        }
        bytes += static_cast<char>(high * 16 + low);
        pos += 2;
    }
    return bytes;
}

std::string printableBytes(std::string_view bytes) {
    std::string text = "b'";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + "'";
}

void sendcommand(const Wire& wire, std::string_view command) {
    wire.trace.line("send " + printableBytes(command));
    wire.port.write(std::string(command));
}

void sendcontrol(const Wire& wire, const std::string& scalenumber, std::string_view code) {
    const std::string text = scalenumber + " " + std::string(code);
    for (int send = 0; send < 3; ++send) {
        wire.trace.line("send " + text);
        wire.port.write(hexToBytes(text));
        wire.clock.pause(sendpause);
    }
}

void sendchannelswitch(const Wire& wire, const std::string& channel) {
    const std::string frame = "00#f" + channel + ETX;
    for (int send = 0; send < 3; ++send) {
        wire.port.write(frame);
        wire.trace.line("send 00#f" + channel);
        wire.port.flush();
        if (send < 2) {
            wire.clock.pause(sendpause);
        }
    }
}

}  // namespace kav
