#include "transactions.h"

#include "core/tool/buttons.h"
#include "core/tool/tool.h"

namespace kav {

// The read-out and delete transactions are not part of this build yet: the buttons say so
// and the steps leave the frame text to the engine.

void readdata_pressed(Tool& tool, const WindowEvent&) {
    disablebuttons(tool);
    tool.debug("Read pressed");
    tool.log("Read Data: not available in this version");
    enablebuttons(tool);
}

void deletedata_pressed(Tool& tool) {
    tool.debug("Delete pressed");
    tool.log("Delete all Data: not available in this version");
}

void acknowledgementwait(Tool&, AckWait) {}

void readmodestep(Tool&, std::string&) {}

void deletemodestep(Tool&, std::string&) {}

void rescuereadout(Tool&) {}

}  // namespace kav
