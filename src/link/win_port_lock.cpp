// The COM port's lock file on Windows: taken with share modes that refuse a second holder,
// written with who holds it, read back for the run that is refused.
#include "link/win_port_lock.h"

#include <windows.h>

#include <array>
#include <system_error>
#include <utility>

#include "core/tool/paths.h"
#include "link/port_lock.h"

namespace kav {

namespace {

std::string environmentText(const wchar_t* name) {
    std::array<wchar_t, 1024> value{};
    const DWORD length = GetEnvironmentVariableW(name, value.data(), value.size());
    if (length == 0 || length >= value.size()) {
        return {};
    }
    return utf8FromPath(std::filesystem::path(std::wstring(value.data(), length)));
}

// The program's name without its folder and ending: "kav-setup" for both kav-setup.exe and
// its console twin kav-setup.com, as the lock files on Linux name it.
std::string programName() {
    std::array<wchar_t, MAX_PATH> module{};
    const DWORD length = GetModuleFileNameW(nullptr, module.data(), module.size());
    if (length == 0 || length >= module.size()) {
        return "kav-setup";
    }
    return utf8FromPath(std::filesystem::path(std::wstring(module.data(), length)).stem());
}

// The holder a lock file names, read with every sharing its holder's handle needs.
PortHolder holderIn(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::array<char, 1024> text{};
    DWORD count = 0;
    const BOOL read = ReadFile(file, text.data(), text.size(), &count, nullptr);
    CloseHandle(file);
    return read ? portHolderOf(std::string_view(text.data(), count)) : PortHolder{};
}

bool processRuns(long long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Another user's process may be there without this user being let in.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

}  // namespace

std::filesystem::path portLockFolder() {
    std::string programData = environmentText(L"ProgramData");
    if (programData.empty()) {
        programData = "C:\\ProgramData";
    }
    return pathFromUtf8(programData) / "kav-setup" / "locks";
}

WinPortLock::WinPortLock(std::filesystem::path folder)
    : folder_(std::move(folder)), handle_(INVALID_HANDLE_VALUE) {}

WinPortLock::~WinPortLock() {
    release();
}

std::optional<PortLockRefusal> WinPortLock::take(const std::string& port) {
    release();
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::filesystem::path path = folder_ / pathFromUtf8(portLockFileName(port));
    // Others may read who holds it, but neither write nor delete it while it is held; the last
    // handle's close (the process's end included) takes the file away.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        PortHolder holder = holderIn(path);
        // Held by another run; a file only another user could write, held by a process that
        // still runs. Anything else leaves the port to the system's exclusive open.
        if (code == ERROR_SHARING_VIOLATION ||
            (code == ERROR_ACCESS_DENIED && holder.pid != 0 && processRuns(holder.pid))) {
            return PortLockRefusal{code, std::move(holder)};
        }
        return std::nullopt;
    }
    const std::string text = portLockText(static_cast<long long>(GetCurrentProcessId()),
                                          programName(), environmentText(L"COMPUTERNAME"));
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    FlushFileBuffers(file);
    handle_ = file;
    return std::nullopt;
}

void WinPortLock::release() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = INVALID_HANDLE_VALUE;
    }
}

bool WinPortLock::held() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

}  // namespace kav
