// The pseudo-terminal: opening it, the line settings the tool made, letting go and taking back.
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kav::sim {

namespace {

int baudOf(speed_t speed) {
    static constexpr std::array<std::pair<speed_t, int>, 12> speeds = {{
        {B0, 0},
        {B300, 300},
        {B600, 600},
        {B1200, 1200},
        {B2400, 2400},
        {B4800, 4800},
        {B9600, 9600},
        {B19200, 19200},
        {B38400, 38400},
        {B57600, 57600},
        {B115200, 115200},
        {B230400, 230400},
    }};
    for (const auto& [code, baud] : speeds) {
        if (code == speed) {
            return baud;
        }
    }
    // Any other speed only has to differ from the two the scale knows.
    return -1;
}

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0) {
        fail("posix_openpt");
    }
    if (grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
        close();
        fail("grantpt/unlockpt");
    }
    const char* name = ptsname(controller_);
    if (name == nullptr) {
        close();
        fail("ptsname");
    }
    devicePath_ = name;
    device_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY);
    if (device_ < 0) {
        close();
        fail("open device side");
    }
    // Raw on the device side: no echo of the scale's bytes and no newline translation. The speed
    // stays at the pty's default until the tool sets its own.
    termios settings{};
    if (::tcgetattr(device_, &settings) != 0) {
        close();
        fail("tcgetattr");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(device_, TCSANOW, &settings) != 0) {
        close();
        fail("tcsetattr");
    }
    const int flags = ::fcntl(controller_, F_GETFL);
    ::fcntl(controller_, F_SETFL, flags | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

int PseudoTerminal::deviceSpeed() const {
    termios settings{};
    // The controlling side reports the device side's settings too, for while a holder has it.
    const int line = device_ >= 0 ? device_ : controller_;
    if (line < 0 || ::tcgetattr(line, &settings) != 0) {
        return 0;
    }
    const int output = baudOf(::cfgetospeed(&settings));
    const int input = baudOf(::cfgetispeed(&settings));
    return input == 0 || input == output ? output : input;
}

std::size_t PseudoTerminal::unreadBytes() const {
    int count = 0;
    if (device_ < 0 || ::ioctl(device_, FIONREAD, &count) != 0 || count < 0) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

void PseudoTerminal::dropUnread() {
    if (device_ >= 0) {
        ::tcflush(device_, TCIFLUSH);
    }
}

bool PseudoTerminal::takenExclusively() const {
    int exclusive = 0;
    return device_ >= 0 && ::ioctl(device_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

void PseudoTerminal::letGo() {
    if (device_ >= 0) {
        ::close(device_);
        device_ = -1;
    }
}

bool PseudoTerminal::hungUp() const {
    pollfd line{controller_, 0, 0};
    return controller_ >= 0 && ::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0;
}

bool PseudoTerminal::takeBack() {
    if (device_ >= 0) {
        return true;
    }
    const int device = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY);
    if (device < 0) {
        if (errno == EBUSY) {
            return false;
        }
        fail("open device side");
    }
    // Root opens past exclusive mode; whoever set it is gone, as at a real port's last close.
    int exclusive = 0;
    if (::ioctl(device, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::ioctl(device, TIOCNXCL);
    }
    device_ = device;
    return true;
}

void PseudoTerminal::renew() {
    close();
    reopen();
}

void PseudoTerminal::reopen() {
    if (isOpen()) {
        return;
    }
    PseudoTerminal fresh;
    if (lastController_ >= 0 && fresh.controller_ != lastController_) {
        if (::dup2(fresh.controller_, lastController_) < 0) {
            fail("dup2");
        }
        ::close(fresh.controller_);
        fresh.controller_ = lastController_;
    }
    std::swap(controller_, fresh.controller_);
    std::swap(device_, fresh.device_);
    std::swap(devicePath_, fresh.devicePath_);
}

void PseudoTerminal::close() {
    if (controller_ >= 0) {
        lastController_ = controller_;
    }
    if (device_ >= 0) {
        ::close(device_);
        device_ = -1;
    }
    if (controller_ >= 0) {
        ::close(controller_);
        controller_ = -1;
    }
}

}  // namespace kav::sim
