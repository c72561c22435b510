// The settings of a start without a settings file.
#pragma once

#include <string>

#include "core/tool/settings_record.h"

namespace kav {

// The settings of a start without a settings file, in the order they are written; the unit and
// the port placeholder come from the installed catalog.
SettingsRecord defaultSettings(const std::string& workingDirectory);

}  // namespace kav
