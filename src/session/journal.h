// The weighing journal's actions, from the buttons and the scale's keys: Print, Add, Total.
#pragma once

#include "session/session_room.h"

namespace kav {

// The weighing journal "KAV.csv": one weighing, add to the sum, write the sum.
void action_print(const SessionRoom& room);
void action_add(const SessionRoom& room);
void action_total(const SessionRoom& room);

}  // namespace kav
