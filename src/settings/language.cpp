#include "language.h"

#include "core/tool/tool.h"
#include "settings/catalog.h"
#include "settings/settings_file.h"

namespace kav {

bool switchlanguage(Tool& tool, const std::string& language, const std::string& settingsPath) {
    SettingsRecord& settings = tool.state.settings;
    settings.set("language", language);
    // The placeholder of the new language, so that the next start opens no port by itself.
    settings.set("comport", language == "de" ? "<bitte wählen>" : "<please choose>");
    savesettings(tool, settingsPath);
    return tool.window.askYesNo(
        _("Restart recommended"),
        _("The language change will take effect on next start of setup-tool. Restart now?"));
}

}  // namespace kav
