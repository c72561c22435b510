// The serial line on Qt Serial Port: why an open was refused (and who holds the device), and
// reads that wait for a frame end, or take a line that sends none as it comes.
#include "qt_serial_port.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSerialPortInfo>

#include "link/frame_end_wait.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kav {

namespace {

// More bytes than any frame of the scale has, with its line ends.
constexpr std::size_t longerThanAnyFrame = 256;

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

// Who holds a busy device: Qt Serial Port (and other programs that follow the UUCP habit) leaves
// a lock file "LCK..<name>" with the holder's process id and program, the name as it was opened
// ("/dev/" left out, "/" as "_"). Nobody known when there is none or its holder is gone.
PortHolder portHolder(const std::string& name) {
    PortHolder holder;
#ifndef _WIN32
    QString lockName = QString::fromStdString(name);
    if (lockName.startsWith("/dev/")) {
        lockName.remove(0, 5);
    }
    lockName.replace('/', '_');
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QString(folder) + "/LCK.." + lockName;
        qint64 pid = 0;
        QString host;
        QString program;
        if (QFileInfo::exists(path) && QLockFile(path).getLockInfo(&pid, &host, &program) &&
            pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            holder.program = program.toStdString();
            holder.pid = pid;
            break;
        }
    }
#else
    (void)name;
#endif
    return holder;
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
        const PortError::Kind kind = openFailureKind(port_, settings_.name);
        throw PortError::openFailed(
            settings_.name, errorText(port_), kind,
            kind == PortError::Kind::busy ? portHolder(settings_.name) : PortHolder{});
    }
    holdFrames(true);
    canHold_ = holding_;
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen();
}

ReadResult QtSerialPort::readByte() {
    if (!port_.isOpen()) {
        return {ReadResult::Status::failure, 0, "Attempting to use a port that is not open", false};
    }
    const bool fromBuffer = next_ < arrived_.size();
    if (!fromBuffer) {
        arrived_.clear();
        next_ = 0;
        if (std::string error = takeIn(); !error.empty()) {
            return {ReadResult::Status::failure, 0, error, false};
        }
        if (canHold_ && !holding_) {
            holdAgainOnceFramesEnd();
        }
        if (arrived_.empty()) {
            return {};
        }
    }
    const auto byte = static_cast<std::uint8_t>(arrived_[next_++]);
    return {ReadResult::Status::byte, byte, {}, fromBuffer};
}

std::string QtSerialPort::takeIn() {
    std::string error;
    // What the device already has goes in whole, frame ends or not: a line that is busy is
    // read in one go (a held line would give one frame a read), and only an idle one is
    // waited on.
    const QByteArray taken = port_.readAll();
    arrived_.append(taken.constData(), static_cast<std::size_t>(taken.size()));
    if (!takeHeldBytes(port_.handle(), holding_, arrived_, error)) {
        return error;
    }
    // More than any frame with its line ends and no frame end in it: a line that sends none,
    // whose bytes a held device would drop once its buffer is full. It is read as it comes.
    if (holding_ && arrived_.size() >= longerThanAnyFrame &&
        arrived_.find(frameEndByte) == std::string::npos) {
        holdFrames(false);
    }
    if (arrived_.empty()) {
        if (!port_.waitForReadyRead(settings_.timeoutMs)) {
            if (port_.error() != QSerialPort::TimeoutError &&
                port_.error() != QSerialPort::NoError) {
                error = errorText(port_);
                port_.clearError();
                return error;
            }
            port_.clearError();
            // No frame end within the time-out: what did arrive is an unfinished frame, or a
            // line that sends none. Such a line is read as it comes until a frame end shows up
            // again, since holding would keep its bytes from the reader until the next time-out.
            if (!takeHeldBytes(port_.handle(), holding_, arrived_, error)) {
                return error;
            }
            if (!arrived_.empty() && holding_) {
                holdFrames(false);
            }
            return {};
        }
        const QByteArray arrived = port_.readAll();
        arrived_.append(arrived.constData(), static_cast<std::size_t>(arrived.size()));
    }
    return {};
}

void QtSerialPort::holdAgainOnceFramesEnd() {
    // One frame end is not enough: a babbling line may carry a frame now and then, and held at
    // it, its next 4 KB without a frame end would wait for a time-out each. Two frames in a row,
    // each no longer than a frame can be, show a line that sends frames again.
    for (const char byte : arrived_) {
        if (byte == frameEndByte) {
            framesInARow_ = bytesSinceFrameEnd_ < longerThanAnyFrame ? framesInARow_ + 1 : 0;
            bytesSinceFrameEnd_ = 0;
        } else {
            ++bytesSinceFrameEnd_;
        }
    }
    if (framesInARow_ >= 2) {
        holdFrames(true);
    }
}

void QtSerialPort::holdFrames(bool hold) {
    holding_ = holdUntilFrameEnd(port_.handle(), hold);
    framesInARow_ = 0;
    bytesSinceFrameEnd_ = 0;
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
    // What the line sent before belongs to this connection only.
    arrived_.clear();
    next_ = 0;
    holding_ = false;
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
    return port_.isOpen() && (next_ < arrived_.size() || port_.bytesAvailable() > 0);
}

void QtSerialPort::onBytesArrived(std::function<void()> callback) {
    QObject::connect(&port_, &QSerialPort::readyRead, std::move(callback));
}

}  // namespace kav
