// Where and as whom the tool publishes: the <mqtt> element of the extended settings, read
// once at start and checked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/tool/settings_record.h"

namespace kav {

// Where and as whom the tool publishes: the <mqtt> element of the extended settings, checked.
struct MqttSettings {
    // "tcp://host:port" or "ssl://host:port", as the client library takes it.
    std::string broker;
    // The prefix of every topic, e.g. "plant/line-1/scale".
    std::string topic;
    std::string clientId;
    std::string username;
    // From the password file or KAV_MQTT_PASSWORD: never written, logged or traced.
    std::string password;
    bool tls = false;
    // Certificates the broker's must chain to; empty for the system's.
    std::string cafile;
    // The largest message sent, in bytes of the whole packet: a larger one is set aside, as a
    // broker would drop the connection for it. <maxmessage>; MQTT's own limit is 256 MB.
    std::size_t maxMessage = defaultMaxMessage;

    static constexpr std::size_t defaultMaxMessage = 256 * 1024;
    static constexpr std::size_t largestMaxMessage = 268435455;

    bool operator==(const MqttSettings&) const = default;
};

// The settings or why there are none.
struct MqttSettingsRead {
    std::optional<MqttSettings> settings;
    // Empty when there is no <mqtt> element or it is sound; else names the bad value, never
    // the password.
    std::string problem;
};

// Reads <mqtt> from the extended section. `environmentPassword` is KAV_MQTT_PASSWORD or null;
// a <passwordfile> takes precedence over it.
MqttSettingsRead readMqttSettings(const ExtendedSettings& extended,
                                  const char* environmentPassword);

}  // namespace kav
