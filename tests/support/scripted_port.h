// A serial port for tests: incoming bytes from a script, every write recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/tool/serial_port.h"

namespace kav::testing {

// A serial port that plays incoming bytes from a script and records what is written.
// An empty script reads as silence at once, so hundreds of silent passes cost nothing.
class ScriptedPort : public SerialPort {
  public:
    void feed(std::string_view bytes);
    void feedSilence(int passes);
    void feedFailures(int count);

    std::vector<PortInfo> listPorts() override { return ports; }
    void configure(const PortSettings& settings) override;
    void open() override;
    bool isOpen() const override { return open_; }
    ReadResult readByte() override;
    void write(const std::string& bytes) override;
    void flush() override { ++flushes; }
    void close() override;
    int baudRate() const override { return settings.baudrate; }
    void setBaudRate(int baudrate) override { settings.baudrate = baudrate; }
    bool bytesWaiting() const override { return !incoming_.empty(); }

    // All bytes written since the start, concatenated.
    std::string written() const;
    std::size_t pending() const { return incoming_.size(); }

    std::vector<PortInfo> ports;
    PortSettings settings;
    std::vector<std::string> writes;
    std::vector<int> openedAt;  // baud rate of every successful open
    int flushes = 0;
    int closes = 0;
    int reads = 0;
    bool failOpen = false;
    // How a failing open fails: a device that is gone, one the user may not open, a held one.
    PortError::Kind openFailure = PortError::Kind::other;
    bool failWrite = false;

  private:
    std::deque<ReadResult> incoming_;
    bool open_ = false;
};

}  // namespace kav::testing
