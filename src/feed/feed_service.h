// The HTTP weight feed on its own thread, its limits, and its start as the operator log tells it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/tool/mode.h"
#include "core/tool/operator_log.h"
#include "core/tool/weight_records.h"
#include "feed/feed_handler.h"
#include "feed/feed_hub.h"

namespace kav {

// The HTTP weight feed on its own thread: every connection served at once on one Asio context,
// each with its own deadlines, each answered with one HTTP/1.0 response and closed; event
// streams stay open. It ends when a request finds the tool leaving, or with it.
class FeedService {
  public:
    static constexpr std::size_t bodyLimit = 64 * 1024;
    static constexpr std::chrono::seconds headerLimit{2};
    static constexpr std::chrono::seconds bodyTimeLimit{5};
    static constexpr std::chrono::seconds writeLimit{10};
    // Unread bytes at the close would reset the connection and could cost the client its
    // answer; only an error answer leaves any, and they are read and dropped this long.
    static constexpr std::chrono::milliseconds drainLimit{200};
    static constexpr std::size_t maxConnections = 64;
    // What one client address may hold of them, so that one address cannot push out the rest.
    static constexpr std::size_t maxConnectionsPerAddress = 16;
    static constexpr std::size_t maxStreams = 32;
    // What one client address may hold of them, so that other addresses always get one.
    static constexpr std::size_t maxStreamsPerAddress = 8;
    static constexpr std::chrono::seconds keepAliveEvery{15};

    // `history` is what /api/ serves records, journal entries and read-outs from; `bind` is an
    // IP address, or empty for every interface; `now` gives seconds since the epoch.
    FeedService(const WeightRecordList& weights, const std::atomic<Mode>& mode,
                std::shared_ptr<const HistoryPlace> history, int port, std::string bind = {},
                std::function<double()> now = {});
    ~FeedService();
    FeedService(const FeedService&) = delete;
    FeedService& operator=(const FeedService&) = delete;

    // Binds the port and starts serving; the error text when the port cannot be had.
    std::string start();
    // Ends the service and frees its port; waits for the thread.
    void stop();
    // The port actually bound (useful with port 0 in tests).
    int port() const { return boundPort_; }
    int requestedPort() const { return requestedPort_; }
    const std::string& bind() const { return bind_; }
    bool running() const { return running_; }
    const PostedMessages& posted() const { return posted_; }
    // What the tool tells the feed: add it to the tool's event listeners.
    FeedHub& hub() { return hub_; }

    // The serving side, known only to the feed's own files.
    struct Server;

  private:
    const WeightRecordList& weights_;
    const std::atomic<Mode>& mode_;
    int requestedPort_;
    std::string bind_;
    int boundPort_ = 0;
    std::atomic<bool> running_{false};
    PostedMessages posted_;
    FeedHub hub_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

// Starts the feed, reporting a port that is taken in the operator log.
void startFeed(const OperatorLog& log, FeedService& service);

}  // namespace kav
