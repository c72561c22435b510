// The settings' menu entries of the main loop.
#include "loop/setting_entries.h"

#include "sheets/spreadsheets.h"

namespace kav {

SettingsPlace settingsPlace(Tool& tool) {
    return {tool.state.settings, tool.state.extendedsettings, tool.state.disk, tool.operatorLog()};
}

void togglespreadsheet(Tool& tool) {
    flipSpreadsheets({tool.state.extendedsettings, tool.state.extendedValues.choices},
                     tool.operatorLog());
}

void writejournalsheets(Tool& tool) {
    writeJournalSheets(tool.state.settings.get("folder"), tool.state.disk, tool.operatorLog());
}

}  // namespace kav
