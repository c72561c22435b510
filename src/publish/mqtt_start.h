// The publisher started on what <mqtt> said, and its notices and status on the main thread.
#pragma once

#include <memory>
#include <string>

#include "core/tool/operator_log.h"
#include "core/tool/tool_events.h"
#include "publish/mqtt_publisher.h"
#include "settings/mqtt_settings.h"

namespace kav {

class HistoryWriter;

// Starts the publisher on what <mqtt> said, as a listener of `events`, sending from `history`
// (into which an older run's queue file is taken first). Nothing without the element; a bad
// value is logged, named with `settingsPath`, and leaves MQTT off.
std::unique_ptr<MqttPublisher> startMqtt(const OperatorLog& log, ToolEventListeners& events,
                                         MqttSettingsRead read, const std::string& settingsPath,
                                         HistoryWriter& history);

// On the main thread: the publisher's notices into the operator log and the trace.
void reportNotices(const OperatorLog& log, MqttPublisher& publisher);

// The status line's part for the broker: "broker connected", or not, and what waits for it.
std::string brokerstatus(const PublisherStatus& status);

}  // namespace kav
