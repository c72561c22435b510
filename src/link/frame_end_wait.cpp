// The line discipline that holds bytes until an ETX or a line feed; nothing of it on Windows.
#include "frame_end_wait.h"

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#endif

namespace kav {

#ifndef _WIN32

namespace {

// The canonical discipline with the frame end as its extra line end: a poll or a read sees
// bytes only once an ETX or a line feed arrived. Every character that would edit the line
// (erase, kill, end of file, ...) is switched off, so every byte of the line arrives as sent.
void holdingSettings(termios& settings) {
    settings.c_lflag |= ICANON;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    for (const int disabled : {VEOF, VERASE, VKILL, VEOL2, VWERASE, VLNEXT, VREPRINT}) {
        settings.c_cc[disabled] = _POSIX_VDISABLE;
    }
    settings.c_cc[VEOL] = static_cast<cc_t>(frameEndByte);
}

bool setHolding(int device, bool hold) {
    termios settings{};
    if (::tcgetattr(device, &settings) != 0) {
        return false;
    }
    if (hold) {
        holdingSettings(settings);
    } else {
        settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    }
    return ::tcsetattr(device, TCSANOW, &settings) == 0;
}

}  // namespace

bool holdUntilFrameEnd(SerialHandle device, bool hold) {
    return setHolding(device, hold) && hold;
}

bool takeHeldBytes(SerialHandle device, bool holding, std::string& bytes, std::string& error) {
    // Out of the canonical discipline the bytes of an unfinished line can be read; they stay
    // in the device's buffer while it switches, and none is lost.
    if (holding && !setHolding(device, false)) {
        error = std::string("cannot read the line's bytes: ") + std::strerror(errno);
        return false;
    }
    bool failed = false;
    std::array<char, 4096> chunk{};
    // A flooded line is not read to its end in one call: the reader has frames to work on.
    constexpr std::size_t mostAtOnce = 64 * 1024;
    for (std::size_t taken = 0; taken < mostAtOnce;) {
        const ssize_t count = ::read(device, chunk.data(), chunk.size());
        if (count > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(count));
            taken += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = std::strerror(errno);
            failed = true;
        }
        break;
    }
    if (holding) {
        setHolding(device, true);
    }
    return !failed;
}

#else

bool holdUntilFrameEnd(SerialHandle, bool) {
    return false;
}

bool takeHeldBytes(SerialHandle, bool, std::string&, std::string&) {
    return true;
}

#endif

}  // namespace kav
