// The <mqtt> element read and checked: broker, topic, client id, credentials, TLS, limits.
#include "settings/mqtt_settings.h"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "core/tool/paths.h"
#include "settings/password_file.h"

namespace kav {

namespace {

constexpr std::string_view knownElements[] = {"broker",   "topic",    "clientid",
                                              "username", "password", "passwordfile",
                                              "tls",      "cafile",   "maxmessage"};
constexpr std::size_t maxTopicLength = 200;
constexpr std::size_t maxClientIdLength = 64;
constexpr std::size_t maxUsernameLength = 256;
// MQTT carries the password with a two-byte length.
constexpr std::size_t maxPasswordLength = 65535;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool hasControl(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool isClientIdChar(char c) {
    return isHostChar(c) || c == '_' || c == ':';
}

std::string named(std::string_view element, std::string_view value) {
    return "<mqtt><" + std::string(element) + "> \"" + std::string(value) + "\"";
}

struct Broker {
    bool tls = false;
    std::string host;  // brackets kept around an IPv6 address
    int port = 0;      // 0: the scheme's own
};

// "scheme://host[:port]" with nothing after it.
std::optional<Broker> parseBroker(std::string_view text) {
    Broker broker;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view scheme = text.substr(0, schemeEnd);
    if (scheme == "ssl" || scheme == "mqtts") {
        broker.tls = true;
    } else if (scheme != "tcp" && scheme != "mqtt") {
        return std::nullopt;
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    std::string_view port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1) {
            return std::nullopt;
        }
        for (const char c : rest.substr(1, close - 1)) {
            if (!(isHostChar(c) || c == ':')) {
                return std::nullopt;
            }
        }
        broker.host = std::string(rest.substr(0, close + 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    } else {
        const auto colon = rest.find(':');
        broker.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        if (broker.host.empty() || broker.host.front() == '-' || broker.host.front() == '.') {
            return std::nullopt;
        }
        for (const char c : broker.host) {
            if (!isHostChar(c)) {
                return std::nullopt;
            }
        }
    }
    if (!port.empty()) {
        const auto [end, error] =
            std::from_chars(port.data(), port.data() + port.size(), broker.port);
        if (error != std::errc{} || end != port.data() + port.size() || broker.port < 1 ||
            broker.port > 65535) {
            return std::nullopt;
        }
    }
    return broker;
}

// The topic prefix: the tool appends "/weight" and the like, so neither wildcards nor a
// trailing level separator; "$" topics belong to the broker.
bool validTopic(std::string_view topic) {
    return !topic.empty() && topic.size() <= maxTopicLength && !hasControl(topic) &&
           topic.find_first_of("+#") == std::string_view::npos && topic.front() != '$' &&
           topic.back() != '/';
}

// A client id that a site can tell apart from the topic when none is given: the levels
// joined by hyphens, cut to a length every broker takes.
std::string clientIdFromTopic(std::string_view topic) {
    std::string id;
    for (const char c : topic) {
        if (id.size() == maxClientIdLength) {
            break;
        }
        id += isClientIdChar(c) ? c : '-';
    }
    return id;
}

}  // namespace

MqttText readMqttText(const ExtendedSettings& extended) {
    const XmlElement* mqtt = findElement(extended, {"mqtt"});
    if (mqtt == nullptr) {
        return {};
    }
    MqttText read;
    read.present = true;
    MqttTextProblem at = MqttTextProblem::beforePassword;
    const auto bad = [&read, &at](std::string problem) {
        read.problemAt = at;
        read.problem = std::move(problem);
        return read;
    };
    for (const XmlElement& child : mqtt->children) {
        bool known = false;
        for (const std::string_view name : knownElements) {
            known = known || child.name == name;
        }
        if (!known) {
            return bad("<mqtt><" + child.name + "> is no MQTT setting");
        }
    }
    const auto value = [mqtt](std::string_view name) {
        const XmlElement* element = findElement(mqtt->children, name);
        return element == nullptr ? std::string() : trimmed(element->text);
    };
    // A password in the settings file would be readable by anyone who can read the file.
    if (findElement(mqtt->children, "password") != nullptr) {
        return bad(
            "<mqtt><password> is not read from the settings file: use <passwordfile> or "
            "KAV_MQTT_PASSWORD");
    }

    MqttSettings& settings = read.settings;
    const std::string brokerText = value("broker");
    const std::optional<Broker> broker = parseBroker(brokerText);
    if (!broker) {
        return bad(named("broker", brokerText) +
                   " is no broker address (tcp://host:port or ssl://host:port)");
    }
    settings.tls = broker->tls;
    if (const std::string tls = value("tls"); !tls.empty()) {
        const std::optional<bool> on = parseSettingsBool(tls);
        if (!on) {
            return bad(named("tls", tls) + " is neither True nor False");
        }
        if (broker->tls && !*on) {
            return bad(named("tls", tls) + " contradicts " + named("broker", brokerText));
        }
        settings.tls = *on;
    }
    const int port = broker->port != 0 ? broker->port : (settings.tls ? 8883 : 1883);
    settings.broker =
        (settings.tls ? "ssl://" : "tcp://") + broker->host + ":" + std::to_string(port);

    settings.topic = value("topic");
    if (!validTopic(settings.topic)) {
        return bad(named("topic", settings.topic) +
                   " is no topic prefix (up to 200 characters, no + or #, not starting with $ "
                   "or ending with /)");
    }

    settings.clientId = value("clientid");
    if (settings.clientId.empty()) {
        settings.clientId = clientIdFromTopic(settings.topic);
    } else if (settings.clientId.size() > maxClientIdLength ||
               std::string_view(settings.clientId)
                       .find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:") !=
                   std::string_view::npos) {
        return bad(named("clientid", settings.clientId) +
                   " is no client id (up to 64 letters, digits and . - _ :)");
    }

    settings.username = value("username");
    if (settings.username.size() > maxUsernameLength || hasControl(settings.username)) {
        return bad(named("username", settings.username) + " is no user name");
    }

    at = MqttTextProblem::atPassword;
    read.passwordFile = value("passwordfile");
    if (!read.passwordFile.empty() && settings.username.empty()) {
        return bad(named("passwordfile", read.passwordFile) + " is given without <username>");
    }

    at = MqttTextProblem::atCafile;
    settings.cafile = value("cafile");
    if (!settings.cafile.empty() && !settings.tls) {
        return bad(named("cafile", settings.cafile) + " is given without TLS");
    }
    at = MqttTextProblem::afterCafile;
    if (const std::string limit = value("maxmessage"); !limit.empty()) {
        // A record is a few hundred bytes: a limit below a kilobyte would set every one aside.
        std::size_t number = 0;
        const auto [end, error] =
            std::from_chars(limit.data(), limit.data() + limit.size(), number);
        if (error != std::errc{} || end != limit.data() + limit.size() || number < 1024 ||
            number > MqttSettings::largestMaxMessage) {
            return bad(named("maxmessage", limit) + " is no message size (1024 to " +
                       std::to_string(MqttSettings::largestMaxMessage) + " bytes)");
        }
        settings.maxMessage = number;
    }
    return read;
}

MqttSettingsRead completeMqttSettings(const MqttText& text, const char* environmentPassword) {
    if (!text.present) {
        return {};
    }
    MqttSettingsRead read;
    const auto bad = [&read](std::string problem) {
        read.problem = std::move(problem);
        return read;
    };
    // The checks in the order of the element's: the text's problem where it stands among them.
    using enum MqttTextProblem;
    if (text.problemAt == beforePassword || text.problemAt == atPassword) {
        return bad(text.problem);
    }
    MqttSettings settings = text.settings;
    if (!text.passwordFile.empty()) {
        PasswordRead password = readPasswordFile(text.passwordFile, maxPasswordLength, "MQTT");
        if (!password.problem.empty()) {
            return bad(named("passwordfile", text.passwordFile) + password.problem);
        }
        if (password.password.empty()) {
            return bad(named("passwordfile", text.passwordFile) + " holds no password");
        }
        settings.password = std::move(password.password);
    } else if (environmentPassword != nullptr && !settings.username.empty()) {
        settings.password = environmentPassword;
        if (settings.password.size() > maxPasswordLength) {
            return bad("KAV_MQTT_PASSWORD is longer than " + std::to_string(maxPasswordLength) +
                       " bytes (MQTT's limit)");
        }
    }
    if (text.problemAt == atCafile) {
        return bad(text.problem);
    }
    if (!settings.cafile.empty()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(pathFromUtf8(settings.cafile), error)) {
            return bad(named("cafile", settings.cafile) + " is no file");
        }
    }
    if (text.problemAt == afterCafile) {
        return bad(text.problem);
    }
    read.settings = std::move(settings);
    return read;
}

MqttSettingsRead readMqttSettings(const ExtendedSettings& extended,
                                  const char* environmentPassword) {
    return completeMqttSettings(readMqttText(extended), environmentPassword);
}

}  // namespace kav
