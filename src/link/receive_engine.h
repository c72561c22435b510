#pragma once

namespace kav {

struct Tool;

// One call of the receive engine: reads until a frame is complete and cleared, nothing
// arrived, the port was given up or timed out, or the tool exits.
void readData(Tool& tool);

}  // namespace kav
