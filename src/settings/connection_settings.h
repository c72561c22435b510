// The settings dialog's logic: the extended settings it shows, checked as the start reads them,
// and written into the section's tree.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/extended_values.h"
#include "core/tool/settings_record.h"
#include "settings/setting_changes.h"

namespace kav {

// One setting the dialog shows. Its key is its element's path, as setting problems name it.
struct ConnectionSetting {
    std::string_view key;     // "feed/port", "reconnect"
    std::string_view parent;  // "feed"; the element itself for one of the section's own
    std::string_view child;   // "port"; empty for one of the section's own
    bool yesNo = false;       // a check box: "True" or "False"
    // The window's choices act at once, as their menu entries do; the feed, MQTT and the
    // history read theirs when the tool starts.
    bool atOnce = false;
};

std::span<const ConnectionSetting> connectionSettings();

// Texts by key, as the dialog shows and hands them back.
using ConnectionValues = std::map<std::string, std::string>;

// The values in force: the section's texts (empty where an element is missing), the choices as
// the tool holds them.
ConnectionValues connectionValues(const ExtendedSettings& extended, const ChoiceValues& choices);

// The section with `values` in it: only the texts that differ are written; the choices are left
// to their toggle. <mqtt> goes when every field of it is emptied and it holds nothing else, so
// MQTT can be turned off here; an emptied field of a kept element stays as an empty element.
ExtendedSettings withConnectionValues(const ExtendedSettings& extended,
                                      const ConnectionValues& values);

// The dialog's Save: `values` written into the section in force, as withConnectionValues gives
// them. The choices are left to their toggle.
void rememberConnectionValues(ExtendedSettings& extended, const ConnectionValues& values);

// The window's choices whose check box differs from the choice in force.
std::vector<Choice> changedChoices(const ChoiceValues& choices, const ConnectionValues& values);

// What the start would say of the section's values, by key; a problem of <mqtt> that names no
// field of the dialog under "mqtt".
std::map<std::string, std::string> connectionProblems(const ExtendedSettings& extended);

struct ConnectionCheck {
    std::map<std::string, std::string> problems;  // every problem, to show beside its field
    // A problem the values in force do not have: the new values are not taken. One they
    // already have is shown but does not keep the operator from saving the others.
    bool refused = false;
};

// Checks `values` as the start reads them, against the section in force.
ConnectionCheck checkConnectionValues(const ExtendedSettings& extended,
                                      const ConnectionValues& values);

}  // namespace kav
