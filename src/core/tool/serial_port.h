// The serial port seam: the line to the scale, its settings, and the failures a port reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kav {

struct PortInfo {
    std::string name;
    std::string description;
};

// The program that holds a busy device, as its lock file names it; pid 0 when unknown.
struct PortHolder {
    std::string program;
    long long pid = 0;
};

// A failure of the port that the caller reports (open, write, flush, close, baud change).
class PortError : public std::runtime_error {
  public:
    // Why an existing device could not be opened, where the operator can do something about it.
    enum class Kind {
        other,
        permission,  // the user may not open the device (on Linux: not in its group)
        busy,        // another program holds the device
    };

    explicit PortError(const std::string& what, Kind kind = Kind::other, PortHolder holder = {})
        : std::runtime_error(what), kind_(kind), holder_(std::move(holder)) {}

    // The open of a port that failed for the system's cause: "could not open port COM3: <cause>"
    // in English, and the two parts for a sentence in the operator's language.
    static PortError openFailed(const std::string& port, const std::string& cause,
                                Kind kind = Kind::other, PortHolder holder = {}) {
        PortError failure("could not open port " + port + ": " + cause, kind, std::move(holder));
        failure.port_ = port;
        failure.cause_ = cause;
        return failure;
    }

    Kind kind() const { return kind_; }
    // Known for a busy device whose holder left a lock file; pid 0 otherwise.
    const PortHolder& holder() const { return holder_; }
    // Of a failed open: the port's name and the system's cause; empty for other failures.
    const std::string& port() const { return port_; }
    const std::string& cause() const { return cause_; }

  private:
    Kind kind_;
    PortHolder holder_;
    std::string port_;
    std::string cause_;
};

struct PortSettings {
    std::string name;
    int baudrate = 9600;
    int databits = 8;
    char parity = 'N';
    int stopbits = 1;
    int timeoutMs = 100;
};

struct ReadResult {
    enum class Status { byte, nothing, failure };
    Status status = Status::nothing;
    std::uint8_t byte = 0;
    std::string error;
    // The byte was taken in by an earlier read of the line: this one neither waited nor read.
    bool fromBuffer = false;
};

// The serial line to the scale. A read hands out one byte; when none has arrived it waits at
// most the line's time-out (a port may wait for a frame end rather than for each byte).
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    virtual std::vector<PortInfo> listPorts() = 0;
    // Sets name, rate and line settings for the next open.
    virtual void configure(const PortSettings& settings) = 0;
    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual ReadResult readByte() = 0;
    virtual void write(const std::string& bytes) = 0;
    virtual void flush() = 0;
    // Closing a closed port does nothing.
    virtual void close() = 0;
    virtual int baudRate() const = 0;
    // Changes the rate used by the next open.
    virtual void setBaudRate(int baudrate) = 0;
    // Bytes that a read would return without waiting.
    virtual bool bytesWaiting() const = 0;
};

}  // namespace kav
