#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/tool/mode.h"
#include "core/tool/weight_records.h"
#include "feed/feed_handler.h"

namespace kav {

struct Tool;

// The HTTP weight feed on its own thread: one connection at a time, each answered with one
// HTTP/1.0 response and closed. It ends when a request finds the tool leaving, or with it.
class FeedService {
  public:
    static constexpr std::size_t bodyLimit = 64 * 1024;
    static constexpr std::chrono::seconds idleLimit{5};

    FeedService(const WeightRecordList& weights, const std::atomic<Mode>& mode, int port);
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
    bool running() const { return running_; }
    const PostedMessages& posted() const { return posted_; }

  private:
    struct Server;

    const WeightRecordList& weights_;
    const std::atomic<Mode>& mode_;
    int requestedPort_;
    int boundPort_ = 0;
    std::atomic<bool> running_{false};
    PostedMessages posted_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

// Starts the feed for the tool, reporting a port that is taken in the operator log.
void startFeed(Tool& tool, FeedService& service);

}  // namespace kav
