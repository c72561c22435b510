// The port's wake: Qt Serial Port's own signal, or a 10 ms look at the Win32 line.
#include "app/port_wake.h"

#include <utility>

namespace kav {

PortWake::PortWake(SerialLine& port, std::function<void()> wake) {
#ifdef KAV_WIN32_SERIAL
    QObject::connect(&watch_, &QTimer::timeout, [&port, wake = std::move(wake)] {
        if (port.bytesWaiting()) {
            wake();
        }
    });
    watch_.start(10);
#else
    port.onBytesArrived(std::move(wake));
#endif
}

}  // namespace kav
