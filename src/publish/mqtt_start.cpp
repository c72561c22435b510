#include "mqtt_start.h"

#include "core/tool/tool.h"
#include "settings/catalog.h"

namespace kav {

std::unique_ptr<MqttPublisher> startMqtt(Tool& tool, const std::string& settingsPath,
                                         const char* environmentPassword) {
    MqttSettingsRead read = readMqttSettings(tool.state.extendedsettings, environmentPassword);
    if (!read.problem.empty()) {
        tool.debug("MQTT: " + read.problem);
        tool.log(settingsPath + ": " + read.problem + ", " + _("MQTT stays off"));
        return nullptr;
    }
    if (!read.settings) {
        return nullptr;
    }
    tool.debug("MQTT: publishing to " + read.settings->broker + " under " + read.settings->topic +
               " as " + read.settings->clientId);
    auto publisher = std::make_unique<MqttPublisher>(std::move(*read.settings));
    tool.state.events.add(*publisher);
    publisher->start();
    return publisher;
}

void reportNotices(Tool& tool, MqttPublisher& publisher) {
    for (const PublisherNotice& notice : publisher.takeNotices()) {
        if (notice.kind == PublisherNotice::Kind::debug) {
            tool.debug(notice.detail);
            continue;
        }
        const std::string line = operatorLine(notice);
        tool.debug(line);
        tool.log(line);
    }
    tool.state.screen.brokerstatus = brokerstatus(publisher.status());
}

std::string brokerstatus(const PublisherStatus& status) {
    std::string text = status.connected ? _("broker connected") : _("broker not connected");
    if (status.waiting > 0) {
        text += ", " + std::to_string(status.waiting) + " " + _("messages waiting");
    }
    return text;
}

}  // namespace kav
