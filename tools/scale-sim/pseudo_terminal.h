// The pseudo-terminal that stands in for the scale's serial port.
#pragma once

#include <cstddef>
#include <string>

namespace kav::sim {

// The pseudo-terminal the tool opens as its serial port. The simulator writes and reads the
// controlling side; it also keeps the device side open, so the device stays while the tool
// closes and reopens it, and so the line settings the tool makes can be read. It lets go of it
// only while a tool holds the device exclusively (see letGo).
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

    // Whether a holder put the device side in exclusive mode (TIOCEXCL, as Qt's serial port
    // does), while the simulator still holds it too.
    bool takenExclusively() const;
    bool holdsDevice() const { return device_ >= 0; }
    // Closes the simulator's own hold on the device side. A real port drops exclusive mode at its
    // last close; a pseudo-terminal keeps it after a holder was killed, and only a controlling
    // side whose device side nobody holds sees that last close (as a hang-up).
    void letGo();
    // Whether nobody holds the device side open.
    bool hungUp() const;
    // Holds the device side again once nobody does; exclusive mode left behind is dropped where
    // the simulator may pass it (root). False when the device refuses the simulator.
    bool takeBack();
    // A fresh pseudo-terminal in place of the current one, as after close() and reopen().
    void renew();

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
