// The Connections dialog's round: shown, checked at each change, taken and saved on Save.
#include "loop/connections_entry.h"

#include <map>
#include <string_view>

#include "loop/screen.h"
#include "loop/setting_entries.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// As long as the datalogger dialog waits: the line's steps run meanwhile either way.
constexpr int dialogWaitMs = 100;

struct FieldText {
    std::string_view key;
    std::string_view group;
    std::string (*label)();
    std::string_view placeholder;
};

// In the order the dialog shows them.
constexpr FieldText fieldTexts[] = {
    {"reconnect", "line", [] { return _("Reconnect automatically"); }, ""},
    {"spreadsheet", "line", [] { return _("Read-outs also as spreadsheet (.xlsx)"); }, ""},
    {"feed/bind", "feed", [] { return _("Address to listen on (empty: every interface)"); }, ""},
    {"feed/port", "feed", [] { return _("Port"); }, "8112"},
    {"mqtt/broker", "mqtt", [] { return _("Broker (tcp://host:port or ssl://host:port)"); }, ""},
    {"mqtt/topic", "mqtt", [] { return _("Topic prefix"); }, ""},
    {"mqtt/clientid", "mqtt", [] { return _("Client id (empty: made from the topic)"); }, ""},
    {"mqtt/username", "mqtt", [] { return _("User name"); }, ""},
    {"mqtt/passwordfile", "mqtt",
     [] { return _("Password file (its first line is the password)"); }, ""},
    {"mqtt/tls", "mqtt", [] { return _("TLS"); }, ""},
    {"mqtt/cafile", "mqtt", [] { return _("CA file (empty: the system's certificates)"); }, ""},
    {"history/keepdays", "history", [] { return _("Days the history keeps its entries"); }, "400"},
};

bool isYesNo(std::string_view key) {
    for (const ConnectionSetting& setting : connectionSettings()) {
        if (setting.key == key) {
            return setting.yesNo;
        }
    }
    return false;
}

std::string groupTitle(std::string_view group) {
    if (group == "line") {
        return _("Line and read-outs");
    }
    if (group == "feed") {
        return _("HTTP feed");
    }
    if (group == "mqtt") {
        return _("MQTT publishing");
    }
    return _("History");
}

// Whether a value that waits for the next start differs from the one in force.
bool changedForNextStart(const ConnectionValues& before, const ConnectionValues& after) {
    for (const ConnectionSetting& setting : connectionSettings()) {
        const std::string key(setting.key);
        if (!setting.atOnce && after.contains(key) && after.at(key) != before.at(key)) {
            return true;
        }
    }
    return false;
}

}  // namespace

SettingsDialogLayout connectionsLayout(const ConnectionValues& values,
                                       const std::string& iconpath) {
    SettingsDialogLayout layout;
    layout.title = _("Connections");
    layout.iconPath = iconpath;
    for (const FieldText& text : fieldTexts) {
        const std::string key(text.key);
        layout.fields.push_back({key, groupTitle(text.group), text.label(),
                                 values.contains(key) ? values.at(key) : std::string(),
                                 isYesNo(key), std::string(text.placeholder)});
    }
    layout.groupNotes[groupTitle("line")] = _("Takes effect at once.");
    for (const std::string_view group : {"feed", "mqtt", "history"}) {
        layout.groupNotes[groupTitle(group)] = _("Takes effect at the next start.");
    }
    layout.save = _("Save");
    layout.cancel = _("Cancel");
    return layout;
}

void editconnections(Tool& tool, const std::string& settingsPath) {
    ToolState& state = tool.state;
    const ConnectionValues inForce =
        connectionValues(state.extendedsettings, state.extendedValues.choices);
    const auto dialog = tool.window.openSettingsDialog(connectionsLayout(inForce, state.iconpath));
    if (!dialog) {
        return;
    }
    std::map<std::string, std::string> shown;
    while (true) {
        const SettingsDialogEvent event = dialog->read(dialogWaitMs);
        if (event.done) {
            return;
        }
        const ConnectionCheck check = checkConnectionValues(state.extendedsettings, event.values);
        // Each problem beside its field, and a field put right loses its reason.
        for (const auto& [key, problem] : shown) {
            if (!check.problems.contains(key)) {
                dialog->setProblem(key, {});
            }
        }
        for (const auto& [key, problem] : check.problems) {
            dialog->setProblem(key, problem);
        }
        shown = check.problems;
        if (!event.saved) {
            continue;
        }
        if (check.refused) {
            tool.debug("Connections not saved: a value the start would not take");
            continue;
        }
        tool.debug("Connections saved");
        rememberConnectionValues(state.extendedsettings, event.values);
        // A changed choice flips as its menu entry flips it, check mark included.
        for (const Choice choice : changedChoices(state.extendedValues.choices, event.values)) {
            const bool reconnect = choice == Choice::reconnect;
            if (reconnect) {
                togglereconnect(tool);
            } else {
                togglespreadsheet(tool);
            }
            tool.window.setChecked(reconnect ? MenuEntry::reconnect : MenuEntry::spreadsheet,
                                   chosen(state.extendedValues.choices, choice));
        }
        savesettings(settingsPlace(tool), settingsPath);
        if (changedForNextStart(inForce, event.values)) {
            tool.log(
                _("The HTTP feed, MQTT and the history take the new settings at the next start"));
        }
        return;
    }
}

}  // namespace kav
