// MQTT's start: a bad <mqtt> value named and MQTT left off, an older queue file taken first.
#include "mqtt_start.h"

#include "history/history_writer.h"
#include "publish/queue_import.h"
#include "settings/catalog.h"
#include "settings/setting_problem.h"

namespace kav {

std::unique_ptr<MqttPublisher> startMqtt(const OperatorLog& log, ToolEventListeners& events,
                                         MqttSettingsRead read, const std::string& settingsPath,
                                         HistoryWriter& history) {
    if (!read.problem.empty()) {
        nameSettingProblems(log, settingsPath,
                            {{"mqtt",
                              {},
                              "off",
                              read.problem + ", " + _("MQTT stays off"),
                              "MQTT: " + read.problem}});
        return nullptr;
    }
    if (!read.settings) {
        return nullptr;
    }
    log.debug("MQTT: publishing to " + read.settings->broker + " under " + read.settings->topic +
              " as " + read.settings->clientId);
    PublisherOptions options;
    options.history = history.place();
    // A broker new to this history gets what comes from now on, and an older run's queue.
    options.startMark = history.newest();
    if (const std::string imported = importQueueFile(history, mqttQueueFile); !imported.empty()) {
        log.log(imported);
        log.debug("MQTT: " + imported);
    }
    auto publisher = std::make_unique<MqttPublisher>(std::move(*read.settings), std::move(options));
    events.add(*publisher);
    publisher->start();
    return publisher;
}

void reportNotices(const OperatorLog& log, MqttPublisher& publisher) {
    for (const PublisherNotice& notice : publisher.takeNotices()) {
        if (notice.kind == PublisherNotice::Kind::debug) {
            log.debug(notice.detail);
            continue;
        }
        const std::string line = operatorLine(notice);
        log.debug(line);
        log.log(line);
    }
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
