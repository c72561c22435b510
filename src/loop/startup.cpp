// The command line read, its help and version texts, and the start: settings, catalog, ports.
#include "startup.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <utility>

#include "core/tool/constants.h"
#include "core/tool/operator_log.h"
#include "core/tool/paths.h"
#include "core/tool/port_names.h"
#include "core/tool/tool_state.h"
#include "loop/screen.h"
#include "settings/catalog.h"
#include "settings/settings_file.h"
#include "sheets/spreadsheets.h"

namespace kav {

namespace {

// The port of the settings is listed by the system or is a device that exists; the
// placeholder "<please choose>" names no port.
bool configuredPortPresent(const ToolState& state) {
    const std::string name = portNameOf(state.settings.get("comport"));
    if (name.empty() || name.starts_with('<')) {
        return true;
    }
    for (const PortInfo& port : state.portlist) {
        if (port.name == name || "/dev/" + port.name == name) {
            return true;
        }
    }
#ifdef _WIN32
    // Windows' list misses ports (those Wine links in, some virtual ones): a COM port is
    // trusted to be there until its open says otherwise, in the system's own words.
    return name.starts_with("COM") || admittedPortName(name).has_value();
#else
    return !name.starts_with("COM") && admittedPortName(name).has_value();
#endif
}

// Qt's own options, as QGuiApplication and QApplication document them, with how each takes
// its value: Qt reads them from the window's arguments, and any other word is a mistake.
enum class QtValue { none, next, nextOrJoined, joined };
struct QtOption {
    std::string_view name;
    QtValue value;
};
constexpr QtOption qtOptions[] = {
    {"-platform", QtValue::next},        {"-platformpluginpath", QtValue::next},
    {"-platformtheme", QtValue::next},   {"-plugin", QtValue::next},
    {"-qwindowgeometry", QtValue::next}, {"-qwindowicon", QtValue::next},
    {"-qwindowtitle", QtValue::next},    {"-session", QtValue::next},
    {"-display", QtValue::next},         {"-geometry", QtValue::next},
    {"-style", QtValue::nextOrJoined},   {"-stylesheet", QtValue::nextOrJoined},
    {"-widgetcount", QtValue::none},     {"-reverse", QtValue::none},
    {"-qmljsdebugger", QtValue::joined}, {"-dialogs", QtValue::joined},
    {"-fontengine", QtValue::joined},
};

// Qt reads "--platform" as "-platform".
std::string_view qtSpelling(std::string_view argument) {
    return argument.starts_with("--") ? argument.substr(1) : argument;
}

// How many arguments from `i` on a Qt option takes (1 or 2); 0 when arguments[i] is none of
// them, and the problem when its value is missing.
std::size_t qtOptionLength(const std::vector<std::string>& arguments, std::size_t i,
                           std::string& problem) {
    const std::string_view argument = qtSpelling(arguments[i]);
    for (const QtOption& option : qtOptions) {
        const bool joinable =
            option.value == QtValue::joined || option.value == QtValue::nextOrJoined;
        if (joinable && argument.starts_with(option.name) &&
            argument.substr(option.name.size()).starts_with('=')) {
            return 1;
        }
        if (argument != option.name || option.value == QtValue::joined) {
            continue;
        }
        if (option.value == QtValue::none) {
            return 1;
        }
        if (i + 1 >= arguments.size()) {
            problem = arguments[i] + " needs a value";
            return 0;
        }
        return 2;
    }
    return 0;
}

// The words of a command line without an action: Qt's own options, or the first mistake.
std::string qtArgumentProblem(const std::vector<std::string>& arguments, std::size_t first) {
    for (std::size_t i = first; i < arguments.size();) {
        std::string problem;
        const std::size_t length = qtOptionLength(arguments, i, problem);
        if (!problem.empty()) {
            return problem;
        }
        if (length == 0) {
            return arguments[i] == "-debug" ? "-debug goes first"
                                            : "unknown argument \"" + arguments[i] + "\"";
        }
        i += length;
    }
    return {};
}

}  // namespace

bool debugRequested(const std::vector<std::string>& arguments) {
    return arguments.size() >= 2 && arguments[1] == "-debug";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    using Request = CommandLineRequest;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            return {Request::help, {}, {}};
        }
        if (arguments[i] == "--version") {
            return {Request::version, {}, {}};
        }
    }
    const std::pair<std::string_view, Request> modes[] = {
        {"--headless", Request::headless},
        {"--read-out", Request::readOut},
        {"--weight", Request::weight},
        {"--list-ports", Request::listPorts},
    };
    std::optional<Request> mode;
    std::string file;
    bool deleteAfter = false;
    std::vector<std::string> others;
    for (std::size_t i = debugRequested(arguments) ? 2 : 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto known = std::find_if(std::begin(modes), std::end(modes),
                                        [&](const auto& entry) { return entry.first == argument; });
        if (argument == "--backup-history") {
            if (mode || i + 1 >= arguments.size() || arguments[i + 1].starts_with("-")) {
                return {Request::invalid,
                        mode ? "--backup-history goes alone"
                             : "--backup-history needs the name of the copy",
                        {}};
            }
            mode = Request::backupHistory;
            file = arguments[++i];
        } else if (known != std::end(modes)) {
            if (mode && *mode != known->second) {
                return {Request::invalid,
                        *mode == Request::backupHistory ? "--backup-history goes alone"
                        : *mode == Request::listPorts || known->second == Request::listPorts
                            ? "--list-ports goes alone"
                            : "--headless, --read-out and --weight go alone",
                        {}};
            }
            mode = known->second;
        } else if (argument == "--delete") {
            deleteAfter = true;
        } else {
            others.push_back(argument);
        }
    }
    if (deleteAfter && mode != Request::readOut) {
        return {Request::invalid, "--delete goes only with --read-out", {}};
    }
    if (!mode) {
        std::string problem = qtArgumentProblem(arguments, debugRequested(arguments) ? 2 : 1);
        return {problem.empty() ? Request::run : Request::invalid, std::move(problem), {}};
    }
    if (!others.empty()) {
        return {Request::invalid,
                "unknown argument \"" + others.front() + "\" (-debug goes first)",
                {}};
    }
    return {deleteAfter ? Request::readOutAndDelete : *mode, {}, file};
}

CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments) {
    return parseCommandLine(arguments).request;
}

bool displayNamed(const std::vector<std::string>& arguments,
                  const std::function<std::string(const char*)>& environment) {
    std::string platform = environment("QT_QPA_PLATFORM");
    bool displayArgument = false;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        const std::string_view argument = qtSpelling(arguments[i]);
        if (argument == "-platform") {
            platform = arguments[i + 1];
        }
        displayArgument = displayArgument || argument == "-display";
    }
    const bool x11 = displayArgument || !environment("DISPLAY").empty();
    if (platform.empty()) {
        return x11 || !environment("WAYLAND_DISPLAY").empty();
    }
    // A list tried in its order ("wayland;xcb"), each name maybe with options after ":". Any
    // other platform (offscreen, vnc, eglfs, wayland) is left to Qt.
    std::istringstream names(platform);
    for (std::string name; std::getline(names, name, ';');) {
        if (name.substr(0, name.find(':')) != "xcb" || x11) {
            return true;
        }
    }
    return false;
}

std::string usageProblemText(const std::string& problem) {
    const std::string help = helpText();
    return "kav-setup: " + problem + " (see kav-setup --help)\n" +
           help.substr(0, help.find('\n') + 1);
}

std::string helpText() {
    const std::pair<std::string, std::string> options[] = {
        {"-debug", "as the first argument: append a debug trace to " + std::string(debugfile) +
                       " in the working directory"},
#ifdef _WIN32
        {"--headless", "run without a window: the log on standard output, reconnect on unless"},
        {"", "the settings say otherwise; Ctrl+C, closing the console, taskkill without /F,"},
        {"", "logging off and shutting down end it as Exit"},
        {"--install-service NAME", ""},
        {"", "register the Windows service kav-setup-NAME (an administrator's prompt): started"},
        {"", "with Windows and again after a failure, as LocalService, working in"},
        {"", "%ProgramData%\\kav-setup\\NAME, its settings there and its log in kav-setup.log;"},
        {"", "with --folder DIR in DIR, with --account ACCOUNT as ACCOUNT (its password in"},
        {"", "KAV_SERVICE_PASSWORD); net start and net stop start and end it"},
        {"--remove-service NAME", ""},
        {"", "stop kav-setup-NAME and remove it; its folder stays"},
#else
        {"--headless", "run without a window or display (a service): the log on standard output,"},
        {"", "reconnect on unless the settings say otherwise; SIGTERM or SIGINT end it as Exit,"},
        {"", "SIGHUP opens " + std::string(debugfile) + " afresh"},
#endif
        {"--read-out", "read the scale's stored records into the folder of the settings and print"},
        {"", "the file's path"},
        {"--delete",
         "with --read-out: then delete them in the scale, once the file is on the disk"},
        {"--weight", "print one live frame (within 5 s) as the JSON of /api/latest"},
        {"--list-ports", "print the serial ports as the port drop-down shows them, each with its"},
#ifdef _WIN32
        {"", "description, COM ports as Device Manager names them"},
#else
        {"", "stable names under " + std::string(stablePortFolder) + " (Linux)"},
#endif
        {"--backup-history FILE", ""},
        {"", "copy the history of the working directory into FILE, a new file, while the"},
        {"", "tool may run (SQLite's online backup); prints FILE"},
        {"-h, --help", "print this text and exit"},
        {"--version", "print the version and exit"},
        {"", "without an action, only Qt's own options go on, to the window (-platform,"},
        {"", "-style, -display, ...); any other word exits with the code of wrong arguments"},
    };
    const std::pair<std::string, std::string> files[] = {
        {std::string(settingsfile), "settings, in the working directory"},
        {std::string(debugfile), "debug trace, in the working directory (with -debug)"},
        {"locale/<language>/LC_MESSAGES/kav-com.mo", "English and German texts"},
        {std::string(iconfile), "window icon"},
        {std::string(logfilename) + ", KAV.csv", "datalogger and journal, in the chosen folder"},
        {"YYYY-MM-DD-hh-mm-ss.csv", "read-outs of the scale's memory, in the chosen folder"},
        {"YYYY-MM-DD-hh-mm-ss-rejected.txt",
         "beside a read-out: its lines that were no record, as the scale sent them"},
        {"*.xlsx", "spreadsheets beside the CSV files, when chosen in the Settings menu"},
    };
    // Printed before the settings and catalogs are read, so it stays in English.
    std::ostringstream text;
    text << "Usage: kav-setup [-debug] [--headless | --read-out [--delete] | --weight | "
            "--list-ports | --backup-history FILE]\n"
         << "KAV-Setup-Tool " << programversion
         << ": live weight, read-out and journal of a KAV scale on a serial port.\n\nOptions:\n";
    for (const auto& [option, meaning] : options) {
        text << "  " << std::left << std::setw(14) << option << meaning << "\n";
    }
    text << "\nExit codes of --read-out and --weight: " << actionDone << " done, "
         << actionScaleFailed << " the scale did not answer or the\ntransaction did not finish, "
         << actionUsage << " wrong arguments, " << actionNoPort
         << " no settings file or the port cannot\nbe opened, " << actionNotSaved
         << " records read but no folder took the file (nothing deleted),\n"
         << actionRescued
         << " the read-out did not finish and what came is in the printed -rescued file\n(nothing "
            "deleted).\n"
         << "Exit codes of --backup-history: " << actionDone << " copied, " << actionScaleFailed
         << " not copied (the reason on standard error), " << actionUsage << " wrong arguments.\n";
    text << "\nFiles:\n";
    for (const auto& [file, meaning] : files) {
        text << "  " << file << "\n      " << meaning << "\n";
    }
    text << "\nThe logged weights are served as JSON over HTTP on port " << serverport
         << " unless the settings\nname another (<feed><port> in their extended section).\n";
    return text.str();
}

std::string versionText() {
    return "kav-setup " + std::string(programversion) + "\n";
}

std::string startup(ToolState& state, SerialPort& port, const std::string& settingsPath,
                    const std::string& workingDirectory, const std::string& catalogDirectory,
                    SettingsLoad* settingsLoad, bool withPorts) {
    // Without a settings file the defaults and the start message come from the English catalog.
    if (!std::filesystem::exists(pathFromUtf8(settingsPath))) {
        installCatalog("en", catalogDirectory);
    }
    state.workingdirectory = workingDirectory;
    state.events.add(state.screen);
    SettingsLoad load = loadsettings(state, settingsPath, workingDirectory);
    std::string initialMessage;
    if (!load.found) {
        initialMessage = _("Setting-File not found, using defaultsettings");
    }
    const std::string language = state.settings.get("language");
    const std::string catalogProblem = installCatalog(language, catalogDirectory);
    // The file's problems and the defaults standing in for what it lacks ("<please choose>")
    // were worded before the file named its language: read once more, they are in it.
    if (load.found && !load.problems.empty() && catalogProblem.empty() && language != "en") {
        load = loadsettings(state, settingsPath, workingDirectory);
    }
    // The saved port is connected to by itself once the loop runs.
    state.line.askQuickstart(load.portAdmitted);
    if (!catalogProblem.empty() && language != "en") {
        OperatorLog::keepBeforeWindow(state.messages, "No catalog for language \"" + language +
                                                          "\" (" + catalogProblem +
                                                          "): texts are shown in English");
    }
    // A broken file is named in the log; it is left alone until the operator saves.
    for (const auto& problem : load.problems) {
        OperatorLog::keepBeforeWindow(state.messages,
                                      settingsPath + ": " + problem + _(", using the default"));
    }

    if (settingsLoad != nullptr) {
        *settingsLoad = load;
    }
    if (withPorts) {
        listports(state, port);
        // A port the file names that is not there now (a USB adapter unplugged) is said at
        // once, instead of a window that waits without a word.
        if (const std::string missing = missingportline(state); load.found && !missing.empty()) {
            OperatorLog::keepBeforeWindow(state.messages, missing);
        }
    }
    if (!state.messages.empty()) {
        initialMessage = state.messages;
    }
    return initialMessage;
}

void listports(ToolState& state, SerialPort& port) {
    state.portlist = port.listPorts();
    std::sort(state.portlist.begin(), state.portlist.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
}

std::vector<std::string> portentries(const ToolState& state) {
    std::vector<std::string> entries;
    for (const auto& port : state.portlist) {
        // A port the system describes not at all is shown bare, without a dangling " - ".
        entries.push_back(port.description.empty() ? port.name
                                                   : port.name + " - " + port.description);
    }
    return entries;
}

std::string missingportline(const ToolState& state) {
    if (configuredPortPresent(state)) {
        return {};
    }
    return _("port not found:") + " " + portNameOf(state.settings.get("comport"));
}

WindowSetup windowSetup(const ToolState& state, const std::string& initialMessage) {
    WindowSetup setup;
    setup.title = "KAV-Setup-Tool v" + std::string(programversion);
    setup.iconPath = state.iconpath;
    setup.portList = portentries(state);
    setup.comport = state.settings.get("comport");
    setup.channel = state.settings.get("channel");
    setup.folder = state.settings.get("folder");
    setup.message = initialMessage;
    setup.reconnect = reconnectchosen(state);
    setup.spreadsheet = spreadsheetchosen(state);

    WindowTexts& t = setup.texts;
    t.settingsMenu = _("Settings");
    t.saveSettings = _("Save Current Settings as default");
    t.changeUnit = _("Change Unit");
    t.datalogger = _("Datalogger");
    t.exit = _("Exit");
    t.helpMenu = _("Help");
    t.about = _("About...");
    t.languageMenu = _("Language");
    t.english = _("English");
    t.german = _("German");
    t.weightFrame = _("weight");
    t.connectionFrame = _("connection - port");
    t.channelFrame = _("channel - data");
    t.pathFrame = _("path");
    t.remoteFrame = _("remote control");
    t.logFrame = _("log");
    t.connect = _("Connect");
    t.channelLabel = _("Channel:");
    t.readData = _("Read Data");
    t.deleteData = _("Delete all Data");
    t.browse = _("Browse");
    t.tara = _("Tara");
    t.null = _("Null");
    t.print = _("Print");
    t.add = _("Add");
    t.total = _("Total");
    t.stable = _("stable");
    t.data = _("data");
    t.tareActive = _("tare active");
    t.sumOpen = _("sum open");
    t.reconnect = _("Reconnect automatically");
    t.openFolder = _("Open folder");
    t.weightChart = _("Weight chart");
    t.fullScreen = _("Full screen");
    t.spreadsheet = _("Read-outs also as spreadsheet (.xlsx)");
    t.writeSheets = _("Write KAV.csv and data.csv as .xlsx");
    t.stop = _("Stop");
    t.connections = _("Connections...");
    t.yes = _("Yes");
    t.no = _("No");
    return setup;
}

}  // namespace kav
