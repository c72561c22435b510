// The <opcua> settings as read at load: where the OPC UA server listens, who may call its
// methods, how its channels are secured and what it says of the scale.
#pragma once

#include <string>

#include "setting_problem.h"

namespace kav {

inline constexpr int defaultOpcuaPort = 4840;

// <opcua><port>4840</port><bind>127.0.0.1</bind><username>…</username>
// <passwordfile>…</passwordfile><security>…</security></opcua>. The server is on only where the
// element names a port; a bind or port that is none keeps it off rather than opening it
// somewhere unmeant.
struct OpcuaSettings {
    bool listen = false;  // <opcua> named a port and nothing keeps the server off
    int port = defaultOpcuaPort;
    std::string bind = "127.0.0.1";
    // The one user who may call the scale's methods; without a name (or its password) nobody
    // may. Anonymous clients read.
    std::string username;
    std::string passwordFile;
    // <security>none</security>: channels without signing and encryption on every bind; the
    // log names it as unsafe where the bind is not loopback.
    bool allowNone = false;
    // What the server says of the scale (its identification); empty when the settings say
    // nothing.
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    SettingProblems problems;
};

// Whether a bind is the loopback address a local client names (127.0.0.1 or ::1). The rest of
// 127.0.0.0/8 counts as any other address: a server bound there asks for encryption too.
inline bool isLoopbackBind(const std::string& bind) {
    return bind == "127.0.0.1" || bind == "::1";
}

}  // namespace kav
