// The narrow views out of the whole tool: one place, so every caller hands the same ones.
#include "loop/session_views.h"

#include "core/tool/tool.h"

namespace kav {

Wire wireOf(const Tool& tool) {
    return {tool.port, tool.clock, tool.trace};
}

SessionRoom roomOf(const Tool& tool) {
    return sessionRoom(tool.state, tool.window, tool.port, tool.clock, tool.trace);
}

ReadoutPlace readoutPlaceOf(const Tool& tool) {
    return readoutPlace(tool.state, tool.operatorLog());
}

}  // namespace kav
