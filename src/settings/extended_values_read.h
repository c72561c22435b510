// The extended section and the yes/no settings read once at load into their typed values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/tool/extended_values.h"
#include "core/tool/settings_record.h"

namespace kav {

// The yes/no settings of the "basic" and "extended" sections, read with parseSettingsBool.
inline constexpr std::string_view booleanBasicSettings[] = {"logonlyaftermotion"};
inline constexpr std::string_view booleanExtendedSettings[] = {"reconnect", "spreadsheet"};

// A bind as the servers take it: an IP address in its usual spelling, "localhost" as
// 127.0.0.1; nothing for any other text.
std::optional<std::string> bindAddress(const std::string& text);
// A port number: digits only, from 1 to 65535.
std::optional<int> portNumber(std::string_view text);

// <feed>: a bind that is no IP address keeps the feed off, a port that is none gives
// `defaultPort`; each named among the problems.
FeedSettings readFeedSettings(const ExtendedSettings& extended, int defaultPort = serverport);
// <history><keepdays>: a bad value gives the default, named among the problems.
HistoryKeeping readHistoryKeeping(const ExtendedSettings& extended);
// <reconnect> and <spreadsheet>; a text of any yes/no setting, basic or extended, that is
// neither True nor False counts as False and is named among the problems.
ChoiceValues readChoices(const ExtendedSettings& extended, const SettingsRecord& basic);

// <contact>, blanks and line breaks around it left out; empty without one.
std::string readContact(const ExtendedSettings& extended);

// All of them, with <mqtt> as its text says.
ExtendedValues readExtendedValues(const ExtendedSettings& extended, const SettingsRecord& basic);

}  // namespace kav
