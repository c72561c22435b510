// The channel switch: sent on the line, logged and kept as the setting.
#include "session/line_commands.h"

#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

void switchchannel(const SessionRoom& room, const std::string& channel) {
    room.log.log(_("switching to channel") + " " + channel);
    sendchannelswitch(room.wire, channel);
    rememberChannel(room.settings, channel);
    room.window.refresh();
}

}  // namespace kav
