// The named changes of the settings while the tool runs.
#include "settings/setting_changes.h"

#include <string_view>

namespace kav {

namespace {

struct ChoiceElement {
    std::string_view element;
    std::string_view on;
    std::string_view off;
};

ChoiceElement elementOf(Choice choice) {
    switch (choice) {
        case Choice::reconnect:
            return {"reconnect", "Reconnect automatically on", "Reconnect automatically off"};
        case Choice::spreadsheet:
            break;
    }
    return {"spreadsheet", "Spreadsheets beside read-outs on", "Spreadsheets beside read-outs off"};
}

}  // namespace

void rememberChannel(SettingsRecord& settings, const std::string& channel) {
    settings.set("channel", channel);
}

void rememberFolder(SettingsRecord& settings, const std::string& folder) {
    settings.set("folder", folder);
}

void rememberPort(SettingsRecord& settings, const std::string& entry) {
    settings.set("comport", entry);
}

void rememberBaudrate(SettingsRecord& settings, int baudrate) {
    settings.set("baudrate", std::to_string(baudrate));
}

void switchUnit(SettingsRecord& settings) {
    settings.set("unit", settings.get("unit") == "kg" ? "t" : "kg");
}

void chooseLanguage(SettingsRecord& settings, const std::string& language) {
    settings.set("language", language);
    settings.set("comport", language == "de" ? "<bitte wählen>" : "<please choose>");
}

void keepForAction(SettingsRecord& settings, ExtendedSettings& extended) {
    settings.set("loginterval", "0");
    setElementText(extended, {"reconnect"}, "False");
}

void reconnectByDefault(ExtendedSettings& extended) {
    if (findElement(extended, {"reconnect"}) == nullptr) {
        setElementText(extended, {"reconnect"}, "True");
    }
}

bool chosen(const ExtendedSettings& extended, Choice choice) {
    return extendedChoice(extended, elementOf(choice).element);
}

bool toggleChoice(ExtendedSettings& extended, const OperatorLog& log, Choice choice) {
    const ChoiceElement element = elementOf(choice);
    const bool on = flipChoice(extended, element.element);
    log.debug(std::string(on ? element.on : element.off));
    return on;
}

}  // namespace kav
