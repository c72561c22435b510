// Writing the scale's bytes when they are due, garbled where the speeds do not match.
#include "paced_writer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace kav::sim {

namespace {

// Bytes seen through a mismatched line speed: mostly high bits set, never a control character.
constexpr std::array<char, 4> garbleBytes = {'\xFF', '\xF8', '\xFE', '\xE0'};
constexpr double maximumCatchUp = 0.02;
// One write never needs more than the pty takes at once; a long read-out is not copied whole.
constexpr std::size_t largestWrite = 4096;

}  // namespace

PacedWriter::PacedWriter(int fd, int baud, bool paced)
    : fd_(fd), secondsPerByte_(10.0 / baud), paced_(paced) {}

void PacedWriter::writeDue(double now, bool garble) {
    if (idle()) {
        return;
    }
    std::size_t allowed = std::min(pending_.size() - sent_, largestWrite);
    if (paced_) {
        // A line that had nothing to send saves up no time for a burst; a busy one keeps the
        // time the loop overslept, so the rate holds although the loop wakes in milliseconds.
        lineFreeAt_ = std::max(lineFreeAt_, lineWasIdle_ ? now : now - maximumCatchUp);
        lineWasIdle_ = false;
        if (lineFreeAt_ > now) {
            return;
        }
        const auto due = static_cast<std::size_t>((now - lineFreeAt_) / secondsPerByte_) + 1;
        allowed = std::min(allowed, due);
    }
    std::string chunk = pending_.substr(sent_, allowed);
    if (garble) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = garbleBytes[(bytesWritten_ + i) % garbleBytes.size()];
        }
    }
    const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
    if (written < 0) {
        waitingForRoom_ = errno == EAGAIN || errno == EWOULDBLOCK;
        // A line that is gone loses what it could not carry.
        if (!waitingForRoom_ && errno != EINTR) {
            sent_ = pending_.size();
        }
    } else {
        sent_ += static_cast<std::size_t>(written);
        bytesWritten_ += static_cast<std::uint64_t>(written);
        lineFreeAt_ += static_cast<double>(written) * secondsPerByte_;
        waitingForRoom_ = static_cast<std::size_t>(written) < chunk.size();
    }
    if (idle()) {
        pending_.clear();
        sent_ = 0;
        lineWasIdle_ = true;
    }
}

double PacedWriter::nextByteAt(double now) const {
    if (idle()) {
        return 1e300;
    }
    return paced_ ? std::max(lineFreeAt_, now) : now;
}

}  // namespace kav::sim
