// The tool's lock file of a COM port on Windows, held open while the port is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/tool/serial_port.h"

namespace kav {

// %ProgramData%\kav-setup\locks: one folder for every user's tool and the services', since a
// port is the machine's, not a user's.
std::filesystem::path portLockFolder();

// Another run holds the port's lock: the system's reason the lock was refused, and the holder
// the lock names.
struct PortLockRefusal {
    unsigned long code = 0;
    PortHolder holder;
};

// The lock of one port at a time (link/port_lock.h names its file and text). The file is held
// open without write or delete sharing and goes with its last handle, so a run that ends in
// any way, killed too, leaves no lock behind for the next one.
class WinPortLock {
  public:
    explicit WinPortLock(std::filesystem::path folder = portLockFolder());
    ~WinPortLock();
    WinPortLock(const WinPortLock&) = delete;
    WinPortLock& operator=(const WinPortLock&) = delete;

    // Takes the port's lock, letting go of one held before; the refusal when another run
    // holds it. Where no lock can be made at all (a folder this user may not write), the port
    // goes without, guarded by the system's exclusive open as before.
    std::optional<PortLockRefusal> take(const std::string& port);
    void release();
    bool held() const;

  private:
    std::filesystem::path folder_;
    void* handle_;  // a HANDLE; windows.h stays out of the header
};

}  // namespace kav
