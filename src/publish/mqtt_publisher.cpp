// What the main thread sees of the publisher: its start and stop, its notices, the news it
// hands over.
#include "mqtt_publisher.h"

#include <utility>

#include "settings/catalog.h"

namespace kav {

std::string operatorLine(const PublisherNotice& notice) {
    using Kind = PublisherNotice::Kind;
    switch (notice.kind) {
        case Kind::connected:
            return _("MQTT broker connected");
        case Kind::lost:
            return _("MQTT broker lost");
        case Kind::back:
            return _("MQTT broker back");
        case Kind::unreachable:
            if (notice.untrusted) {
                return _("MQTT broker not reachable") + ": " +
                       _("the broker's certificate is not trusted by") + " " +
                       (notice.trustStore.empty() ? _("the system's certificates")
                                                  : notice.trustStore);
            }
            return _("MQTT broker not reachable") + ": " + notice.detail;
        case Kind::historyProblem:
            return _("MQTT history:") + " " + notice.detail;
        case Kind::tooLarge:
            return _("MQTT: entry set aside, larger than <maxmessage>:") + " id " +
                   std::to_string(notice.id) + ", " + std::to_string(notice.bytes) + " B";
        case Kind::dropped:
            return _("MQTT: entry set aside, the broker broke the connection on it each time:") +
                   " id " + std::to_string(notice.id);
        case Kind::debug:
            break;
    }
    return {};
}

MqttPublisher::MqttPublisher(MqttSettings settings, PublisherOptions options)
    : settings_(std::move(settings)), options_(std::move(options)) {}

MqttPublisher::~MqttPublisher() {
    stop();
}

void MqttPublisher::start() {
    worker_.start([this] { run(); });
}

void MqttPublisher::stop() {
    worker_.stop();
}

std::vector<PublisherNotice> MqttPublisher::takeNotices() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

void MqttPublisher::notice(PublisherNotice::Kind kind, std::string detail) {
    const std::lock_guard lock(mutex_);
    notices_.push_back({kind, std::move(detail), 0, 0, false, {}});
}

void MqttPublisher::notice(PublisherNotice notice) {
    const std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
}

void MqttPublisher::setAside(PublisherNotice::Kind kind, std::uint64_t id, std::size_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        notices_.push_back({kind, {}, id, bytes, false, {}});
    }
    ++setAside_;
}

void MqttPublisher::count(std::size_t waiting) {
    waiting_ = waiting;
}

bool MqttPublisher::stopRequested() {
    return worker_.stopRequested();
}

void MqttPublisher::wakeUp() {
    worker_.wake();
}

void MqttPublisher::liveWeight(const LiveWeight& weight) {
    if (!gate_.pass(weight)) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        weight_ = weight;
    }
    worker_.wake();
}

void MqttPublisher::linkClosed() {
    gate_.reset();
}

void MqttPublisher::historyWritten() {
    wakeUp();
}

std::string MqttPublisher::outbox() const {
    return settings_.broker + " " + settings_.topic;
}

}  // namespace kav
