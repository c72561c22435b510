// The settings of the extended section, and the yes/no settings of both sections, as read once
// at load: typed values, each section with the problems its values had, named when the part of
// the tool that acts on them starts.
#pragma once

#include <string>

#include "constants.h"
#include "modbus_values.h"
#include "mqtt_values.h"
#include "opcua_values.h"
#include "setting_problem.h"

namespace kav {

inline constexpr int defaultKeepDays = 400;

// Where the feed listens: <feed><bind>127.0.0.1</bind><port>8112</port></feed>. Without them:
// every interface, the tool's port. A bind that is no address keeps the feed off rather than
// opening it to the network.
struct FeedSettings {
    std::string bind;  // an IP address; empty for every interface
    int port = serverport;
    bool listen = true;  // false: the bind named no address, so the feed stays off
    SettingProblems problems;
};

// How long the history keeps its entries: <history><keepdays>400</keepdays></history>.
struct HistoryKeeping {
    int keepdays = defaultKeepDays;
    SettingProblems problems;
};

// The window's checkable entries, <reconnect> and <spreadsheet>: off unless they say yes. The
// problems are those of every yes/no setting, basic or extended, named when the loop starts.
struct ChoiceValues {
    bool reconnect = false;
    bool spreadsheet = false;
    SettingProblems problems;
};

struct ExtendedValues {
    FeedSettings feed;
    HistoryKeeping history;
    MqttText mqtt;
    ChoiceValues choices;
    OpcuaSettings opcua;
    ModbusSettings modbus;
    // <contact>: whom the operator asks, as the About box names it for this installation;
    // empty leaves the build's contact (KAV_CONTACT). Any text is one.
    std::string contact;
};

}  // namespace kav
