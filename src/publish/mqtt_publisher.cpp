#include "mqtt_publisher.h"

#include <mqtt/async_client.h>

#include <cmath>
#include <deque>
#include <iterator>
#include <utility>

#include "core/tool/clock.h"
#include "format/entry_json.h"
#include "history/history_connection.h"
#include "settings/catalog.h"

namespace kav {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Wakes the publisher's thread when a send completes, so acknowledgements are taken at once.
class Waker final : public mqtt::iaction_listener {
  public:
    explicit Waker(std::function<void()> wake) : wake_(std::move(wake)) {}
    void on_failure(const mqtt::token&) override { wake_(); }
    void on_success(const mqtt::token&) override { wake_(); }

  private:
    std::function<void()> wake_;
};

// Bounds for the leave-taking at exit: the operator waits for them.
constexpr auto finalAcknowledgements = std::chrono::milliseconds(1000);
constexpr auto offlineWait = std::chrono::milliseconds(1000);
constexpr int disconnectTimeoutMs = 1000;
// How often the thread looks at its connection when nothing wakes it.
constexpr auto idleLook = std::chrono::milliseconds(500);
// The next entries are read this many at a time: one read serves that many acknowledgements.
constexpr std::size_t readAhead = 1000;
// The acknowledged mark goes into the history at most this often (and at every end): a commit
// for each acknowledgement would compete with the main thread's for the database.
constexpr auto markEvery = std::chrono::milliseconds(250);

// The bytes of a PUBLISH packet at QoS 1: the fixed header (at most 5), the topic with its
// length, the packet id and the payload. A broker's limit counts the whole packet.
std::size_t packetSize(const std::string& topic, const std::string& payload) {
    return 5 + 2 + topic.size() + 2 + payload.size();
}

// A refusal in the broker's words where it gave one, else the client library's.
std::string connectFailure(const mqtt::exception& failure) {
    static const char* const refusals[] = {"",
                                           "protocol version refused",
                                           "client id refused",
                                           "broker unavailable",
                                           "user name or password refused",
                                           "not authorised"};
    const int code = failure.get_return_code();
    if (code > 0 && code < static_cast<int>(std::size(refusals))) {
        return std::string(refusals[code]) + " (" + failure.what() + ")";
    }
    return failure.what();
}

}  // namespace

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
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void MqttPublisher::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::vector<PublisherNotice> MqttPublisher::takeNotices() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

void MqttPublisher::notice(PublisherNotice::Kind kind, std::string detail) {
    const std::lock_guard lock(mutex_);
    notices_.push_back({kind, std::move(detail)});
}

void MqttPublisher::setAside(PublisherNotice::Kind kind, std::uint64_t id, std::size_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        notices_.push_back({kind, {}, id, bytes});
    }
    ++setAside_;
}

void MqttPublisher::count(std::size_t waiting) {
    waiting_ = waiting;
}

bool MqttPublisher::stopRequested() {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

void MqttPublisher::wakeUp() {
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

void MqttPublisher::liveWeight(const LiveWeight& weight) {
    if (!gate_.pass(weight)) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        weight_ = weight;
        woken_ = true;
    }
    wake_.notify_one();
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

void MqttPublisher::run() {
    using Kind = PublisherNotice::Kind;
    HistoryConnection history(options_.history);
    const std::string outboxKey = outbox();
    // Acknowledged up to this id; read from the history once it can be.
    std::optional<std::uint64_t> mark;
    std::uint64_t newest = 0;
    std::string historyId;
    std::uint64_t startMark = options_.startMark;
    bool historyFailing = false;
    const auto historyFailed = [&] {
        if (!historyFailing) {
            notice(Kind::historyProblem, history.problem());
        }
        historyFailing = true;
    };

    const std::string statusTopic = settings_.topic + "/status";
    // Declared before the client: its callbacks may use them until it is gone.
    bool lost = false;
    Waker waker([this] { wakeUp(); });
    mqtt::async_client client(settings_.broker, settings_.clientId);
    client.set_connection_lost_handler([this, &lost](const std::string&) {
        {
            const std::lock_guard lock(mutex_);
            lost = true;
            woken_ = true;
        }
        wake_.notify_one();
    });

    auto connectOptions = mqtt::connect_options_builder()
                              .mqtt_version(MQTTVERSION_3_1_1)
                              .clean_session(true)
                              .connect_timeout(options_.connectTimeout)
                              .keep_alive_interval(options_.keepAlive)
                              .max_inflight(options_.window + 1)
                              .will(mqtt::message(statusTopic, "offline", 1, true))
                              .finalize();
    if (!settings_.username.empty()) {
        connectOptions.set_user_name(settings_.username);
    }
    if (!settings_.password.empty()) {
        connectOptions.set_password(settings_.password);
    }
    if (settings_.tls) {
        auto ssl = mqtt::ssl_options_builder().enable_server_cert_auth(true).verify(true);
        if (!settings_.cafile.empty()) {
            ssl.trust_store(settings_.cafile);
        }
        connectOptions.set_ssl(ssl.finalize());
    }

    const auto ageMs = [this](const LiveWeight& weight) {
        const double now = options_.now ? options_.now() : SystemClock().now();
        return std::llround((now - weight.seconds) * 1000.0);
    };

    // Sent and not yet acknowledged, in id order: the entries right after the mark. An entry
    // set aside stands there without a token, acknowledged as it is reached.
    std::deque<std::pair<std::uint64_t, mqtt::delivery_token_ptr>> inflight;
    // One message must not hold up every one after it. The first unacknowledged entry when a
    // connection broke, how many breaks in a row it was that, and the entry set aside for it.
    std::uint64_t suspect = 0;
    int suspectDrops = 0;
    std::uint64_t condemned = 0;
    // Set-aside entries up to this id are reported: each once, however often it is read again.
    std::uint64_t reportedUpTo = 0;
    std::uint64_t lastSent = 0;
    // Read and not yet sent: the entries right after lastSent, of the history aheadHistory.
    std::deque<HistoryConnection::Entry> ahead;
    std::string aheadHistory;
    // The mark as the history holds it, and when the next one may be written.
    std::uint64_t markWritten = 0;
    auto markDue = SteadyClock::now();
    std::optional<LiveWeight> weight;
    bool connected = false;
    bool everConnected = false;
    bool wasLost = false;
    bool failing = false;
    auto retry = options_.retryFirst;
    auto nextAttempt = SteadyClock::now();

    // What was acknowledged since the mark was last written goes in; `now` ignores markEvery.
    // A mark that cannot be written now is tried again; what the broker took meanwhile may go
    // again after a restart.
    const auto writeMark = [&](bool now) {
        if (!mark || *mark == markWritten || (!now && SteadyClock::now() < markDue)) {
            return;
        }
        if (history.setMark(outboxKey, *mark)) {
            markWritten = *mark;
            markDue = SteadyClock::now() + markEvery;
            historyFailing = false;
        } else {
            historyFailed();
        }
    };
    const auto takeAcknowledgements = [&] {
        std::optional<std::uint64_t> acknowledged;
        bool failed = false;
        while (!inflight.empty() &&
               (!inflight.front().second || inflight.front().second->is_complete())) {
            if (inflight.front().second && inflight.front().second->get_return_code() != 0) {
                notice(Kind::debug, "MQTT send failed: " +
                                        std::to_string(inflight.front().second->get_return_code()));
                failed = true;
                break;
            }
            acknowledged = inflight.front().first;
            inflight.pop_front();
        }
        if (acknowledged) {
            mark = *acknowledged;
            if (suspect != 0 && *mark >= suspect) {
                suspect = 0;
                suspectDrops = 0;
            }
        }
        writeMark(false);
        return !failed;
    };
    const auto dropConnection = [&] {
        // What was acknowledged before the connection broke is not sent again.
        takeAcknowledgements();
        writeMark(true);
        if (!inflight.empty()) {
            const std::uint64_t first = inflight.front().first;
            suspectDrops = first == suspect ? suspectDrops + 1 : 1;
            suspect = first;
            if (suspectDrops >= options_.dropsToSetAside) {
                condemned = first;
            }
        }
        connected = false;
        connected_ = false;
        inflight.clear();
        ahead.clear();
        lastSent = mark.value_or(0);
        if (!wasLost) {
            notice(Kind::lost);
        }
        wasLost = true;
        retry = options_.retryFirst;
        nextAttempt = SteadyClock::now() + retry;
        if (client.is_connected()) {
            try {
                client.disconnect(0);
            } catch (const mqtt::exception& failure) {
                notice(Kind::debug, std::string("MQTT disconnect: ") + failure.what());
            }
        }
    };
    const auto connect = [&] {
        try {
            const mqtt::token_ptr token = client.connect(connectOptions);
            // Waits in slices, so an exit does not wait for the whole connect time-out.
            const auto limit =
                SteadyClock::now() + options_.connectTimeout + std::chrono::seconds(1);
            while (!token->wait_for(std::chrono::milliseconds(100))) {
                if (stopRequested() || SteadyClock::now() > limit) {
                    return std::string("no answer");
                }
            }
            token->get_connect_response();
        } catch (const mqtt::exception& failure) {
            return connectFailure(failure);
        }
        return std::string();
    };

    while (true) {
        bool stop = false;
        {
            std::unique_lock lock(mutex_);
            const auto until =
                connected
                    ? SteadyClock::now() + idleLook
                    : std::max(nextAttempt, SteadyClock::now() + std::chrono::milliseconds(1));
            wake_.wait_until(lock, until, [this] { return woken_ || stopping_; });
            woken_ = false;
            if (weight_) {
                weight = std::exchange(weight_, std::nullopt);
            }
            stop = stopping_;
            if (lost) {
                lost = false;
                if (connected) {
                    lock.unlock();
                    dropConnection();
                }
            }
        }
        // While entries read ahead wait to be sent, the history is not asked again: one look a
        // batch, not one an acknowledgement.
        const auto look = ahead.empty() ? history.newest() : std::nullopt;
        if (look) {
            if (!historyId.empty() && look->history != historyId) {
                // A new database: its marks and ids are its own, and all of it is new.
                mark.reset();
                inflight.clear();
                ahead.clear();
                startMark = 0;
                suspect = 0;
                suspectDrops = 0;
                condemned = 0;
                reportedUpTo = 0;
            }
            historyId = look->history;
            newest = look->newest;
            historyFailing = false;
        } else if (ahead.empty()) {
            historyFailed();
        }
        if (!mark && !historyId.empty()) {
            mark = history.mark(outboxKey, startMark);
            lastSent = mark.value_or(0);
            markWritten = mark.value_or(0);
        }
        if (connected && (!takeAcknowledgements() || !client.is_connected())) {
            dropConnection();
        }
        count(mark && newest > *mark ? newest - *mark : 0);
        if (stop) {
            break;
        }

        if (!connected && SteadyClock::now() >= nextAttempt) {
            notice(Kind::debug, "MQTT connecting to " + settings_.broker);
            const std::string failure = connect();
            if (failure.empty()) {
                connected = true;
                connected_ = true;
                failing = false;
                retry = options_.retryFirst;
                notice(everConnected ? Kind::back : Kind::connected);
                notice(Kind::debug,
                       "MQTT connected to " + settings_.broker + " as " + settings_.clientId);
                everConnected = true;
                wasLost = false;
                try {
                    client.publish(statusTopic, "online", 6, 1, true);
                } catch (const mqtt::exception& error) {
                    notice(Kind::debug, std::string("MQTT status: ") + error.what());
                }
            } else {
                notice(Kind::debug, "MQTT connect to " + settings_.broker + " failed: " + failure);
                if (!failing && !wasLost) {
                    notice(Kind::unreachable, failure);
                }
                failing = true;
                nextAttempt = SteadyClock::now() + retry;
                retry = std::min(retry * 2, options_.retryLongest);
                continue;
            }
        }
        if (!connected) {
            continue;
        }
        try {
            if (weight) {
                const std::string payload = liveWeightJson(*weight, ageMs(*weight));
                client.publish(settings_.topic + "/weight", payload.data(), payload.size(), 0,
                               true);
                weight.reset();
            }
            const auto room = static_cast<std::size_t>(options_.window) - inflight.size();
            if (mark && room > 0 && lastSent < newest && ahead.empty()) {
                if (auto page = history.after(lastSent, std::max(readAhead, room))) {
                    ahead.assign(std::make_move_iterator(page->entries.begin()),
                                 std::make_move_iterator(page->entries.end()));
                    aheadHistory = std::move(page->history);
                } else {
                    historyFailed();
                }
            }
            for (std::size_t sent = 0; sent < room && !ahead.empty(); ++sent) {
                const HistoryConnection::Entry& entry = ahead.front();
                const bool queued = entry.kind == EntryKind::queued;
                const std::string topic =
                    queued ? entry.topic
                           : settings_.topic + "/" + std::string(topicSuffix(entry.kind));
                const std::string payload =
                    queued ? entry.body : withId(entry.id, aheadHistory, entry.body);
                const std::size_t bytes = packetSize(topic, payload);
                if (entry.id == condemned || bytes > settings_.maxMessage) {
                    // Kept in the history and served by the feed; only the broker goes without.
                    if (entry.id > reportedUpTo) {
                        setAside(entry.id == condemned ? Kind::dropped : Kind::tooLarge, entry.id,
                                 bytes);
                        reportedUpTo = entry.id;
                    }
                    inflight.emplace_back(entry.id, nullptr);
                } else {
                    inflight.emplace_back(
                        entry.id, client.publish(topic, payload.data(), payload.size(), 1, false,
                                                 nullptr, waker));
                }
                lastSent = entry.id;
                ahead.pop_front();
            }
        } catch (const mqtt::exception& failure) {
            notice(Kind::debug, std::string("MQTT send: ") + failure.what());
            dropConnection();
        }
    }

    if (connected) {
        // What was sent and is acknowledged within a moment is not sent again by the next run.
        const auto limit = SteadyClock::now() + finalAcknowledgements;
        while (!inflight.empty() && SteadyClock::now() < limit) {
            if (inflight.front().second) {
                inflight.front().second->wait_for(std::chrono::milliseconds(50));
            }
            if (!takeAcknowledgements()) {
                break;
            }
        }
        writeMark(true);
        count(mark && newest > *mark ? newest - *mark : 0);
        try {
            client.publish(statusTopic, "offline", 7, 1, true)->wait_for(offlineWait);
            client.disconnect(disconnectTimeoutMs)
                ->wait_for(std::chrono::milliseconds(disconnectTimeoutMs * 2));
        } catch (const mqtt::exception& failure) {
            notice(Kind::debug, std::string("MQTT disconnect: ") + failure.what());
        }
        connected_ = false;
    }
}

}  // namespace kav
