// The named changes of the settings while the tool runs.
#include "settings/setting_changes.h"

#include <algorithm>
#include <string_view>

#include "core/tool/paths.h"

namespace kav {

namespace {

struct ChoiceElement {
    std::string_view element;
    std::string_view on;
    std::string_view off;
    bool ChoiceValues::*value;
};

ChoiceElement elementOf(Choice choice) {
    switch (choice) {
        case Choice::reconnect:
            return {"reconnect", "Reconnect automatically on", "Reconnect automatically off",
                    &ChoiceValues::reconnect};
        case Choice::spreadsheet:
            break;
    }
    return {"spreadsheet", "Spreadsheets beside read-outs on", "Spreadsheets beside read-outs off",
            &ChoiceValues::spreadsheet};
}

// The element written with "True" or "False", and the value read as that: what the text said
// before is no problem any more.
void setChoice(const Choices& choices, const ChoiceElement& element, bool on) {
    setElementText(choices.extended, {element.element}, on ? "True" : "False");
    choices.values.*element.value = on;
    std::erase_if(choices.values.problems, [&element](const SettingProblem& problem) {
        return problem.element == element.element;
    });
}

}  // namespace

void rememberChannel(SettingsRecord& settings, const std::string& channel) {
    settings.set("channel", channel);
}

void rememberFolder(SettingsRecord& settings, const std::string& folder) {
    // One spelling whatever gave it (Browse, the field, the file): a folder kept with mixed
    // separators shows them in every line that names a file in it.
    settings.set("folder", systemSpelling(folder));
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

void keepForAction(SettingsRecord& settings, const Choices& choices) {
    settings.set("loginterval", "0");
    setChoice(choices, elementOf(Choice::reconnect), false);
}

void reconnectByDefault(const Choices& choices) {
    if (findElement(choices.extended, {"reconnect"}) == nullptr) {
        setChoice(choices, elementOf(Choice::reconnect), true);
    }
}

bool chosen(const ChoiceValues& values, Choice choice) {
    return values.*elementOf(choice).value;
}

bool toggleChoice(const Choices& choices, const OperatorLog& log, Choice choice) {
    const ChoiceElement element = elementOf(choice);
    const bool on = !(choices.values.*element.value);
    setChoice(choices, element, on);
    log.debug(std::string(on ? element.on : element.off));
    return on;
}

}  // namespace kav
