// The menu entries that change or save the settings, as the main loop calls them with the tool:
// each hands the floor below only the part of the tool it uses.
#pragma once

#include "core/tool/tool.h"
#include "settings/settings_file.h"

namespace kav {

// The settings of the run, with the disk thread and the log a save reports to.
SettingsPlace settingsPlace(Tool& tool);

// Settings -> Read-outs also as spreadsheet, and Write KAV.csv and data.csv as .xlsx.
void togglespreadsheet(Tool& tool);
void writejournalsheets(Tool& tool);

}  // namespace kav
