// The <mqtt> settings as their text was read at load: where and as whom the tool publishes,
// and the first problem of the text, before the password and the CA file are looked at.
#pragma once

#include <cstddef>
#include <string>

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

// Where the text's first problem stands among the checks. The password file, KAV_MQTT_PASSWORD
// and the CA file are looked at when MQTT starts; a problem of theirs that comes before the
// text's in this order is the one said, as when the element is checked in one go.
enum class MqttTextProblem {
    none,
    // The element, the broker, TLS, the topic, the client id or the user name.
    beforePassword,
    // A <passwordfile> without <username>.
    atPassword,
    // A <cafile> without TLS.
    atCafile,
    // <maxmessage>.
    afterCafile
};

// The <mqtt> element as its text says, read once at load.
struct MqttText {
    bool present = false;
    // As far as the text is sound; never a password.
    MqttSettings settings;
    std::string passwordFile;
    MqttTextProblem problemAt = MqttTextProblem::none;
    // Names the bad value, never the password.
    std::string problem;
};

}  // namespace kav
