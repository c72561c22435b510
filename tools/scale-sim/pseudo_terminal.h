#pragma once

#include <cstddef>
#include <string>

namespace kav::sim {

// The pseudo-terminal the tool opens as its serial port. The simulator writes and reads the
// controlling side; it also keeps the device side open for the whole run, so the device stays
// while the tool closes and reopens it, and so the line settings the tool makes can be read.
class PseudoTerminal {
  public:
    // Opens, unlocks and puts the line in raw mode; throws std::runtime_error on failure.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    // Non-blocking; the tool's bytes come from here and the scale's go here.
    int controllerFd() const { return controller_; }
    bool isOpen() const { return controller_ >= 0; }

    // The line speed set on the device in baud (38400 until the tool sets one), or 0 when it
    // cannot be read. A split input speed that differs is reported instead.
    int deviceSpeed() const;
    // Bytes sent to the device that nobody has read yet.
    std::size_t unreadBytes() const;
    // Drops what nobody has read, as a real line does when no one listens.
    void dropUnread();

    void close();
    // A fresh pseudo-terminal in place of a closed one (a device put back), its controlling side
    // under the descriptor number the old one had, so writers holding that number go on.
    void reopen();

  private:
    int controller_ = -1;
    int lastController_ = -1;
    int device_ = -1;
    std::string devicePath_;
};

}  // namespace kav::sim
