// The OPC UA server's start: its settings' problems, the user's password, unsafe choices named.
#include "opcua/opcua_start.h"

#include "settings/catalog.h"
#include "settings/password_file.h"
#include "settings/setting_problem.h"

namespace kav {

namespace {

// What a password may be: more is a file that holds something else.
constexpr std::size_t maxPasswordLength = 1024;

// The user's password, or empty with the problem in the log: the server then runs for readers.
std::string userPassword(const OperatorLog& log, const OpcuaSettings& settings,
                         const std::string& settingsPath) {
    // Without a user name or a password file the password stays empty and nothing is logged here.
    if (settings.username.empty() || settings.passwordFile.empty()) {
        return {};
    }
    // The problem text follows the file's name in the log line, hence the leading space below: a
    // file pw.txt with nothing in it gives "pw.txt holds no password: no client may call the
    // scale's methods".
    PasswordRead read = readPasswordFile(settings.passwordFile, maxPasswordLength, "OPC UA");
    if (read.problem.empty() && read.password.empty()) {
        read.problem = " holds no password";
    }
    if (!read.problem.empty()) {
        nameSettingProblems(log, settingsPath,
                            {{"opcua/passwordfile", settings.passwordFile, "",
                              "OPC UA setting \"passwordfile\" " + settings.passwordFile +
                                  read.problem + ": no client may call the scale's methods"}});
        return {};
    }
    // Moved explicitly, since a member of a local is not moved by a plain return.
    return std::move(read.password);
}

}  // namespace

std::unique_ptr<OpcuaServer> startOpcua(const OperatorLog& log, ToolEventListeners& listeners,
                                        const OpcuaSettings& settings, const OpcuaStart& start,
                                        std::shared_ptr<const HistoryPlace> history,
                                        RemoteCommands& commands) {
    // Comes before the listen check, so problems in the settings are named even where the server
    // is switched off.
    nameSettingProblems(log, start.settingsPath, settings.problems);
    if (!settings.listen) {
        return nullptr;
    }
    OpcuaServerSetup setup;
    // The password file is read here, after the listen check, so a server that is off neither
    // reads it nor logs about it.
    setup.security = {start.pkiFolder,   settings.bind,
                      settings.port,     settings.allowNone,
                      settings.username, userPassword(log, settings, start.settingsPath)};
    setup.identity = {settings.manufacturer, settings.model, settings.serialNumber, start.version};
    setup.unit = start.unit;
    auto server = std::make_unique<OpcuaServer>(std::move(setup), std::move(history), commands);
    const std::string problem = server->start();
    if (!problem.empty()) {
        log.log(_("OPC UA server not started:") + " " + problem);
        // url() is built from the setup alone, so it still answers after a failed start.
        log.debug("OPC UA server not started on " + server->url() + ": " + problem);
        return nullptr;
    }
    log.log(_("OPC UA server on") + " " + server->url());
    if (settings.allowNone && !isLoopbackBind(settings.bind)) {
        log.log(_("OPC UA without security on an address other than loopback (unsafe):") + " " +
                server->url());
    }
    // Added only once start() has succeeded: a server that failed is destroyed on return and must
    // not be among the listeners.
    listeners.add(*server);
    return server;
}

}  // namespace kav
