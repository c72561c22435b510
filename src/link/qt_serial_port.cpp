#include "qt_serial_port.h"

#include <QSerialPortInfo>

namespace kav {

namespace {

std::string errorText(const QSerialPort& port) {
    return port.errorString().toStdString();
}

}  // namespace

QtSerialPort::QtSerialPort() = default;

std::vector<PortInfo> QtSerialPort::listPorts() {
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back({info.portName().toStdString(), info.description().toStdString()});
    }
    return ports;
}

void QtSerialPort::configure(const PortSettings& settings) {
    settings_ = settings;
}

void QtSerialPort::open() {
    port_.setPortName(QString::fromStdString(settings_.name));
    port_.setBaudRate(settings_.baudrate);
    port_.setStopBits(settings_.stopbits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_.setDataBits(static_cast<QSerialPort::DataBits>(settings_.databits));
    port_.setParity(settings_.parity == 'E'   ? QSerialPort::EvenParity
                    : settings_.parity == 'O' ? QSerialPort::OddParity
                                              : QSerialPort::NoParity);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        throw PortError("could not open port " + settings_.name + ": " + errorText(port_));
    }
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen();
}

ReadResult QtSerialPort::readByte() {
    if (!port_.isOpen()) {
        return {ReadResult::Status::failure, 0, "Attempting to use a port that is not open"};
    }
    if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(settings_.timeoutMs)) {
        if (port_.error() == QSerialPort::TimeoutError || port_.error() == QSerialPort::NoError) {
            port_.clearError();
            return {};
        }
        const std::string error = errorText(port_);
        port_.clearError();
        return {ReadResult::Status::failure, 0, error};
    }
    char byte = 0;
    if (port_.read(&byte, 1) != 1) {
        return {ReadResult::Status::failure, 0, errorText(port_)};
    }
    return {ReadResult::Status::byte, static_cast<std::uint8_t>(byte), {}};
}

void QtSerialPort::write(const std::string& bytes) {
    if (!port_.isOpen()) {
        throw PortError("Attempting to use a port that is not open");
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (port_.write(bytes.data(), size) != size) {
        throw PortError("write failed: " + errorText(port_));
    }
    // The bytes leave now, as with a blocking write; the pauses between sends rely on it.
    port_.waitForBytesWritten(1000);
}

void QtSerialPort::flush() {
    if (port_.isOpen()) {
        port_.flush();
    }
}

void QtSerialPort::close() {
    if (port_.isOpen()) {
        port_.close();
    }
}

int QtSerialPort::baudRate() const {
    return settings_.baudrate;
}

void QtSerialPort::setBaudRate(int baudrate) {
    settings_.baudrate = baudrate;
    if (port_.isOpen()) {
        port_.setBaudRate(baudrate);
    }
}

bool QtSerialPort::bytesWaiting() const {
    return port_.isOpen() && port_.bytesAvailable() > 0;
}

void QtSerialPort::onBytesArrived(std::function<void()> callback) {
    QObject::connect(&port_, &QSerialPort::readyRead, std::move(callback));
}

}  // namespace kav
