#include "mqtt_start.h"

#include "core/tool/tool.h"
#include "history/history_writer.h"
#include "publish/queue_import.h"
#include "settings/catalog.h"

namespace kav {

std::unique_ptr<MqttPublisher> startMqtt(Tool& tool, const std::string& settingsPath,
                                         const char* environmentPassword, HistoryWriter& history) {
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
    PublisherOptions options;
    options.history = history.place();
    // A broker new to this history gets what comes from now on, and an older run's queue.
    options.startMark = history.newest();
    if (const std::string imported = importQueueFile(history, mqttQueueFile); !imported.empty()) {
        tool.log(imported);
        tool.debug("MQTT: " + imported);
    }
    auto publisher = std::make_unique<MqttPublisher>(std::move(*read.settings), std::move(options));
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
    if (status.setAside > 0) {
        text += ", " + std::to_string(status.setAside) + " " + _("set aside");
    }
    return text;
}

}  // namespace kav
