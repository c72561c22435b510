#pragma once

namespace kav {

struct Tool;

// Enables the command buttons except Total, which only Add enables.
void enablebuttons(Tool& tool);
// Disables the command buttons and Total.
void disablebuttons(Tool& tool);

}  // namespace kav
