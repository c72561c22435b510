// The Language menu: the choice kept for the next start, the settings saved, a restart offered.
#pragma once

#include <string>

#include "core/tool/window.h"
#include "settings/settings_file.h"

namespace kav {

// The Language menu: keeps "en" or "de" for the next start, drops the port choice, saves the
// settings and asks whether to restart now. True when the operator wants the restart.
bool switchlanguage(const SettingsPlace& place, Window& window, const std::string& language,
                    const std::string& settingsPath);

}  // namespace kav
