#include "session/line_commands.h"

#include "core/tool/tool.h"
#include "settings/catalog.h"

namespace kav {

Wire wireOf(Tool& tool) {
    return {tool.port, tool.clock, tool.trace};
}

void switchchannel(Tool& tool, const std::string& channel) {
    tool.log(_("switching to channel") + " " + channel);
    sendchannelswitch(wireOf(tool), channel);
    tool.state.settings.set("channel", channel);
    tool.window.refresh();
}

}  // namespace kav
