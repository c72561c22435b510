#pragma once

#include <memory>
#include <string>

#include "publish/mqtt_publisher.h"

namespace kav {

struct Tool;

class HistoryWriter;

// Reads <mqtt> from the loaded settings and starts the publisher as a listener of the tool's
// events, sending from `history` (into which an older run's queue file is taken first).
// Nothing without the element; a bad value is logged and leaves MQTT off.
std::unique_ptr<MqttPublisher> startMqtt(Tool& tool, const std::string& settingsPath,
                                         const char* environmentPassword, HistoryWriter& history);

// On the main thread: the publisher's notices into the operator log and the trace, and its
// state into the status line.
void reportNotices(Tool& tool, MqttPublisher& publisher);

// The status line's part for the broker: "broker connected", or not, and what waits for it.
std::string brokerstatus(const PublisherStatus& status);

}  // namespace kav
