// The extended section's settings and the yes/no settings read into their typed values.
#include "settings/extended_values_read.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <optional>

#include "settings/modbus_settings.h"
#include "settings/mqtt_settings.h"
#include "settings/opcua_settings.h"

namespace kav {

namespace {

// Where "localhost" listens: the loopback address every client's "localhost" reaches.
constexpr const char* loopbackAddress = "127.0.0.1";

void readBind(const XmlElement& bind, FeedSettings& settings) {
    if (const std::optional<std::string> address = bindAddress(bind.text)) {
        settings.bind = *address;
        return;
    }
    // A typing error must not open the feed to the network: it stays off.
    settings.listen = false;
    settings.problems.push_back(
        {"feed/bind", bind.text, "off",
         "feed setting \"bind\" is no IP address: \"" + bind.text + "\", the HTTP feed stays off"});
}

void readPort(const XmlElement& port, FeedSettings& settings) {
    const std::optional<int> number = portNumber(port.text);
    if (!number) {
        const std::string instead = std::to_string(settings.port);
        settings.problems.push_back({"feed/port", port.text, instead,
                                     "feed setting \"port\" is no port number (1 to 65535): \"" +
                                         port.text + "\", using " + instead});
    } else {
        settings.port = *number;
    }
}

void readChoice(std::string_view name, const std::string& text, SettingProblems& problems) {
    if (parseSettingsBool(text)) {
        return;
    }
    problems.push_back({std::string(name), text, "False",
                        "setting \"" + std::string(name) + "\" is neither True nor False: \"" +
                            text + "\", taken as False"});
}

}  // namespace

std::optional<std::string> bindAddress(const std::string& text) {
    if (text == "localhost") {
        return loopbackAddress;
    }
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(text, error);
    if (error) {
        return std::nullopt;
    }
    return address.to_string();
}

std::optional<int> portNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    unsigned long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size() || number < 1 || number > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

FeedSettings readFeedSettings(const ExtendedSettings& extended, int defaultPort) {
    FeedSettings settings;
    settings.port = defaultPort;
    if (const XmlElement* bind = findElement(extended, {"feed", "bind"})) {
        readBind(*bind, settings);
    }
    if (const XmlElement* port = findElement(extended, {"feed", "port"})) {
        readPort(*port, settings);
    }
    return settings;
}

HistoryKeeping readHistoryKeeping(const ExtendedSettings& extended) {
    HistoryKeeping keeping;
    const XmlElement* element = findElement(extended, {"history", "keepdays"});
    if (element == nullptr) {
        return keeping;
    }
    const std::string& text = element->text;
    int days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || days < 1 ||
        days > 100000) {
        const std::string instead = std::to_string(defaultKeepDays);
        keeping.problems.push_back({"history/keepdays", text, instead,
                                    "history setting \"keepdays\" is no number of days (1 to "
                                    "100000): \"" +
                                        text + "\", keeping " + instead});
        return keeping;
    }
    keeping.keepdays = days;
    return keeping;
}

ChoiceValues readChoices(const ExtendedSettings& extended, const SettingsRecord& basic) {
    ChoiceValues choices;
    choices.reconnect = extendedChoice(extended, "reconnect");
    choices.spreadsheet = extendedChoice(extended, "spreadsheet");
    for (const std::string_view name : booleanBasicSettings) {
        if (const std::optional<std::string> text = basic.find(name)) {
            readChoice(name, *text, choices.problems);
        }
    }
    for (const std::string_view name : booleanExtendedSettings) {
        if (const XmlElement* element = findElement(extended, {name})) {
            readChoice(name, element->text, choices.problems);
        }
    }
    return choices;
}

std::string readContact(const ExtendedSettings& extended) {
    const XmlElement* element = findElement(extended, {"contact"});
    if (element == nullptr) {
        return {};
    }
    constexpr std::string_view blanks = " \t\r\n";
    const std::string& text = element->text;
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

ExtendedValues readExtendedValues(const ExtendedSettings& extended, const SettingsRecord& basic) {
    return {readFeedSettings(extended),  readHistoryKeeping(extended),
            readMqttText(extended),      readChoices(extended, basic),
            readOpcuaSettings(extended), readModbusSettings(extended),
            readContact(extended)};
}

}  // namespace kav
