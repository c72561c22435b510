// What publishing to a broker costs, for bench/mqtt-publish. Against a running mosquitto:
//
//   throughput  records handed to the tool's history and MqttPublisher as fast as they come
//               (committed, acknowledgements awaited), until a subscriber has them all; the
//               reference is a bare Paho client publishing the same payloads at QoS 1 with
//               the same window, no history, in the same run.
//   latency     records handed over at a steady pace through the tool's event listeners to
//               history, the publisher and the HTTP feed at once; the time from the hand-over
//               on the main thread to the record at an MQTT subscriber and at an /api/events
//               client (both read it from the history).
//
//   kav-mqtt-bench <broker uri> <records> <paced records> <pace per second> <folder>
#include <arpa/inet.h>
#include <mqtt/async_client.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tool/tool_events.h"
#include "core/tool/weight_records.h"
#include "feed/feed_service.h"
#include "format/entry_json.h"
#include "history/history_writer.h"
#include "publish/mqtt_publisher.h"

namespace {

using Clock = std::chrono::steady_clock;

kav::LoggedRecord record(std::uint64_t id) {
    return {
        id, "2026-12-14T09:10:37.120+01:00", std::to_string(1000 + id % 9000) + ".25", "1.00", "kg",
        {}};
}

// The id of a record's JSON form.
std::uint64_t idOf(const std::string& json) {
    return std::strtoull(json.c_str() + json.find(':') + 1, nullptr, 10);
}

// Counts the records that arrive on a topic and when each did.
class Arrivals {
  public:
    Arrivals(const std::string& uri, const std::string& topic, std::size_t expected)
        : client_(uri, "kav-bench-subscriber-" + std::to_string(::getpid())),
          arrived_(expected + 1) {
        client_.set_message_callback([this](mqtt::const_message_ptr message) {
            const std::uint64_t id = idOf(message->to_string());
            if (id < arrived_.size() && arrived_[id] == Clock::time_point{}) {
                arrived_[id] = Clock::now();
                ++count_;
            }
        });
        client_.connect(mqtt::connect_options_builder().clean_session(true).finalize())->wait();
        client_.subscribe(topic, 1)->wait();
    }
    ~Arrivals() { client_.disconnect()->wait(); }
    bool waitAll(std::chrono::seconds limit) const {
        const auto end = Clock::now() + limit;
        while (count_ + 1 < arrived_.size() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return count_ + 1 == arrived_.size();
    }
    Clock::time_point last() const { return *std::max_element(arrived_.begin(), arrived_.end()); }
    const std::vector<Clock::time_point>& times() const { return arrived_; }

  private:
    mqtt::async_client client_;
    std::vector<Clock::time_point> arrived_;
    std::atomic<std::size_t> count_{0};
};

// An /api/events client on its own thread: when each record event arrived.
class EventsClient {
  public:
    EventsClient(int port, std::size_t expected) : arrived_(expected + 1) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect to the feed");
            std::exit(1);
        }
        const std::string request = "GET /api/events HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd_, request.data(), request.size()) < 0) {
            std::perror("write to the feed");
            std::exit(1);
        }
        reader_ = std::thread([this] { read(); });
    }
    ~EventsClient() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }
    const std::vector<Clock::time_point>& times() const { return arrived_; }
    bool waitAll(std::chrono::seconds limit) const {
        const auto end = Clock::now() + limit;
        while (count_ + 1 < arrived_.size() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return count_ + 1 == arrived_.size();
    }

  private:
    void read() {
        std::string pending;
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            const auto now = Clock::now();
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                const std::string event = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (event.find("event: record") == std::string::npos) {
                    continue;
                }
                const std::uint64_t id = idOf(event.substr(event.find("data: ") + 6));
                if (id < arrived_.size()) {
                    arrived_[id] = now;
                    ++count_;
                }
            }
        }
    }

    int fd_ = -1;
    std::vector<Clock::time_point> arrived_;
    std::atomic<std::size_t> count_{0};
    std::thread reader_;
};

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// p50 and p99 in milliseconds of arrival minus hand-over.
std::pair<double, double> percentiles(const std::vector<Clock::time_point>& handed,
                                      const std::vector<Clock::time_point>& arrived) {
    std::vector<double> delays;
    for (std::size_t id = 1; id < handed.size(); ++id) {
        delays.push_back(seconds(arrived[id] - handed[id]) * 1000.0);
    }
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double share) {
        return delays[std::min(delays.size() - 1, static_cast<std::size_t>(share * delays.size()))];
    };
    return {at(0.50), at(0.99)};
}

double referenceRate(const std::string& uri, std::size_t records) {
    Arrivals arrivals(uri, "bench/raw/records", records);
    mqtt::async_client client(uri, "kav-bench-raw-" + std::to_string(::getpid()));
    client.connect(mqtt::connect_options_builder().clean_session(true).max_inflight(65).finalize())
        ->wait();
    std::deque<mqtt::delivery_token_ptr> inflight;
    const auto start = Clock::now();
    for (std::uint64_t id = 1; id <= records; ++id) {
        if (inflight.size() == 64) {
            inflight.front()->wait();
            inflight.pop_front();
        }
        const std::string payload = kav::recordJson(record(id));
        inflight.push_back(
            client.publish("bench/raw/records", payload.data(), payload.size(), 1, false));
    }
    if (!arrivals.waitAll(std::chrono::seconds(120))) {
        std::fprintf(stderr, "reference: not every record arrived\n");
        std::exit(1);
    }
    const double rate = static_cast<double>(records) / seconds(arrivals.last() - start);
    client.disconnect()->wait();
    return rate;
}

kav::MqttSettings settings(const std::string& uri, const std::string& topic) {
    return {uri, topic, "kav-bench-tool-" + std::to_string(::getpid()), "", "", false, ""};
}

// A history of its own for each measurement: ids count from 1.
std::unique_ptr<kav::HistoryWriter> freshHistory(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file + suffix);
    }
    return std::make_unique<kav::HistoryWriter>(
        file, [](const std::string& line) { std::fprintf(stderr, "history: %s\n", line.c_str()); });
}

double toolRate(const std::string& uri, std::size_t records, const std::string& folder) {
    Arrivals arrivals(uri, "bench/tool/records", records);
    const auto history = freshHistory(folder + "/throughput.sqlite");
    kav::PublisherOptions options;
    options.history = history->place();
    kav::MqttPublisher publisher(settings(uri, "bench/tool"), options);
    kav::ToolEventListeners events;
    events.setHistory(history.get());
    events.add(publisher);
    publisher.start();
    while (!publisher.status().connected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto start = Clock::now();
    for (std::uint64_t id = 1; id <= records; ++id) {
        events.recordLogged(record(id));
    }
    const double handOver = seconds(Clock::now() - start);
    if (!arrivals.waitAll(std::chrono::seconds(300))) {
        std::fprintf(stderr, "tool: not every record arrived\n");
        std::exit(1);
    }
    std::printf("hand-over of %zu records on the main thread: %.1f ms (%.2f us a record)\n",
                records, handOver * 1000.0, handOver * 1e6 / static_cast<double>(records));
    return static_cast<double>(records) / seconds(arrivals.last() - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: kav-mqtt-bench <broker uri> <records> <paced records> <pace per "
                     "second> <folder>\n");
        return 2;
    }
    const std::string uri = argv[1];
    const std::size_t records = std::strtoull(argv[2], nullptr, 10);
    const std::size_t paced = std::strtoull(argv[3], nullptr, 10);
    const double pace = std::strtod(argv[4], nullptr);
    const std::string folder = argv[5];

    // Interleaved, so load on the machine falls on both alike.
    std::vector<double> reference, tool;
    for (int round = 0; round < 3; ++round) {
        reference.push_back(referenceRate(uri, records));
        tool.push_back(toolRate(uri, records, folder));
    }
    std::sort(reference.begin(), reference.end());
    std::sort(tool.begin(), tool.end());
    std::printf(
        "throughput (median of 3, %zu records): tool %.0f records/s, bare Paho QoS 1 %.0f "
        "records/s, ratio %.2f\n",
        records, tool[1], reference[1], tool[1] / reference[1]);

    const auto history = freshHistory(folder + "/latency.sqlite");
    kav::WeightRecordList weights;
    std::atomic<kav::Mode> mode{kav::Mode::show};
    kav::FeedService feed(weights, mode, history->place(), 0, "127.0.0.1");
    if (const std::string failure = feed.start(); !failure.empty()) {
        std::fprintf(stderr, "feed: %s\n", failure.c_str());
        return 1;
    }
    kav::PublisherOptions options;
    options.history = history->place();
    kav::MqttPublisher publisher(settings(uri, "bench/paced"), options);
    publisher.start();
    while (!publisher.status().connected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kav::ToolEventListeners events;
    events.setHistory(history.get());
    events.add(publisher);
    events.add(feed.hub());
    Arrivals mqttArrivals(uri, "bench/paced/records", paced);
    EventsClient sseArrivals(feed.port(), paced);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<Clock::time_point> handed(paced + 1);
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / pace));
    auto next = Clock::now();
    for (std::uint64_t id = 1; id <= paced; ++id) {
        std::this_thread::sleep_until(next);
        next += step;
        // As the datalogger does: the list the feed serves, then the listeners.
        const kav::LoggedRecord logged = record(id);
        handed[id] = Clock::now();
        weights.append({{"Datetime", logged.time},
                        {"Weight", logged.weight},
                        {"Tara", logged.tare},
                        {"Unit", logged.unit}});
        events.recordLogged(logged);
    }
    const bool mqttAll = mqttArrivals.waitAll(std::chrono::seconds(60));
    const bool sseAll = sseArrivals.waitAll(std::chrono::seconds(60));
    if (!mqttAll || !sseAll) {
        std::fprintf(stderr, "latency: records missing (mqtt %d, /api/events %d)\n", mqttAll,
                     sseAll);
        return 1;
    }
    const auto [mqtt50, mqtt99] = percentiles(handed, mqttArrivals.times());
    const auto [sse50, sse99] = percentiles(handed, sseArrivals.times());
    std::printf(
        "latency (%zu records at %.0f a second, hand-over to client): MQTT p50 %.2f ms "
        "p99 %.2f ms; /api/events p50 %.2f ms p99 %.2f ms\n",
        paced, pace, mqtt50, mqtt99, sse50, sse99);
    events.remove(publisher);
    publisher.stop();
    feed.stop();
    return 0;
}
