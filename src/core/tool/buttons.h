// The command buttons, switched on and off together around a transaction.
#pragma once

namespace kav {

class Window;

// Enables the command buttons except Total, which only Add enables.
void enablebuttons(Window& window);
// Disables the command buttons and Total.
void disablebuttons(Window& window);

}  // namespace kav
