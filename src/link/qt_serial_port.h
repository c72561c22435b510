// The serial line on Qt Serial Port, read a burst at a time.
#pragma once

#include <QSerialPort>
#include <functional>

#include "core/tool/serial_port.h"

namespace kav {

// The serial line on QSerialPort. A read takes in everything that has arrived at once and hands
// it out byte by byte; when nothing is left, it waits up to the line's time-out for a frame end.
class QtSerialPort : public SerialPort {
  public:
    QtSerialPort();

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

    // Called from the event loop when bytes arrive.
    void onBytesArrived(std::function<void()> callback);

  private:
    // Fills `arrived_` from the line; a failure's text, or empty.
    std::string takeIn();
    void holdFrames(bool hold);
    // Holds a line that is read as it comes again once it sends regular frames.
    void holdAgainOnceFramesEnd();

    QSerialPort port_;
    PortSettings settings_;
    // Bytes read from the line and not yet handed out, from `next_` on.
    std::string arrived_;
    std::size_t next_ = 0;
    // The device holds bytes until a frame end, so a wait wakes once a frame.
    bool holding_ = false;
    bool canHold_ = false;
    // While the line is read as it comes: frames in a row that ended in time, and the bytes
    // since the last frame end.
    int framesInARow_ = 0;
    std::size_t bytesSinceFrameEnd_ = 0;
};

}  // namespace kav
