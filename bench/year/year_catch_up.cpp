// The catch-up: the records are appended while no publisher runs (a broker away is the same
// to the history: its mark stays where it was), then a publisher starts from that mark.
#include "year/year_catch_up.h"

#include <mqtt/async_client.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tool/clock.h"
#include "format/entry_json.h"
#include "history/history_connection.h"
#include "history/history_writer.h"
#include "publish/mqtt_publisher.h"
#include "year/year_generate.h"
#include "year/year_stats.h"

namespace kav::year {

namespace {

// The publisher's window, as the tool has it.
constexpr std::size_t window = 64;

std::string field(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const auto at = json.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto from = at + key.size();
    if (json[from] == '"') {
        return json.substr(from + 1, json.find('"', from + 1) - from - 1);
    }
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// A subscriber that counts records of one history by id, once each.
class Tally {
  public:
    Tally(const std::string& broker, const std::string& topic, std::string history,
          std::uint64_t firstId, std::uint64_t count)
        : client_(broker, "kav-year-tally-" + std::to_string(::getpid())),
          history_(std::move(history)),
          firstId_(firstId),
          seen_(count, 0) {
        client_.set_message_callback([this](mqtt::const_message_ptr message) {
            const std::string json = message->to_string();
            const std::uint64_t id = std::strtoull(field(json, "id").c_str(), nullptr, 10);
            const std::lock_guard lock(mutex_);
            if (field(json, "history") != history_ || id < firstId_ ||
                id - firstId_ >= seen_.size()) {
                ++foreign_;
                return;
            }
            if (seen_[id - firstId_]++ > 0) {
                ++doubled_;
                return;
            }
            if (++arrived_ == seen_.size()) {
                last_ = Clock::now();
            }
        });
        client_.connect(mqtt::connect_options_builder().clean_session(true).finalize())->wait();
        client_.subscribe(topic, 1)->wait();
    }
    ~Tally() {
        try {
            client_.disconnect()->wait();
        } catch (const mqtt::exception&) {
            // The broker went first: nothing to say goodbye to.
        }
    }
    bool waitAll(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (arrived() < seen_.size() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return arrived() == seen_.size();
    }
    std::uint64_t arrived() {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }
    void fill(CatchUpFigures& figures) {
        const std::lock_guard lock(mutex_);
        figures.arrived = arrived_;
        figures.missing = seen_.size() - arrived_;
        figures.doubled = doubled_;
        figures.foreign = foreign_;
    }
    Clock::time_point last() {
        const std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    mqtt::async_client client_;
    std::string history_;
    std::uint64_t firstId_;
    std::mutex mutex_;
    std::vector<std::uint8_t> seen_;
    std::uint64_t arrived_ = 0;
    std::uint64_t doubled_ = 0;
    std::uint64_t foreign_ = 0;
    Clock::time_point last_{};
};

double seconds(Clock::duration span) {
    return milliseconds(span) / 1000.0;
}

// The same JSON as the publisher sends, without the history in between.
double referenceRate(const std::string& broker, const std::vector<std::string>& payloads,
                     const std::string& history, std::uint64_t firstId, double& connectMs) {
    Tally tally(broker, "bench/year/raw/records", history, firstId, payloads.size());
    mqtt::async_client client(broker, "kav-year-raw-" + std::to_string(::getpid()));
    const auto connecting = Clock::now();
    client
        .connect(mqtt::connect_options_builder()
                     .clean_session(true)
                     .max_inflight(static_cast<int>(window) + 1)
                     .finalize())
        ->wait();
    connectMs = milliseconds(Clock::now() - connecting);
    std::deque<mqtt::delivery_token_ptr> inflight;
    const auto start = Clock::now();
    for (const std::string& payload : payloads) {
        if (inflight.size() == window) {
            inflight.front()->wait();
            inflight.pop_front();
        }
        inflight.push_back(
            client.publish("bench/year/raw/records", payload.data(), payload.size(), 1, false));
    }
    const bool all = tally.waitAll(std::chrono::seconds(600));
    client.disconnect()->wait();
    if (!all) {
        throw std::runtime_error("bare Paho client: not every record arrived");
    }
    return static_cast<double>(payloads.size()) / seconds(tally.last() - start);
}

}  // namespace

CatchUpFigures catchUpAfterBrokerAway(const std::filesystem::path& file, const std::string& broker,
                                      std::uint64_t records) {
    CatchUpFigures figures;
    figures.records = records;
    HistoryWriter writer(
        file, [](const std::string& line) { std::fprintf(stderr, "history: %s\n", line.c_str()); });
    const std::uint64_t before = writer.newest();
    // One record a second while the broker was away, up to now.
    const double now = SystemClock().now();
    if (!appendInBulk(writer, before, records, now - static_cast<double>(records), 1.0, false,
                      false)) {
        throw std::runtime_error("the records to catch up with were not written");
    }
    figures.firstId = before + 1;
    figures.lastId = writer.newest();

    // What the publisher will send, read back from the history as it reads it.
    HistoryConnection reader(writer.place());
    std::vector<std::string> payloads;
    payloads.reserve(records);
    std::string history;
    for (std::uint64_t after = before; after < figures.lastId;) {
        const auto page = reader.after(after, 10000);
        if (!page || page->entries.empty()) {
            throw std::runtime_error("the piled-up records cannot be read: " + reader.problem());
        }
        history = page->history;
        for (const auto& entry : page->entries) {
            payloads.push_back(withId(entry.id, page->history, entry.body));
        }
        after = page->entries.back().id;
    }
    if (payloads.size() != records || figures.lastId - before != records) {
        throw std::runtime_error("the piled-up records are not one run of ids");
    }
    figures.referenceRate =
        referenceRate(broker, payloads, history, figures.firstId, figures.referenceConnectMs);
    payloads = {};

    Tally tally(broker, "bench/year/catch-up/records", history, figures.firstId, records);
    PublisherOptions options;
    options.history = writer.place();
    options.startMark = before;
    MqttPublisher publisher({broker, "bench/year/catch-up",
                             "kav-year-catch-up-" + std::to_string(::getpid()), "", "", false, ""},
                            options);
    const auto start = Clock::now();
    publisher.start();
    while (!publisher.status().connected && Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto connected = Clock::now();
    figures.toolConnectMs = milliseconds(connected - start);
    const bool all = tally.waitAll(std::chrono::seconds(600));
    // Its leave-taking waits for the last acknowledgements: a record sent twice is in by then.
    publisher.stop();
    tally.fill(figures);
    if (all) {
        figures.toolRate = static_cast<double>(records) / seconds(tally.last() - connected);
    }
    return figures;
}

}  // namespace kav::year
