// Opening the pseudo-terminal pair, and the bytes sent and received on the test's side.
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace kav::testing {

PseudoTerminal::PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    devicePath_ = ptsname(controller_);
    keepOpen_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY);
}

PseudoTerminal::~PseudoTerminal() {
    if (keepOpen_ >= 0) {
        ::close(keepOpen_);
    }
    ::close(controller_);
}

void PseudoTerminal::send(const std::string& bytes) {
    if (::write(controller_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("pseudo-terminal write failed");
    }
}

std::string PseudoTerminal::receive(int timeoutMs) {
    std::string bytes;
    pollfd ready{controller_, POLLIN, 0};
    while (::poll(&ready, 1, bytes.empty() ? timeoutMs : 50) > 0) {
        char buffer[256];
        const ssize_t count = ::read(controller_, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

}  // namespace kav::testing
