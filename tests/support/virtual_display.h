// An X server of the test's own, for tests that drive the real window with keys.
#pragma once

#include <memory>
#include <string>

#include "support/process.h"

namespace kav::testing {

// An X server of its own (Xvfb) on a free display, for a test that drives the real window
// with keys; it stops when the object goes away.
class VirtualDisplay {
  public:
    VirtualDisplay();

    // ":N", for DISPLAY; empty when Xvfb did not start.
    const std::string& name() const { return name_; }
    // Runs xdotool with `arguments` on this display; its output, or nothing when it failed.
    std::string xdotool(const std::vector<std::string>& arguments) const;

  private:
    std::unique_ptr<Process> server_;
    std::string name_;
};

}  // namespace kav::testing
