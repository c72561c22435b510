// The serial line on the Win32 communications API, for a Windows Qt without Qt Serial Port.
#pragma once

#include <string>
#include <vector>

#include "core/tool/serial_port.h"
#include "link/win_port_lock.h"

namespace kav {

// The serial line on the Win32 communications API, for the Windows program built without
// Qt Serial Port. The tool's own lock file (link/win_port_lock.h) comes before the open, so a
// second tool is refused with the holder's name even where the system's exclusive open would
// let it through (Wine). A read waits up to the line's time-out for the first byte and takes
// whatever else has arrived with it, so a frame costs one system call, not one per byte.
class WinSerialPort : public SerialPort {
  public:
    WinSerialPort();
    ~WinSerialPort() override;
    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    std::vector<PortInfo> listPorts() override;
    void configure(const PortSettings& settings) override;
    void open() override;
    bool isOpen() const override;
    ReadResult readByte() override;
    void write(const std::string& bytes) override;
    void flush() override;
    void close() override;
    int baudRate() const override;
    void setBaudRate(int baudrate) override;
    bool bytesWaiting() const override;

  private:
    void applyLineSettings();

    void* handle_;  // a HANDLE; windows.h stays out of the header
    // Taken before the port and let go with it: names this run to a second one.
    WinPortLock lock_;
    PortSettings settings_;
    std::vector<unsigned char> received_;
    std::size_t next_ = 0;
};

// "COM5" as CreateFile takes it ("\\.\COM5", which also reaches COM10 and above).
std::string win32DevicePath(const std::string& name);

}  // namespace kav
