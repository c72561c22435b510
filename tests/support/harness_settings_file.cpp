// The harness's settings file is written by the Qt settings file code, so it lives apart from
// the harness that the floors without Qt build on.
#include <stdexcept>

#include "settings/settings_file.h"
#include "support/harness.h"

namespace kav::testing {

std::string Harness::settingsFileIn(const std::string& language) {
    const std::string path = scratch.file("kav-com.xml");
    state.settings.set("language", language);
    if (!savesettings({state.settings, state.extendedsettings, state.disk, tool.operatorLog()},
                      path)) {
        throw std::runtime_error("settings not saved in " + path);
    }
    return path;
}

}  // namespace kav::testing
