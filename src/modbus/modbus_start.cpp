// The Modbus TCP server's start: its settings' problems, where it listens, whom it obeys.
#include "modbus/modbus_start.h"

#include "settings/catalog.h"
#include "settings/setting_problem.h"

namespace kav {

// Logs the settings' problems first, so they are named even where listening is off, then builds
// the server and starts it. The caller owns the result, and the server keeps a reference to
// `commands`, which must outlive it.
std::unique_ptr<ModbusServer> startModbus(const OperatorLog& log, ToolEventListeners& listeners,
                                          const ModbusSettings& settings,
                                          const std::string& settingsPath, const std::string& unit,
                                          std::shared_ptr<const HistoryPlace> history,
                                          RemoteCommands& commands) {
    nameSettingProblems(log, settingsPath, settings.problems);
    if (!settings.listen) {
        return nullptr;
    }
    auto server = std::make_unique<ModbusServer>(settings, unit, std::move(history), commands);
    const std::string problem = server->start();
    // Returning here destroys the server, which is not yet among the listeners.
    if (!problem.empty()) {
        log.log(_("Modbus TCP server not started:") + " " + problem);
        log.debug("Modbus TCP server not started on " + server->address() + ": " + problem);
        return nullptr;
    }
    log.log(_("Modbus TCP server on") + " " + server->address());
    std::string obeys = "no commands";
    if (settings.commands) {
        obeys = "commands from ";
        if (settings.allowEvery) {
            obeys += "every address";
        }
        for (const std::string& address : settings.allow) {
            // Comparing places, not texts, finds the last entry, so an earlier duplicate of it
            // still gets its comma.
            obeys += address + (&address == &settings.allow.back() ? "" : ", ");
        }
        // Replaces the whole text, which would otherwise end after "commands from ".
        if (!settings.allowEvery && settings.allow.empty()) {
            obeys = "no commands (no address in <allow>)";
        }
    }
    log.debug("Modbus TCP server on " + server->address() + ", unit " +
              std::to_string(settings.unit) + ", " + obeys);
    // Added last, once it listens; returning the pointer leaves the object where the listeners
    // were told it is.
    listeners.add(*server);
    return server;
}

}  // namespace kav
