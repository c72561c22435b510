// The weighing journal's actions, from the buttons and the scale's keys: Print, Add, Total.
#pragma once

#include <functional>

#include "session/session_room.h"

namespace kav {

// The weighing journal "KAV.csv": one weighing, add to the sum, write the sum.
void action_print(const SessionRoom& room);
// Print as the button does it; `written` hears once whether the row reached the disk, or false
// at once when nothing is printed (a sum is open).
void printRow(const SessionRoom& room, std::function<void(bool written)> written);
void action_add(const SessionRoom& room);
void action_total(const SessionRoom& room);

}  // namespace kav
