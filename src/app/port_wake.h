// Waking a waiting window or console when bytes arrive on the serial line.
#pragma once

#include <QTimer>
#include <functional>

#include "link/serial_line.h"

namespace kav {

// Calls `wake` when bytes arrive on the line, so a waiting window (or console) reads them at
// once. Qt Serial Port says so itself; the Win32 line tells nobody, so it is asked every 10 ms.
class PortWake {
  public:
    PortWake(SerialLine& port, std::function<void()> wake);

  private:
    QTimer watch_;
};

}  // namespace kav
