// Holding a serial device's bytes until a frame end, so a reader wakes once a frame.
#pragma once

#include <QSerialPort>
#include <string>
#include <utility>

namespace kav {

// A scale sends its frames byte by byte at the line's pace; a reader woken for every byte
// wakes a thousand times a second. These let the device hold the bytes back until a frame can
// be complete (its ETX, or a line feed), so a wait ends once a frame instead of once a byte.
// Where the system has no such line discipline (Windows) waits end as bytes arrive, and the
// calls below do nothing.

// The device behind a QSerialPort, as its handle() gives it.
using SerialHandle = decltype(std::declval<const QSerialPort&>().handle());

// The scale's frame end (ETX), where a held line is let through.
inline constexpr char frameEndByte = '\x03';

// Switches the holding on or off; false when the device does not hold (then every byte wakes).
bool holdUntilFrameEnd(SerialHandle device, bool hold);

// Appends what the device holds back, an unfinished frame too, to `bytes`, and keeps holding as
// before. False with `error` when the device failed.
bool takeHeldBytes(SerialHandle device, bool holding, std::string& bytes,
                   std::string& error);

}  // namespace kav
