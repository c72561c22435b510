#pragma once

#include <QSerialPort>
#include <functional>

#include "core/tool/serial_port.h"

namespace kav {

// The serial line on QSerialPort. A read waits up to the line's time-out for one byte.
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
    QSerialPort port_;
    PortSettings settings_;
};

}  // namespace kav
