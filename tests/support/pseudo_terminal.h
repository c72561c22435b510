// A pseudo-terminal standing in for a serial line between the tool and a test.
#pragma once

#include <string>

namespace kav::testing {

// A pseudo-terminal pair; the tool opens the device path, the test talks on the other side.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    void send(const std::string& bytes);
    // What the tool wrote, waiting at most `timeoutMs` for the first byte.
    std::string receive(int timeoutMs);

  private:
    int controller_ = -1;
    int keepOpen_ = -1;  // keeps the device alive while the tool closes and reopens it
    std::string devicePath_;
};

}  // namespace kav::testing
