// Starting the OPC UA server as the settings say, and naming in the log what keeps it off.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/tool/opcua_values.h"
#include "core/tool/operator_log.h"
#include "core/tool/remote_commands.h"
#include "core/tool/tool_events.h"
#include "opcua/opcua_server.h"

namespace kav {

// The server's certificates, beside the history (in the working directory).
inline constexpr std::string_view opcuaPkiFolder = "pki";

// Where and as what the server is started.
struct OpcuaStart {
    std::string settingsPath;  // for the problems' lines
    std::string pkiFolder;     // pki/ beside the history
    std::string unit;          // the settings' unit
    std::string version;       // the tool's, as the scale's software revision
};

// The settings' problems named, the password read from its file, the server started and added
// to the listeners; nothing where the settings keep it off or it could not start (the log says
// why).
std::unique_ptr<OpcuaServer> startOpcua(const OperatorLog& log, ToolEventListeners& listeners,
                                        const OpcuaSettings& settings, const OpcuaStart& start,
                                        std::shared_ptr<const HistoryPlace> history,
                                        RemoteCommands& commands);

}  // namespace kav
