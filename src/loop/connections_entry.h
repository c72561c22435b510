// Settings -> Connections...: the extended settings in a dialog, checked as the start checks
// them, written into the settings and saved.
#pragma once

#include <string>

#include "core/tool/tool.h"
#include "core/tool/window.h"
#include "settings/connection_settings.h"

namespace kav {

// The dialog's fields and notes in the operator's language, showing `values`.
SettingsDialogLayout connectionsLayout(const ConnectionValues& values, const std::string& iconpath);

// Opens the dialog; Save takes the values once the start would take them (a bad one stays in
// the dialog with its reason beside it), writes them, flips a changed choice as its menu entry
// does and saves the settings to `settingsPath` on the disk thread. Nothing without a dialog.
void editconnections(Tool& tool, const std::string& settingsPath);

}  // namespace kav
