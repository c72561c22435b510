// The publisher's thread: its connection to the broker, its place in the history, what it sent.
#include <mqtt/async_client.h>

#include <cmath>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "core/tool/clock.h"
#include "format/entry_json.h"
#include "history/history_connection.h"
#include "publish/mqtt_publisher.h"

namespace kav {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Kind = PublisherNotice::Kind;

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

// What the TLS layer said of the last connect that failed in it: OpenSSL's own words, handed
// over by the client library's thread.
class TlsErrors {
  public:
    void add(const std::string& text) {
        const std::lock_guard lock(mutex_);
        text_ += text;
    }
    std::string take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(text_, {});
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

mqtt::connect_options connectOptions(const MqttSettings& settings, const PublisherOptions& options,
                                     const std::string& statusTopic, TlsErrors& tlsErrors) {
    auto connectOptions = mqtt::connect_options_builder()
                              .mqtt_version(MQTTVERSION_3_1_1)
                              .clean_session(true)
                              .connect_timeout(options.connectTimeout)
                              .keep_alive_interval(options.keepAlive)
                              .max_inflight(options.window + 1)
                              .will(mqtt::message(statusTopic, "offline", 1, true))
                              .finalize();
    if (!settings.username.empty()) {
        connectOptions.set_user_name(settings.username);
    }
    if (!settings.password.empty()) {
        connectOptions.set_password(settings.password);
    }
    if (settings.tls) {
        auto ssl =
            mqtt::ssl_options_builder().enable_server_cert_auth(true).verify(true).error_handler(
                [&tlsErrors](const std::string& text) { tlsErrors.add(text); });
        if (!settings.cafile.empty()) {
            ssl.trust_store(settings.cafile);
        }
        connectOptions.set_ssl(ssl.finalize());
    }
    return connectOptions;
}

}  // namespace

// One run of the publisher's thread, from start to stop; only that thread touches it.
class MqttPublisher::Run {
  public:
    explicit Run(MqttPublisher& publisher);
    // Sends until asked to stop, then takes its leave of the broker.
    void loop();

  private:
    // Until news, the next look at the connection or the next attempt: takes a live weight
    // handed over and a connection the client lost. True when asked to stop.
    bool waitForNews();
    // The history's newest id; a database new to this run starts it all anew.
    void lookAtHistory();
    // Connects when an attempt is due, and says how it went.
    void connectWhenDue();
    // The live weight, then the entries after the last one sent, as many as the window takes.
    void send();
    // At the stop: the last acknowledgements, "offline" and the disconnect, each bounded.
    void finish();

    // What is acknowledged moves the mark; false when a send failed.
    bool takeAcknowledgements();
    // What was acknowledged since the mark was last written goes in; `now` ignores markEvery.
    // A mark that cannot be written now is tried again; what the broker took meanwhile may go
    // again after a restart.
    void writeMark(bool now);
    void dropConnection();
    void countWaiting();
    // "no answer", the broker's refusal, or empty once connected.
    std::string connectOnce();
    void onConnected();
    void historyFailed();
    void readAheadEntries(std::size_t room);
    void sendEntry(const HistoryConnection::Entry& entry);
    long long ageMs(const LiveWeight& weight) const;

    MqttPublisher& publisher;
    const MqttSettings& settings;
    const PublisherOptions& options;
    HistoryConnection history;
    const std::string outboxKey;
    const std::string statusTopic;

    // Acknowledged up to this id; read from the history once it can be.
    std::optional<std::uint64_t> mark;
    std::uint64_t newest = 0;
    std::string historyId;
    std::uint64_t startMark;
    bool historyFailing = false;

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
    SteadyClock::time_point markDue = SteadyClock::now();
    std::optional<LiveWeight> weight;
    bool isConnected = false;
    bool everConnected = false;
    bool wasLost = false;
    bool failing = false;
    // The last connect failed because the TLS layer did not trust the broker's certificate.
    bool untrusted = false;
    std::chrono::milliseconds retry;
    SteadyClock::time_point nextAttempt = SteadyClock::now();

    // Declared before the client: its callbacks may use them until it is gone. `lost` is
    // guarded by the publisher's mutex.
    bool lost = false;
    TlsErrors tlsErrors;
    Waker waker;
    mqtt::async_client client;
    const mqtt::connect_options brokerOptions;
};

MqttPublisher::Run::Run(MqttPublisher& owner)
    : publisher(owner),
      settings(owner.settings_),
      options(owner.options_),
      history(options.history),
      outboxKey(owner.outbox()),
      statusTopic(settings.topic + "/status"),
      startMark(options.startMark),
      retry(options.retryFirst),
      waker([&owner] { owner.wakeUp(); }),
      client(settings.broker, settings.clientId),
      brokerOptions(connectOptions(settings, options, statusTopic, tlsErrors)) {
    client.set_connection_lost_handler([this](const std::string&) {
        {
            const std::lock_guard lock(publisher.mutex_);
            lost = true;
        }
        publisher.wakeUp();
    });
}

bool MqttPublisher::Run::waitForNews() {
    const auto until =
        isConnected ? SteadyClock::now() + idleLook
                    : std::max(nextAttempt, SteadyClock::now() + std::chrono::milliseconds(1));
    const bool stop = publisher.worker_.waitUntil(until);
    publisher.worker_.takeWake();
    bool wentAway = false;
    {
        const std::lock_guard lock(publisher.mutex_);
        if (publisher.weight_) {
            weight = std::exchange(publisher.weight_, std::nullopt);
        }
        wentAway = std::exchange(lost, false);
    }
    if (wentAway && isConnected) {
        dropConnection();
    }
    return stop;
}

void MqttPublisher::Run::lookAtHistory() {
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
}

void MqttPublisher::Run::historyFailed() {
    if (!historyFailing) {
        publisher.notice(Kind::historyProblem, history.problem());
    }
    historyFailing = true;
}

void MqttPublisher::Run::countWaiting() {
    publisher.count(mark && newest > *mark ? newest - *mark : 0);
}

void MqttPublisher::Run::writeMark(bool now) {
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
}

bool MqttPublisher::Run::takeAcknowledgements() {
    std::optional<std::uint64_t> acknowledged;
    bool failed = false;
    while (!inflight.empty() &&
           (!inflight.front().second || inflight.front().second->is_complete())) {
        if (inflight.front().second && inflight.front().second->get_return_code() != 0) {
            publisher.notice(
                Kind::debug,
                "MQTT send failed: " + std::to_string(inflight.front().second->get_return_code()));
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
}

void MqttPublisher::Run::dropConnection() {
    // What was acknowledged before the connection broke is not sent again.
    takeAcknowledgements();
    writeMark(true);
    if (!inflight.empty()) {
        const std::uint64_t first = inflight.front().first;
        suspectDrops = first == suspect ? suspectDrops + 1 : 1;
        suspect = first;
        if (suspectDrops >= options.dropsToSetAside) {
            condemned = first;
        }
    }
    isConnected = false;
    publisher.connected_ = false;
    inflight.clear();
    ahead.clear();
    lastSent = mark.value_or(0);
    if (!wasLost) {
        publisher.notice(Kind::lost);
    }
    wasLost = true;
    retry = options.retryFirst;
    nextAttempt = SteadyClock::now() + retry;
    if (client.is_connected()) {
        try {
            client.disconnect(0);
        } catch (const mqtt::exception& failure) {
            publisher.notice(Kind::debug, std::string("MQTT disconnect: ") + failure.what());
        }
    }
}

std::string MqttPublisher::Run::connectOnce() {
    try {
        const mqtt::token_ptr token = client.connect(brokerOptions);
        // Waits in slices, so an exit does not wait for the whole connect time-out.
        const auto limit = SteadyClock::now() + options.connectTimeout + std::chrono::seconds(1);
        while (!token->wait_for(std::chrono::milliseconds(100))) {
            if (publisher.stopRequested() || SteadyClock::now() > limit) {
                return std::string("no answer");
            }
        }
        token->get_connect_response();
    } catch (const mqtt::exception& failure) {
        // The client library says only "TCP/TLS connect failure"; OpenSSL says why.
        if (const std::string tls = tlsErrors.take(); settings.tls && !tls.empty()) {
            untrusted = tls.find("certificate verify failed") != std::string::npos;
            std::string reason = tls;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
                reason.pop_back();
            }
            return untrusted
                       ? "the broker's certificate is not trusted by " +
                             (settings.cafile.empty() ? std::string("the system's certificates")
                                                      : settings.cafile) +
                             " (" + reason + ")"
                       : "TLS: " + reason;
        }
        return connectFailure(failure);
    }
    return std::string();
}

void MqttPublisher::Run::connectWhenDue() {
    if (isConnected || SteadyClock::now() < nextAttempt) {
        return;
    }
    publisher.notice(Kind::debug, "MQTT connecting to " + settings.broker);
    const std::string failure = connectOnce();
    if (failure.empty()) {
        onConnected();
        return;
    }
    publisher.notice(Kind::debug, "MQTT connect to " + settings.broker + " failed: " + failure);
    if (!failing && !wasLost) {
        PublisherNotice notice{Kind::unreachable, failure, 0, 0, false, {}};
        notice.untrusted = std::exchange(untrusted, false);
        notice.trustStore = settings.cafile;
        publisher.notice(std::move(notice));
    }
    untrusted = false;
    failing = true;
    nextAttempt = SteadyClock::now() + retry;
    retry = std::min(retry * 2, options.retryLongest);
}

void MqttPublisher::Run::onConnected() {
    isConnected = true;
    publisher.connected_ = true;
    failing = false;
    retry = options.retryFirst;
    publisher.notice(everConnected ? Kind::back : Kind::connected);
    publisher.notice(Kind::debug,
                     "MQTT connected to " + settings.broker + " as " + settings.clientId);
    everConnected = true;
    wasLost = false;
    try {
        client.publish(statusTopic, "online", 6, 1, true);
    } catch (const mqtt::exception& error) {
        publisher.notice(Kind::debug, std::string("MQTT status: ") + error.what());
    }
}

long long MqttPublisher::Run::ageMs(const LiveWeight& live) const {
    const double now = options.now ? options.now() : SystemClock().now();
    return std::llround((now - live.seconds) * 1000.0);
}

void MqttPublisher::Run::send() {
    try {
        if (weight) {
            const std::string payload = liveWeightJson(*weight, ageMs(*weight));
            client.publish(settings.topic + "/weight", payload.data(), payload.size(), 0, true);
            weight.reset();
        }
        const auto room = static_cast<std::size_t>(options.window) - inflight.size();
        readAheadEntries(room);
        for (std::size_t sent = 0; sent < room && !ahead.empty(); ++sent) {
            sendEntry(ahead.front());
            lastSent = ahead.front().id;
            ahead.pop_front();
        }
    } catch (const mqtt::exception& failure) {
        publisher.notice(Kind::debug, std::string("MQTT send: ") + failure.what());
        dropConnection();
    }
}

void MqttPublisher::Run::readAheadEntries(std::size_t room) {
    if (!mark || room == 0 || lastSent >= newest || !ahead.empty()) {
        return;
    }
    if (auto page = history.after(lastSent, std::max(readAhead, room))) {
        ahead.assign(std::make_move_iterator(page->entries.begin()),
                     std::make_move_iterator(page->entries.end()));
        aheadHistory = std::move(page->history);
    } else {
        historyFailed();
    }
}

void MqttPublisher::Run::sendEntry(const HistoryConnection::Entry& entry) {
    const bool queued = entry.kind == EntryKind::queued;
    const std::string topic =
        queued ? entry.topic : settings.topic + "/" + std::string(topicSuffix(entry.kind));
    const std::string payload = queued ? entry.body : withId(entry.id, aheadHistory, entry.body);
    const std::size_t bytes = packetSize(topic, payload);
    if (entry.id == condemned || bytes > settings.maxMessage) {
        // Kept in the history and served by the feed; only the broker goes without.
        if (entry.id > reportedUpTo) {
            publisher.setAside(entry.id == condemned ? Kind::dropped : Kind::tooLarge, entry.id,
                               bytes);
            reportedUpTo = entry.id;
        }
        inflight.emplace_back(entry.id, nullptr);
    } else {
        inflight.emplace_back(entry.id, client.publish(topic, payload.data(), payload.size(), 1,
                                                       false, nullptr, waker));
    }
}

void MqttPublisher::Run::finish() {
    if (!isConnected) {
        return;
    }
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
    countWaiting();
    try {
        client.publish(statusTopic, "offline", 7, 1, true)->wait_for(offlineWait);
        client.disconnect(disconnectTimeoutMs)
            ->wait_for(std::chrono::milliseconds(disconnectTimeoutMs * 2));
    } catch (const mqtt::exception& failure) {
        publisher.notice(Kind::debug, std::string("MQTT disconnect: ") + failure.what());
    }
    publisher.connected_ = false;
}

void MqttPublisher::Run::loop() {
    while (true) {
        const bool stop = waitForNews();
        lookAtHistory();
        if (isConnected && (!takeAcknowledgements() || !client.is_connected())) {
            dropConnection();
        }
        countWaiting();
        if (stop) {
            break;
        }
        connectWhenDue();
        if (isConnected) {
            send();
        }
    }
    finish();
}

void MqttPublisher::run() {
    Run(*this).loop();
}

}  // namespace kav
