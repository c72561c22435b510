#include "qt_serial_port.h"

#include <QSerialPortInfo>

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

namespace kav {

namespace {

std::string errorText(const QSerialPort& port) {
    return port.errorString().toStdString();
}

// Qt reports a device that this user may not open and one that another program holds
// alike; only the first is cured by a group membership, so the device's mode decides.
PortError::Kind openFailureKind(const QSerialPort& port, const std::string& name) {
    if (port.error() != QSerialPort::PermissionError) {
        return PortError::Kind::other;
    }
#ifdef _WIN32
    (void)name;
    return PortError::Kind::busy;
#else
    const std::string location = name.rfind('/', 0) == 0 ? name : "/dev/" + name;
    if (::access(location.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return PortError::Kind::permission;
    }
    return PortError::Kind::busy;
#endif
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
        throw PortError("could not open port " + settings_.name + ": " + errorText(port_),
                        openFailureKind(port_, settings_.name));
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
