// The serial port class a run uses, chosen when the tool is built.
#pragma once

// The serial line a run opens: Qt Serial Port where the Qt has it, else (a Windows Qt without
// it) the Win32 communications API.
#ifdef KAV_WIN32_SERIAL
#include "link/win_serial_port.h"
#else
#include "link/qt_serial_port.h"
#endif

namespace kav {

#ifdef KAV_WIN32_SERIAL
using SerialLine = WinSerialPort;
#else
using SerialLine = QtSerialPort;
#endif

}  // namespace kav
