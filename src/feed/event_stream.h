// A client's /api/events: the live weight and the history's entries as Server-Sent Events.
#pragma once

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feed/feed_connections.h"

namespace kav {

class FeedHub;

// One client of /api/events: Server-Sent Events until the client goes. Records, journal
// entries and read-outs come from the history: a client that reconnects after id N gets every
// one after N first, a page at a time once the one before is written, so a long catch-up holds
// one page in memory. An id the history never gave (or a history begun anew) gets a `reset`
// event, and the stream goes on from the newest.
class EventStream : public FeedPeer, public std::enable_shared_from_this<EventStream> {
  public:
    static constexpr std::size_t pageSize = 1000;
    static constexpr std::size_t backlogLimit = 1024 * 1024;

    // `address` is the client's, counted in the connections while the stream is open.
    EventStream(boost::beast::tcp_stream stream, std::shared_ptr<FeedConnections> connections,
                FeedHub& hub, std::optional<std::uint64_t> after, std::string address);
    ~EventStream() override;

    // Sends the answer's header and, when there is one, the live weight.
    void start(const std::optional<std::string>& weight);
    // One event. Any write closes the stream instead when the client has fallen too far behind.
    void send(std::string_view event, std::string_view data);
    // New entries are in the history.
    void entriesWritten();
    void close() override;

  private:
    void enqueue(std::string text);
    void pump();
    void takeEntries();
    void watchClient();
    void keepAlive();

    boost::beast::tcp_stream stream_;
    std::shared_ptr<FeedConnections> connections_;
    std::string address_;
    FeedHub& hub_;
    std::uint64_t lastId_;
    bool fromNewest_;      // no id asked after: the stream begins with the newest entry
    std::string history_;  // the history id the stream has served from
    boost::asio::steady_timer keepAliveTimer_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    bool writing_ = false;
    bool catchingUp_ = false;  // the last page was full: more entries wait in the history
    bool closed_ = false;
    std::array<char, 512> discard_{};
};

// "event: weight\ndata: {...}\n\n", with "id: N" first where there is an id.
std::string eventText(std::string_view event, std::string_view data, std::uint64_t id = 0);

}  // namespace kav
