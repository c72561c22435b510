// One scale's Windows service: install and remove it, and the run the service manager starts,
// which reports to it at once, takes its stop as Exit and puts start, stop and failure into
// the event log.
#include "app/windows_service.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

#include "app/headless.h"
#include "core/tool/paths.h"
#include "core/tool/stop_request.h"
#include "core/tool/windows_error.h"
#include "loop/startup.h"

namespace kav {

namespace {

enum class ServiceAction { none, install, remove, run };

struct ServiceOptions {
    ServiceAction action = ServiceAction::none;
    std::string name;
    std::string folder;
    std::string account;
    std::string problem;
    bool debug = false;
};

ServiceOptions parseServiceOptions(const std::vector<std::string>& arguments) {
    ServiceOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool takesValue = word == "--install-service" || word == "--remove-service" ||
                                word == "--service" || word == "--folder" || word == "--account";
        if (word == "-debug") {
            options.debug = true;
            continue;
        }
        if (!takesValue) {
            options.problem = "unknown option " + word;
            continue;
        }
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            options.problem = word + " needs a value";
            break;
        }
        const std::string& value = arguments[++i];
        if (word == "--folder") {
            options.folder = value;
        } else if (word == "--account") {
            options.account = value;
        } else {
            options.action = word == "--install-service"  ? ServiceAction::install
                             : word == "--remove-service" ? ServiceAction::remove
                                                          : ServiceAction::run;
            options.name = value;
        }
    }
    // A name becomes part of the service's and a folder's name: letters, digits, - and _ only.
    if (options.action != ServiceAction::none && options.problem.empty()) {
        for (const char c : options.name) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
                options.problem = "the service's name \"" + options.name +
                                  "\" may hold letters, digits, - and _ only";
                break;
            }
        }
    }
    return options;
}

std::wstring wide(const std::string& text) {
    return pathFromUtf8(text).wstring();
}

std::string serviceName(const std::string& name) {
    return "kav-setup-" + name;
}

// The folder a service works in: the one given, made absolute, or
// %ProgramData%\kav-setup\NAME; with the system's separators either way.
std::filesystem::path serviceFolder(const ServiceOptions& options) {
    if (!options.folder.empty()) {
        return std::filesystem::absolute(pathFromUtf8(options.folder)).make_preferred();
    }
    std::filesystem::path programData;
    if (PWSTR known = nullptr;
        SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known) == S_OK) {
        programData = known;
        CoTaskMemFree(known);
    } else {
        CoTaskMemFree(known);
        programData = L"C:\\ProgramData";
    }
    return (programData / L"kav-setup" / pathFromUtf8(options.name)).make_preferred();
}

class ServiceHandle {
  public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_ != nullptr) {
            CloseServiceHandle(handle_);
        }
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    SC_HANDLE handle_;
};

int failed(const std::string& what) {
    std::fprintf(stderr, "kav-setup: %s: %s\n", what.c_str(),
                 windowsErrorText(GetLastError()).c_str());
    return actionScaleFailed;
}

// The service's account may change what it finds in its folder (settings an administrator put
// there) and everything it makes there.
bool grantFolder(const std::filesystem::path& folder, const std::string& account) {
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    BYTE localService[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof localService;
    std::wstring accountName = wide(account);
    if (account.empty()) {
        if (!CreateWellKnownSid(WinLocalServiceSid, nullptr, localService, &sidSize)) {
            return false;
        }
        BuildTrusteeWithSidW(&access.Trustee, localService);
    } else {
        BuildTrusteeWithNameW(&access.Trustee, accountName.data());
    }
    PACL oldList = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring path = folder.wstring();
    DWORD result = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &oldList, nullptr, &descriptor);
    PACL newList = nullptr;
    if (result == ERROR_SUCCESS) {
        result = SetEntriesInAclW(1, &access, oldList, &newList);
    }
    if (result == ERROR_SUCCESS) {
        result = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, newList, nullptr);
    }
    LocalFree(newList);
    LocalFree(descriptor);
    SetLastError(result);
    return result == ERROR_SUCCESS;
}

int installService(const std::string& program, const ServiceOptions& options) {
    const std::string name = serviceName(options.name);
    const std::filesystem::path folder = serviceFolder(options);
    const std::string folderText = utf8FromPath(folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "kav-setup: cannot make the service's folder %s: %s\n",
                     folderText.c_str(), error.message().c_str());
        return actionScaleFailed;
    }
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return failed(
            "cannot reach the service manager (an administrator's command prompt "
            "installs a service)");
    }
    const std::wstring command = L"\"" + wide(program) + L"\" --service " + wide(options.name) +
                                 L" --folder \"" + folder.wstring() + L"\"" +
                                 (options.debug ? L" -debug" : L"");
    const std::wstring account =
        options.account.empty() ? L"NT AUTHORITY\\LocalService" : wide(options.account);
    const char* password = std::getenv("KAV_SERVICE_PASSWORD");
    const std::wstring passwordText =
        !options.account.empty() && password != nullptr ? wide(password) : L"";
    const ServiceHandle service(CreateServiceW(
        manager.get(), wide(name).c_str(), wide("KAV-Setup-Tool " + options.name).c_str(),
        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        command.c_str(), nullptr, nullptr, nullptr, account.c_str(),
        options.account.empty() ? nullptr : passwordText.c_str()));
    if (!service) {
        return failed("cannot install the service " + name);
    }
    std::wstring description =
        wide("The scale " + options.name + ": settings, history and files in " + folderText +
             ", its log in kav-setup.log there");
    SERVICE_DESCRIPTIONW described{description.data()};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &described);
    // Started again after a failure, as Restart= does on Linux: after 5 s each time, the count
    // forgotten after a day.
    SC_ACTION restarts[3] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}};
    SERVICE_FAILURE_ACTIONSW recovery{};
    recovery.dwResetPeriod = 24 * 60 * 60;
    recovery.cActions = 3;
    recovery.lpsaActions = restarts;
    // An exit code other than 0 is a failure too, not only a process that died.
    SERVICE_FAILURE_ACTIONS_FLAG onExitCode{TRUE};
    // A service manager without recovery actions (Wine's) still runs the service: said, not
    // refused.
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &recovery) ||
        !ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExitCode)) {
        std::fprintf(stderr,
                     "kav-setup: the service manager keeps no restart after a failure for %s "
                     "(%s): it is not started again after one\n",
                     name.c_str(), windowsErrorText(GetLastError()).c_str());
    }
    if (!grantFolder(folder, options.account)) {
        const int code =
            failed("cannot give the service's account the right to write in " + folderText);
        DeleteService(service.get());
        return code;
    }
    std::printf(
        "service %s installed, working in %s (settings kav-com.xml, log kav-setup.log)\n"
        "start it with: net start %s\n",
        name.c_str(), folderText.c_str(), name.c_str());
    return actionDone;
}

int removeService(const ServiceOptions& options) {
    const std::string name = serviceName(options.name);
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return failed("cannot reach the service manager");
    }
    const ServiceHandle service(OpenServiceW(manager.get(), wide(name).c_str(),
                                             SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        return failed("cannot open the service " + name);
    }
    // A running service ends as Exit does before it goes; the same minute systemd gives it.
    SERVICE_STATUS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        for (int waited = 0; waited < 600 && status.dwCurrentState != SERVICE_STOPPED; ++waited) {
            Sleep(100);
            if (!QueryServiceStatus(service.get(), &status)) {
                break;
            }
        }
    }
    if (!DeleteService(service.get())) {
        return failed("cannot remove the service " + name);
    }
    std::printf("service %s removed; its folder and files stay\n", name.c_str());
    return actionDone;
}

// --- The service's run. ---

// What the service manager's threads and the run share.
struct ServiceRun {
    std::wstring name;
    SERVICE_STATUS_HANDLE status = nullptr;
    HANDLE registered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD dispatchError = 0;
    int exitCode = 0;
};
ServiceRun* run = nullptr;

void report(DWORD state, DWORD waitHint = 0) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN : 0;
    // A run that ended with another code than 0 failed: the recovery actions start it again.
    if (state == SERVICE_STOPPED && run->exitCode != 0) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = static_cast<DWORD>(run->exitCode);
    }
    status.dwWaitHint = waitHint;
    static DWORD checkPoint = 0;
    status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++checkPoint;
    SetServiceStatus(run->status, &status);
}

void eventLog(WORD type, const std::string& text) {
    HANDLE source = RegisterEventSourceW(nullptr, run->name.c_str());
    if (source == nullptr) {
        return;
    }
    const std::wstring message = wide(text);
    const wchar_t* strings[] = {message.c_str()};
    ReportEventW(source, type, 0, type == EVENTLOG_ERROR_TYPE ? 3 : 1, nullptr, 1, 0, strings,
                 nullptr);
    DeregisterEventSource(source);
}

// Stop, and the system's shutdown, end the run as SIGTERM does on Linux: as Exit.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
        case SERVICE_CONTROL_PRESHUTDOWN:
            report(SERVICE_STOP_PENDING, 30000);
            requestStop(SIGTERM);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// On the service manager's thread: registers, lets the run go on, and holds the service
// until the run has ended, so the stopped state carries its exit code.
void WINAPI serviceMain(DWORD, LPWSTR*) {
    run->status = RegisterServiceCtrlHandlerExW(run->name.c_str(), onControl, nullptr);
    if (run->status == nullptr) {
        run->dispatchError = GetLastError();
        SetEvent(run->registered);
        return;
    }
    report(SERVICE_START_PENDING, 10000);
    SetEvent(run->registered);
    WaitForSingleObject(run->finished, INFINITE);
    report(SERVICE_STOPPED);
}

// Standard output and error appended to the file. A service's process starts without them, and
// a C library may refuse to reopen such a stream (Wine's does): the file's descriptor then takes
// their place, and the streams are pointed at it.
bool logToFile(const wchar_t* name) {
    if (_wfreopen(name, L"a", stdout) != nullptr && _wfreopen(name, L"a", stderr) != nullptr) {
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        return true;
    }
    const int log = _wopen(name, _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (log < 0 || _dup2(log, 1) != 0 || _dup2(log, 2) != 0) {
        return false;
    }
    _close(log);
#ifndef _UCRT
    stdout->_file = 1;
    stderr->_file = 2;
#endif
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

int runService(int argc, char** argv, const std::vector<std::string>& arguments,
               const ServiceOptions& options, const std::string& contact) {
    static ServiceRun shared;
    run = &shared;
    run->name = wide(serviceName(options.name));
    // The dispatcher holds its thread until the service stops; the run keeps the main thread,
    // where Qt wants its application.
    std::thread dispatcher([] {
        SERVICE_TABLE_ENTRYW table[] = {{run->name.data(), serviceMain}, {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherW(table)) {
            run->dispatchError = GetLastError();
            SetEvent(run->registered);
        }
    });
    WaitForSingleObject(run->registered, INFINITE);
    if (run->dispatchError != 0) {
        dispatcher.join();
        std::fprintf(stderr,
                     "kav-setup: --service is the run the service manager starts (install one "
                     "with --install-service NAME): %s\n",
                     windowsErrorText(run->dispatchError).c_str());
        return actionUsage;
    }
    const std::filesystem::path folder = serviceFolder(options);
    const std::string folderText = utf8FromPath(folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) {
        std::filesystem::current_path(folder, error);
    }
    if (error) {
        eventLog(EVENTLOG_ERROR_TYPE,
                 "cannot work in " + folderText + ": " + error.message() + "; not started");
        run->exitCode = actionUsage;
        SetEvent(run->finished);
        dispatcher.join();
        return actionUsage;
    }
    // The log a console would show, in the folder; standard error too, where a run's own
    // problems (a port that is not there) go.
    if (!logToFile(L"kav-setup.log")) {
        eventLog(EVENTLOG_WARNING_TYPE, "cannot write " + folderText + "\\kav-setup.log: " +
                                            std::strerror(errno) + "; the log is lost");
    }
    report(SERVICE_RUNNING);
    eventLog(EVENTLOG_INFORMATION_TYPE,
             "started in " + folderText + ", the log in " + folderText + "\\kav-setup.log");

    std::vector<std::string> headless{arguments.front(), "--headless"};
    if (options.debug) {
        headless.push_back("-debug");
    }
    int code = actionScaleFailed;
    try {
        installStopSignals();
        QCoreApplication application(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        code = runHeadless(headless, contact);
    } catch (const std::exception& failure) {
        eventLog(EVENTLOG_ERROR_TYPE, std::string("failed: ") + failure.what());
        std::fprintf(stderr, "kav-setup: %s\n", failure.what());
    }
    std::fflush(stdout);
    eventLog(code == 0 ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE,
             "stopped with exit code " + std::to_string(code));
    run->exitCode = code;
    SetEvent(run->finished);
    dispatcher.join();
    return code;
}

}  // namespace

std::optional<int> runServiceRequest(int argc, char** argv,
                                     const std::vector<std::string>& arguments,
                                     const std::string& contact) {
    const ServiceOptions options = parseServiceOptions(arguments);
    if (options.action == ServiceAction::none) {
        return std::nullopt;
    }
    if (!options.problem.empty()) {
        std::fprintf(stderr, "kav-setup: %s (see kav-setup --help)\n", options.problem.c_str());
        return actionUsage;
    }
    switch (options.action) {
        case ServiceAction::install: {
            std::wstring program(MAX_PATH, L'\0');
            DWORD length = 0;
            while ((length = GetModuleFileNameW(nullptr, program.data(),
                                                static_cast<DWORD>(program.size()))) ==
                   program.size()) {
                program.resize(program.size() * 2);
            }
            program.resize(length);
            return installService(utf8FromPath(std::filesystem::path(program)), options);
        }
        case ServiceAction::remove:
            return removeService(options);
        default:
            return runService(argc, argv, arguments, options, contact);
    }
}

}  // namespace kav
