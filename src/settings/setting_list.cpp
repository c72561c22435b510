// The list of every setting.
#include "settings/setting_list.h"

namespace kav {

namespace {

using Section = SettingEntry::Section;

constexpr std::string_view yesNoRule = "see the yes/no rule below";

constexpr SettingEntry entries[] = {
    {Section::basic, "language", "`en`",
     "no catalog for it: the texts are English, with a line in the log pane"},
    {Section::basic, "unit", "`kg`", "shown as it is"},
    {Section::basic, "comport", "`<please choose>`",
     "a port that is not there: \"port not found\" in the log pane, nothing opened; a service "
     "without a port logs the line to set"},
    {Section::basic, "channel", "`01`",
     "not checked: shown in the drop-down and sent to the scale as it stands"},
    {Section::basic, "baudrate", "`9600`",
     "not a whole number: named in the log pane, `9600` used"},
    {Section::basic, "folder", "the working directory",
     "not there: Read Data reads nothing (\"folder error\" in the log pane, the scale keeps its "
     "records) and `--read-out` exits 4; the datalogger's and the journal's rows fail with "
     "\"File-Error\". There but not taking a read-out (read-only, full, removed meanwhile): the "
     "read-out goes to the working directory instead"},
    {Section::basic, "loginterval", "`0` (off)",
     "not a whole number: named in the log pane, `0` used"},
    {Section::basic, "logonlyaftermotion", "`False`", yesNoRule},
    {Section::extended, "<feed><bind>", "every interface",
     "not an IP address: named in the log pane, the feed stays off"},
    {Section::extended, "<feed><port>", "`8112`", "named in the log pane, 8112 used"},
    {Section::extended, "<reconnect>", "`False`", yesNoRule},
    {Section::extended, "<spreadsheet>", "`False`", yesNoRule},
    {Section::extended, "<history><keepdays>", "`400`", "named in the log pane, 400 kept"},
    {Section::extended, "<mqtt>", "off", "named in the log pane; the tool runs without MQTT"},
    {Section::extended, "<opcua>", "off",
     "a bad `port` or `bind`: named in the log pane, the server stays off; a bad `security`: "
     "named, signed and encrypted kept"},
    {Section::extended, "<modbus>", "off",
     "a bad `port` or `bind`: named in the log pane, the server stays off; a bad `unit`: named, "
     "1 used; a bad `commands`: named, no commands; an `<allow>` entry that is no address: named "
     "and left out, and with none left nobody may command"},
    {Section::extended, "<contact>", "the build's (`KAV_CONTACT`; none by default)",
     "shown as it is"},
};

}  // namespace

std::span<const SettingEntry> settingList() {
    return entries;
}

}  // namespace kav
