#include "feed_settings.h"

#include <boost/asio/ip/address.hpp>

#include "core/tool/tool.h"
#include "feed/api_handler.h"

namespace kav {

namespace {

// Where "localhost" listens: the loopback address every client's "localhost" reaches.
constexpr const char* loopbackAddress = "127.0.0.1";

}  // namespace

FeedSettings feedSettings(const ExtendedSettings& extended, int defaultPort, bool loopbackOnly) {
    FeedSettings settings;
    settings.port = defaultPort;
    if (loopbackOnly) {
        settings.bind = loopbackAddress;
    } else if (const XmlElement* bind = findElement(extended, {"feed", "bind"})) {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(bind->text, error);
        if (bind->text == "localhost") {
            settings.bind = loopbackAddress;
        } else if (error) {
            // A typing error must not open the feed to the network: it stays off.
            settings.listen = false;
            settings.problems.push_back("feed setting \"bind\" is no IP address: \"" + bind->text +
                                        "\", the HTTP feed stays off");
        } else {
            settings.bind = address.to_string();
        }
    }
    if (const XmlElement* port = findElement(extended, {"feed", "port"})) {
        const auto number = parseCount(port->text);
        if (!number || *number < 1 || *number > 65535) {
            settings.problems.push_back("feed setting \"port\" is no port number (1 to 65535): \"" +
                                        port->text + "\", using " + std::to_string(defaultPort));
        } else {
            settings.port = static_cast<int>(*number);
        }
    }
    return settings;
}

void reportFeedSettings(Tool& tool, const std::string& file, const FeedSettings& settings) {
    for (const std::string& problem : settings.problems) {
        tool.log(file + ": " + problem);
        tool.debug(file + ": " + problem);
    }
}

}  // namespace kav
