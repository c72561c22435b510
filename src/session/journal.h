#pragma once

namespace kav {

struct Tool;

// The weighing journal "KAV.csv": one weighing, add to the sum, write the sum.
void action_print(Tool& tool);
void action_add(Tool& tool);
void action_total(Tool& tool);

}  // namespace kav
