// Starting the Modbus TCP server as the settings say, and naming in the log what keeps it off.
#pragma once

#include <memory>
#include <string>

#include "core/tool/modbus_values.h"
#include "core/tool/operator_log.h"
#include "core/tool/remote_commands.h"
#include "core/tool/tool_events.h"
#include "modbus/modbus_server.h"

namespace kav {

// The settings' problems named, the server started and added to the listeners; nothing where
// the settings keep it off or it could not start (the log says why).
std::unique_ptr<ModbusServer> startModbus(const OperatorLog& log, ToolEventListeners& listeners,
                                          const ModbusSettings& settings,
                                          const std::string& settingsPath, const std::string& unit,
                                          std::shared_ptr<const HistoryPlace> history,
                                          RemoteCommands& commands);

}  // namespace kav
