// The settings dialog's values: read from the extended section, checked with the start's own
// reads, written back where they changed.
#include "settings/connection_settings.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "settings/catalog.h"
#include "settings/extended_values_read.h"
#include "settings/mqtt_settings.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

constexpr ConnectionSetting settings[] = {
    {"feed/bind", "feed", "bind"},
    {"feed/port", "feed", "port"},
    {"reconnect", "reconnect", "", true, true},
    {"spreadsheet", "spreadsheet", "", true, true},
    {"mqtt/broker", "mqtt", "broker"},
    {"mqtt/topic", "mqtt", "topic"},
    {"mqtt/clientid", "mqtt", "clientid"},
    {"mqtt/username", "mqtt", "username"},
    {"mqtt/passwordfile", "mqtt", "passwordfile"},
    {"mqtt/tls", "mqtt", "tls", true},
    {"mqtt/cafile", "mqtt", "cafile"},
    {"history/keepdays", "history", "keepdays"},
};

const XmlElement* elementOf(const ExtendedSettings& extended, const ConnectionSetting& setting) {
    return setting.child.empty() ? findElement(extended, {setting.parent})
                                 : findElement(extended, {setting.parent, setting.child});
}

std::string textOf(const ExtendedSettings& extended, const ConnectionSetting& setting) {
    const XmlElement* element = elementOf(extended, setting);
    return element == nullptr ? std::string() : element->text;
}

std::string valueOf(const ConnectionValues& values, std::string_view key) {
    const auto found = values.find(std::string(key));
    return found == values.end() ? std::string() : found->second;
}

// A check box's text as the section holds it: what it says, or False.
std::string yesNoText(const std::string& text) {
    return parseSettingsBool(text).value_or(false) ? "True" : "False";
}

bool isMqttField(const ConnectionSetting& setting) {
    return setting.parent == "mqtt";
}

// Every field of <mqtt> emptied: nothing is to be published.
bool mqttEmptied(const ConnectionValues& values) {
    return std::all_of(std::begin(settings), std::end(settings), [&](const auto& setting) {
        const std::string value = valueOf(values, setting.key);
        return !isMqttField(setting) || value.empty() || (setting.yesNo && value == "False");
    });
}

// The element holds only what the dialog shows, so dropping it loses nothing else.
bool onlyDialogFields(const XmlElement& mqtt) {
    return mqtt.text.empty() &&
           std::all_of(mqtt.children.begin(), mqtt.children.end(), [](const XmlElement& child) {
               return std::any_of(std::begin(settings), std::end(settings), [&](const auto& s) {
                   return isMqttField(s) && s.child == child.name;
               });
           });
}

// The field a problem of <mqtt> names: "<mqtt><topic> ..." is the topic's.
std::string mqttKey(const std::string& problem) {
    const std::string prefix = "<mqtt><";
    if (problem.starts_with(prefix)) {
        const auto end = problem.find('>', prefix.size());
        const std::string key = "mqtt/" + problem.substr(prefix.size(), end - prefix.size());
        for (const ConnectionSetting& setting : settings) {
            if (setting.key == key) {
                return key;
            }
        }
    }
    return "mqtt";
}

void addProblems(std::map<std::string, std::string>& problems, const SettingProblems& found) {
    for (const SettingProblem& problem : found) {
        problems.try_emplace(problem.element, problem.said);
    }
}

// Takes the section's element of that name out; what stood after the section's last element
// read (up to the end tag) moves to the one before it.
void dropElement(ExtendedSettings& extended, std::string_view name) {
    const auto found =
        std::find_if(extended.begin(), extended.end(),
                     [name](const XmlElement& element) { return element.name == name; });
    if (found == extended.end()) {
        return;
    }
    if (found->source && !found->source->after.empty() && found != extended.begin()) {
        const auto previous = std::prev(found);
        if (previous->source) {
            XmlSource moved = *previous->source;
            moved.after = found->source->after;
            previous->source = std::make_shared<const XmlSource>(std::move(moved));
        }
    }
    extended.erase(found);
}

}  // namespace

std::span<const ConnectionSetting> connectionSettings() {
    return settings;
}

ConnectionValues connectionValues(const ExtendedSettings& extended, const ChoiceValues& choices) {
    ConnectionValues values;
    for (const ConnectionSetting& setting : settings) {
        std::string text = textOf(extended, setting);
        if (setting.key == "reconnect") {
            text = chosen(choices, Choice::reconnect) ? "True" : "False";
        } else if (setting.key == "spreadsheet") {
            text = chosen(choices, Choice::spreadsheet) ? "True" : "False";
        } else if (setting.yesNo) {
            text = yesNoText(text);
        }
        values.emplace(setting.key, std::move(text));
    }
    return values;
}

ExtendedSettings withConnectionValues(const ExtendedSettings& extended,
                                      const ConnectionValues& values) {
    ExtendedSettings written = extended;
    const XmlElement* mqtt = findElement(extended, {"mqtt"});
    const bool dropMqtt = mqttEmptied(values) && (mqtt == nullptr || onlyDialogFields(*mqtt));
    if (dropMqtt) {
        dropElement(written, "mqtt");
    }
    for (const ConnectionSetting& setting : settings) {
        if (setting.atOnce || (dropMqtt && isMqttField(setting))) {
            continue;
        }
        const auto given = values.find(std::string(setting.key));
        if (given == values.end()) {
            continue;
        }
        const std::string before = textOf(extended, setting);
        const std::string shown = setting.yesNo ? yesNoText(before) : before;
        if (given->second == shown) {
            continue;
        }
        if (setting.child.empty()) {
            setElementText(written, {setting.parent}, given->second);
        } else {
            setElementText(written, {setting.parent, setting.child}, given->second);
        }
    }
    return written;
}

void rememberConnectionValues(ExtendedSettings& extended, const ConnectionValues& values) {
    ExtendedSettings written = withConnectionValues(extended, values);
    extended.swap(written);
}

std::vector<Choice> changedChoices(const ChoiceValues& choices, const ConnectionValues& values) {
    std::vector<Choice> changed;
    for (const auto& [key, choice] : {std::pair{"reconnect", Choice::reconnect},
                                      std::pair{"spreadsheet", Choice::spreadsheet}}) {
        const auto given = values.find(key);
        if (given != values.end() && (given->second == "True") != chosen(choices, choice)) {
            changed.push_back(choice);
        }
    }
    return changed;
}

std::map<std::string, std::string> connectionProblems(const ExtendedSettings& extended) {
    std::map<std::string, std::string> problems;
    addProblems(problems, readFeedSettings(extended).problems);
    addProblems(problems, readHistoryKeeping(extended).problems);
    // The password file and the CA file are looked at as MQTT's start looks at them; the
    // password itself goes nowhere.
    const MqttSettingsRead mqtt = completeMqttSettings(readMqttText(extended), nullptr);
    if (!mqtt.problem.empty()) {
        problems.try_emplace(mqttKey(mqtt.problem), mqtt.problem + ", " + _("MQTT stays off"));
    }
    return problems;
}

ConnectionCheck checkConnectionValues(const ExtendedSettings& extended,
                                      const ConnectionValues& values) {
    ConnectionCheck check;
    check.problems = connectionProblems(withConnectionValues(extended, values));
    const std::map<std::string, std::string> inForce = connectionProblems(extended);
    for (const auto& [key, problem] : check.problems) {
        const auto found = inForce.find(key);
        check.refused = check.refused || found == inForce.end() || found->second != problem;
    }
    return check;
}

}  // namespace kav
