// The serial line on the Win32 communications API: the ports the registry lists, the tool's lock
// before the open, the line's settings and time-outs, and the system's own words for a failure.
#include "win_serial_port.h"

#include <windows.h>

#include <array>
#include <optional>

#include "core/tool/windows_error.h"

namespace kav {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::string narrow(const wchar_t* text, std::size_t size) {
    if (size == 0) {
        return {};
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), result.data(), length, nullptr,
                        nullptr);
    return result;
}

HANDLE asHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

}  // namespace

std::string win32DevicePath(const std::string& name) {
    return name.starts_with("\\\\.\\") ? name : "\\\\.\\" + name;
}

WinSerialPort::WinSerialPort() : handle_(INVALID_HANDLE_VALUE) {}

WinSerialPort::~WinSerialPort() {
    close();
}

// The ports Windows knows, as Device Manager names them in the registry.
std::vector<PortInfo> WinSerialPort::listPorts() {
    std::vector<PortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        std::array<wchar_t, 256> device{};
        std::array<wchar_t, 64> name{};
        DWORD deviceSize = device.size();
        DWORD nameBytes = name.size() * sizeof(wchar_t);
        DWORD type = 0;
        if (RegEnumValueW(key, index, device.data(), &deviceSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(name.data()), &nameBytes) != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) {
            continue;
        }
        std::size_t nameLength = nameBytes / sizeof(wchar_t);
        while (nameLength > 0 && name[nameLength - 1] == L'\0') {
            --nameLength;
        }
        std::string description = narrow(device.data(), deviceSize);
        if (const auto slash = description.rfind('\\'); slash != std::string::npos) {
            description.erase(0, slash + 1);
        }
        ports.push_back({narrow(name.data(), nameLength), description});
    }
    RegCloseKey(key);
    return ports;
}

void WinSerialPort::configure(const PortSettings& settings) {
    settings_ = settings;
}

void WinSerialPort::open() {
    close();
    if (const std::optional<PortLockRefusal> refusal = lock_.take(settings_.name)) {
        throw PortError::openFailed(settings_.name, windowsErrorText(refusal->code),
                                    PortError::Kind::busy, refusal->holder);
    }
    HANDLE handle =
        CreateFileW(wide(win32DevicePath(settings_.name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        lock_.release();
        // Windows lets one program at a time hold a port: a refusal means another one has it.
        throw PortError::openFailed(settings_.name, windowsErrorText(code),
                                    code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                                        ? PortError::Kind::busy
                                        : PortError::Kind::other);
    }
    handle_ = handle;
    try {
        applyLineSettings();
    } catch (...) {
        close();
        throw;
    }
}

void WinSerialPort::applyLineSettings() {
    DCB line{};
    line.DCBlength = sizeof(line);
    if (!GetCommState(asHandle(handle_), &line)) {
        throw PortError("could not read the settings of " + settings_.name + ": " +
                        windowsErrorText(GetLastError()));
    }
    line.BaudRate = static_cast<DWORD>(settings_.baudrate);
    line.ByteSize = static_cast<BYTE>(settings_.databits);
    line.Parity = settings_.parity == 'E'   ? EVENPARITY
                  : settings_.parity == 'O' ? ODDPARITY
                                            : NOPARITY;
    line.StopBits = settings_.stopbits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = settings_.parity == 'E' || settings_.parity == 'O';
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    if (!SetCommState(asHandle(handle_), &line)) {
        throw PortError("could not set " + std::to_string(settings_.baudrate) + " baud on " +
                        settings_.name + ": " + windowsErrorText(GetLastError()));
    }
    // A read returns at once with what has arrived, else waits up to the time-out for the
    // first byte; a write that the line does not take within a second fails.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant =
        static_cast<DWORD>(settings_.timeoutMs > 0 ? settings_.timeoutMs : 1);
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(asHandle(handle_), &timeouts)) {
        throw PortError("could not set the time-outs of " + settings_.name + ": " +
                        windowsErrorText(GetLastError()));
    }
}

bool WinSerialPort::isOpen() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

ReadResult WinSerialPort::readByte() {
    if (!isOpen()) {
        return {ReadResult::Status::failure, 0, "Attempting to use a port that is not open"};
    }
    const bool fromBuffer = next_ < received_.size();
    if (!fromBuffer) {
        received_.resize(4096);
        DWORD count = 0;
        if (!ReadFile(asHandle(handle_), received_.data(), static_cast<DWORD>(received_.size()),
                      &count, nullptr)) {
            received_.clear();
            next_ = 0;
            return {ReadResult::Status::failure, 0, windowsErrorText(GetLastError())};
        }
        received_.resize(count);
        next_ = 0;
        if (count == 0) {
            return {};
        }
    }
    return {ReadResult::Status::byte, received_[next_++], {}, fromBuffer};
}

void WinSerialPort::write(const std::string& bytes) {
    if (!isOpen()) {
        throw PortError("Attempting to use a port that is not open");
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        DWORD count = 0;
        if (!WriteFile(asHandle(handle_), bytes.data() + sent,
                       static_cast<DWORD>(bytes.size() - sent), &count, nullptr)) {
            throw PortError("write failed: " + windowsErrorText(GetLastError()));
        }
        if (count == 0) {
            throw PortError("write failed: the line took no bytes within a second");
        }
        sent += count;
    }
}

void WinSerialPort::flush() {
    // Writes leave at once; what is left to wait for is the driver's buffer.
    if (isOpen() && !FlushFileBuffers(asHandle(handle_))) {
        throw PortError("flush failed: " + windowsErrorText(GetLastError()));
    }
}

void WinSerialPort::close() {
    if (isOpen()) {
        CloseHandle(asHandle(handle_));
        handle_ = INVALID_HANDLE_VALUE;
    }
    lock_.release();
    received_.clear();
    next_ = 0;
}

int WinSerialPort::baudRate() const {
    return settings_.baudrate;
}

void WinSerialPort::setBaudRate(int baudrate) {
    settings_.baudrate = baudrate;
    if (isOpen()) {
        applyLineSettings();
    }
}

bool WinSerialPort::bytesWaiting() const {
    if (!isOpen()) {
        return false;
    }
    if (next_ < received_.size()) {
        return true;
    }
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(asHandle(handle_), &errors, &status) && status.cbInQue > 0;
}

}  // namespace kav
