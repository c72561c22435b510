// The changes the tool makes to its settings while it runs: the operator's choices in the
// window, what the line finds out and what a run without a window takes for granted. Every
// write of the settings after the start goes through here.
#pragma once

#include <string>

#include "core/tool/extended_values.h"
#include "core/tool/operator_log.h"
#include "core/tool/settings_record.h"

namespace kav {

// The channel switched to, the folder Browse chose, the port entry of a Connect.
void rememberChannel(SettingsRecord& settings, const std::string& channel);
void rememberFolder(SettingsRecord& settings, const std::string& folder);
void rememberPort(SettingsRecord& settings, const std::string& entry);
// The baud rate the scale was found sending at.
void rememberBaudrate(SettingsRecord& settings, int baudrate);
// Settings -> Change Unit: "kg" becomes "t", anything else "kg".
void switchUnit(SettingsRecord& settings);
// The Language menu: the language for the next start and the port placeholder in it, so that
// the next start opens no port by itself.
void chooseLanguage(SettingsRecord& settings, const std::string& language);

// The window's checkable entries, each a yes/no element of the extended section, as written
// (for a save) and as read (for the tool): a change goes into both.
struct Choices {
    ExtendedSettings& extended;
    ChoiceValues& values;
};

// A command-line action belongs to nobody's settings: no datalogger and no reconnect, in
// memory only.
void keepForAction(SettingsRecord& settings, const Choices& choices);
// A run without a window: nobody is there to press Connect, so a lost or missing port is
// tried again unless the settings say <reconnect> themselves.
void reconnectByDefault(const Choices& choices);

enum class Choice { reconnect, spreadsheet };

// Whether the choice is on: "True" (or another yes of parseSettingsBool) when read; off when
// missing.
bool chosen(const ChoiceValues& values, Choice choice);
// Flips the choice in memory, as the other settings until a save, says so in the trace and
// returns whether it is on now.
bool toggleChoice(const Choices& choices, const OperatorLog& log, Choice choice);

}  // namespace kav
