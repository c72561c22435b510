// Where and as whom the tool publishes: the <mqtt> element of the extended settings, read
// once at start and checked.
#pragma once

#include <optional>
#include <string>

#include "core/tool/mqtt_values.h"
#include "core/tool/settings_record.h"

namespace kav {

// The settings or why there are none.
struct MqttSettingsRead {
    std::optional<MqttSettings> settings;
    // Empty when there is no <mqtt> element or it is sound; else names the bad value, never
    // the password.
    std::string problem;
};

// Reads the text of <mqtt> in the extended section, once at load.
MqttText readMqttText(const ExtendedSettings& extended);
// The settings once the password is read and the CA file looked at, when MQTT starts.
// `environmentPassword` is KAV_MQTT_PASSWORD or null; a <passwordfile> takes precedence over it.
MqttSettingsRead completeMqttSettings(const MqttText& text, const char* environmentPassword);
// Both in one go.
MqttSettingsRead readMqttSettings(const ExtendedSettings& extended,
                                  const char* environmentPassword);

}  // namespace kav
