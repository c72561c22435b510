// A network server's <port> and <bind> in its settings element (<opcua>, <modbus>), read alike:
// a bad one keeps the server off rather than opening it somewhere unmeant.
#pragma once

#include <string>

#include "core/tool/settings_record.h"
#include "settings/extended_values_read.h"

namespace kav {

// How the problems name the server: "opcua", "OPC UA setting", "the OPC UA server".
struct ServerWords {
    std::string element;
    std::string setting;
    std::string server;
};

// Reads `child` into `settings` (its `listen`, `port`, `bind` and `problems`) where it is <port>
// or <bind>; false for any other element. A good port turns the server on; a bad bind sets
// `badBind`, which keeps it off whatever the port says.
template <typename Settings>
bool readServerAddress(const XmlElement& child, const ServerWords& words, Settings& settings,
                       bool& badBind) {
    const std::string& text = child.text;
    if (child.name == "port") {
        if (const std::optional<int> number = portNumber(text)) {
            settings.port = *number;
            settings.listen = true;
        } else {
            settings.problems.push_back({words.element + "/port", text, "off",
                                         words.setting +
                                             " \"port\" is no port number (1 to 65535): \"" + text +
                                             "\", " + words.server + " stays off"});
        }
        return true;
    }
    if (child.name == "bind") {
        if (const std::optional<std::string> address = bindAddress(text)) {
            settings.bind = *address;
        } else {
            badBind = true;
            settings.problems.push_back({words.element + "/bind", text, "off",
                                         words.setting + " \"bind\" is no IP address: \"" + text +
                                             "\", " + words.server + " stays off"});
        }
        return true;
    }
    return false;
}

}  // namespace kav
