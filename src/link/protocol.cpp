#include "protocol.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "core/tool/tool.h"
#include "settings/catalog.h"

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

void sendcommand(Tool& tool, std::string_view command) {
    tool.state.lastcommand = std::string(command);
    tool.debug("send " + printableBytes(command));
    tool.port.write(std::string(command));
}

void sendcontrol(Tool& tool, std::string_view code) {
    const std::string text = tool.state.scalenumber + " " + std::string(code);
    for (int send = 0; send < 3; ++send) {
        tool.debug("send " + text);
        tool.port.write(hexToBytes(text));
        tool.clock.pause(sendpause);
    }
}

void switchchannel(Tool& tool, const std::string& channel) {
    tool.log(_("switching to channel") + " " + channel);
    const std::string frame = "00#f" + channel + ETX;
    for (int send = 0; send < 3; ++send) {
        tool.port.write(frame);
        tool.debug("send 00#f" + channel);
        tool.port.flush();
        if (send < 2) {
            tool.clock.pause(sendpause);
        }
    }
    tool.state.settings.set("channel", channel);
    tool.window.refresh();
}

}  // namespace kav
