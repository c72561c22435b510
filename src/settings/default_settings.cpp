// The default settings in the order they are written, the unit and the port placeholder translated.
#include "settings/default_settings.h"

#include "settings/catalog.h"

namespace kav {

SettingsRecord defaultSettings(const std::string& workingDirectory) {
    SettingsRecord settings;
    settings.set("language", "en");
    settings.set("unit", _("kg"));
    settings.set("comport", _("<please choose>"));
    settings.set("channel", "01");
    settings.set("baudrate", "9600");
    settings.set("folder", workingDirectory);
    settings.set("loginterval", "0");
    settings.set("logonlyaftermotion", "False");
    return settings;
}

}  // namespace kav
