// The MQTT publisher: the history's entries and the live weight sent on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/tool/tool_events.h"
#include "core/tool/worker.h"
#include "publish/weight_gate.h"
#include "settings/mqtt_settings.h"

namespace kav {

struct HistoryPlace;

// How the publisher works; the defaults are the tool's, tests shorten the waits.
struct PublisherOptions {
    // What is sent: the history's entries after this broker's "sent up to id N" mark.
    std::shared_ptr<const HistoryPlace> history;
    // Where a broker the history has no mark for begins: after this id.
    std::uint64_t startMark = 0;
    std::chrono::seconds connectTimeout{5};
    std::chrono::seconds keepAlive{10};
    // Between connection attempts: doubled after each failure up to the longest.
    std::chrono::milliseconds retryFirst{500};
    std::chrono::milliseconds retryLongest{10000};
    // Messages sent before their acknowledgements come back.
    int window = 64;
    // A message the connection broke on this many times in a row, unacknowledged, is set aside.
    int dropsToSetAside = 3;
    // Seconds since the epoch, for the age of a live weight when it is sent.
    std::function<double()> now;
};

// What the status line shows.
struct PublisherStatus {
    bool connected = false;
    // Entries of the history (records, journal, read-outs) the broker has not acknowledged.
    std::size_t waiting = 0;
    // Entries set aside in this run: never sent, so the ones after them go out. They stay in
    // the history and the feed serves them.
    std::size_t setAside = 0;
};

// News from the publisher's thread for the main thread: a line for the operator log (which
// `operatorLine` words), or one for the debug trace.
struct PublisherNotice {
    enum class Kind {
        connected,       // the first connection of the run
        lost,            // an established connection broke
        back,            // connected again after a loss
        unreachable,     // the first attempt of a series failed; `detail` says why
        historyProblem,  // the history could not be read or marked; `detail` says how
        tooLarge,        // entry `id` set aside before it was sent: `bytes` beyond the limit
        dropped,         // entry `id` set aside: the connection broke on it time after time
        debug,           // for the trace only
    };
    Kind kind = Kind::debug;
    std::string detail;
    std::uint64_t id = 0;
    std::size_t bytes = 0;
    // unreachable: the TLS layer did not trust the broker's certificate, checked against this
    // CA file (empty: the system's certificates).
    bool untrusted = false;
    std::string trustStore;
};

// The operator log's line for a notice, in the installed language; empty for a trace line.
std::string operatorLine(const PublisherNotice& notice);

// Publishes what the tool tells to an MQTT broker, on a thread of its own. Records, journal
// entries and read-outs come from the history, in id order, after this broker's "sent up to
// id N" mark, which moves as the broker acknowledges; live weights are handed over by the main
// thread and never stored. The main thread's calls only wake the thread.
class MqttPublisher final : public ToolEvents {
  public:
    MqttPublisher(MqttSettings settings, PublisherOptions options = {});
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void start();
    // Says "offline" on the status topic and disconnects, each within a bounded time; what
    // is not acknowledged stays after the mark for the next run.
    void stop();

    PublisherStatus status() const { return {connected_, waiting_, setAside_}; }
    // The notices since the last call, oldest first.
    std::vector<PublisherNotice> takeNotices();

    void liveWeight(const LiveWeight& weight) override;
    void linkClosed() override;
    void historyWritten() override;
    // The key of this broker's mark in the history.
    std::string outbox() const;

  private:
    // The thread's own side (publish/publisher_run.cpp).
    class Run;
    void run();
    void notice(PublisherNotice::Kind kind, std::string detail = {});
    void notice(PublisherNotice notice);
    void setAside(PublisherNotice::Kind kind, std::uint64_t id, std::size_t bytes);
    void count(std::size_t waiting);
    bool stopRequested();
    void wakeUp();

    const MqttSettings settings_;
    const PublisherOptions options_;
    WeightGate gate_;

    // Handed over by the main thread, taken by the publisher's.
    std::mutex mutex_;
    std::optional<LiveWeight> weight_;
    std::vector<PublisherNotice> notices_;

    std::atomic<bool> connected_{false};
    std::atomic<std::size_t> waiting_{0};
    std::atomic<std::size_t> setAside_{0};
    // Last, so that its thread ends before what the thread uses goes.
    Worker worker_;
};

}  // namespace kav
