// Read-out and delete of the scale's memory: their buttons, the acknowledgement wait, their steps.
#pragma once

#include <string>

#include "core/tool/mode.h"
#include "session/session_room.h"

namespace kav {

struct WindowEvent;

// The Read Data and Delete all Data buttons.
void readdata_pressed(const SessionRoom& room, const WindowEvent& event);
void deletedata_pressed(const SessionRoom& room);
// The Stop button of a running read-out: its rows so far go into the rescue file ("-rescued"),
// as a read-out that ended early; the records the scale still sends are let pass, and nothing
// is deleted.
void stopreadout_pressed(const SessionRoom& room);

// How the acknowledgement wait behaves in the mode it runs in.
enum class AckWait { withResend, withoutResend, reenablingButtons };
// Counts a frame end while an acknowledgement is awaited; resends and gives up.
void acknowledgementwait(const SessionRoom& room, AckWait kind);

// The log line of a mode switch, "switch to read-mode", with the mode's name in the operator's
// language too.
std::string modeswitchtext(Mode mode);

// The steps the receive engine runs at a frame end in read and delete mode.
void readmodestep(const SessionRoom& room, std::string& receivestring);
void deletemodestep(const SessionRoom& room, std::string& receivestring);

// Saves the records of a read-out that ended early into the rescue file, when it is a
// read-out with records in memory; rows no file can take are kept until a later try.
void rescuereadout(const SessionRoom& room);

}  // namespace kav
