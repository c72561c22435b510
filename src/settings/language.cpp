// The language switch: chosen, saved, and the question whether to restart now.
#include "language.h"

#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

bool switchlanguage(const SettingsPlace& place, Window& window, const std::string& language,
                    const std::string& settingsPath) {
    chooseLanguage(place.settings, language);
    savesettings(place, settingsPath);
    return window.askYesNo(
        _("Restart recommended"),
        _("The language change will take effect on next start of setup-tool. Restart now?"));
}

}  // namespace kav
