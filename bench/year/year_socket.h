// A plain loopback client of the tool's feed: one request, its answer read to the end, or an
// event stream read on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kav::year {

// A connected socket to 127.0.0.1:port with `request` sent, or -1. Reads wait at most
// `timeoutSeconds`.
int sendRequest(int port, const std::string& request, int timeoutSeconds = 60);

// An /api/events client that reads and counts the record events, so the feed always has a
// stream to serve while the main thread logs.
class EventDrain {
  public:
    explicit EventDrain(int port);
    ~EventDrain();
    EventDrain(const EventDrain&) = delete;
    EventDrain& operator=(const EventDrain&) = delete;

    std::uint64_t records() const { return records_; }

  private:
    int fd_ = -1;
    std::atomic<std::uint64_t> records_{0};
    std::thread reader_;
};

}  // namespace kav::year
