#include "feed_settings.h"

#include <boost/asio/ip/address.hpp>

#include "core/tool/tool.h"
#include "feed/api_handler.h"

namespace kav {

FeedSettings feedSettings(const ExtendedSettings& extended, int defaultPort) {
    FeedSettings settings;
    settings.port = defaultPort;
    if (const XmlElement* bind = findElement(extended, {"feed", "bind"})) {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(bind->text, error);
        if (error) {
            settings.problems.push_back("feed setting \"bind\" is no IP address: \"" + bind->text +
                                        "\", listening on every interface");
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
