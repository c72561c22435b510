#include "session/line_commands.h"

#include "settings/catalog.h"

namespace kav {

void switchchannel(const SessionRoom& room, const std::string& channel) {
    room.log.log(_("switching to channel") + " " + channel);
    sendchannelswitch(room.wire, channel);
    room.settings.set("channel", channel);
    room.window.refresh();
}

}  // namespace kav
