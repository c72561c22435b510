// The receive engine: the scale's line read in calls of a bounded share of time.
#pragma once

#include "session/session_room.h"

namespace kav {

// One call of the receive engine: reads until a frame is complete and cleared, nothing
// arrived, the port was given up or timed out, the tool exits, or the call has had its share of
// time; an unfinished frame waits in the state for the next call.
void readData(const SessionRoom& room);

}  // namespace kav
