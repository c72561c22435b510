// An event stream's queue of writes, its pages from the history, its keep-alives and its close.
#include "event_stream.h"

#include <boost/asio/write.hpp>

#include "feed/api_handler.h"
#include "feed/feed_hub.h"
#include "feed/feed_service.h"
#include "format/entry_json.h"

namespace kav {

namespace asio = boost::asio;
namespace beast = boost::beast;

std::string eventText(std::string_view event, std::string_view data, std::uint64_t id) {
    std::string text;
    text.reserve(event.size() + data.size() + 40);
    if (id != 0) {
        text += "id: " + std::to_string(id) + "\n";
    }
    text += "event: ";
    text += event;
    text += "\ndata: ";
    text += data;
    text += "\n\n";
    return text;
}

EventStream::EventStream(beast::tcp_stream stream, std::shared_ptr<FeedConnections> connections,
                         FeedHub& hub, std::optional<std::uint64_t> after, std::string address)
    : stream_(std::move(stream)),
      connections_(std::move(connections)),
      address_(std::move(address)),
      hub_(hub),
      lastId_(after.value_or(0)),
      fromNewest_(!after),
      keepAliveTimer_(stream_.get_executor()) {
    ++connections_->open;
    connections_->streams.insert(this);
    ++connections_->streamsByAddress[address_];
}

EventStream::~EventStream() {
    --connections_->open;
    connections_->streams.erase(this);
    if (--connections_->streamsByAddress[address_] == 0) {
        connections_->streamsByAddress.erase(address_);
    }
}

void EventStream::start(const std::optional<std::string>& weight) {
    connections_->all.push_back(weak_from_this());
    // HTTP/1.0 without a length: the stream ends when the connection does.
    enqueue(
        "HTTP/1.0 200 OK\r\n"
        "Content-type: text/event-stream\r\n"
        "Cache-Control: no-cache\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "\r\n");
    if (weight) {
        enqueue(eventText("weight", *weight));
    }
    watchClient();
    keepAlive();
    takeEntries();
}

void EventStream::send(std::string_view event, std::string_view data) {
    enqueue(eventText(event, data));
}

void EventStream::entriesWritten() {
    // Live entries keep their place among the other events; a stream still catching up takes
    // them with its next page.
    if (!catchingUp_) {
        takeEntries();
    }
}

// Every write passes here, events, record pages and keep-alives alike: a client that does not
// read is closed once it has fallen too far behind, whatever was waiting for it.
void EventStream::enqueue(std::string text) {
    if (closed_) {
        return;
    }
    if (queued_ > backlogLimit) {
        return close();
    }
    queued_ += text.size();
    queue_.push_back(std::move(text));
    pump();
}

void EventStream::pump() {
    if (writing_ || closed_) {
        return;
    }
    if (queue_.empty()) {
        if (catchingUp_) {
            takeEntries();
        }
        return;
    }
    writing_ = true;
    stream_.expires_after(FeedService::writeLimit);
    asio::async_write(stream_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                          self->writing_ = false;
                          self->stream_.expires_never();
                          if (error) {
                              return self->close();
                          }
                          self->queued_ -= self->queue_.front().size();
                          self->queue_.pop_front();
                          self->pump();
                      });
}

void EventStream::takeEntries() {
    if (closed_) {
        return;
    }
    // A stream that begins at the newest entry needs only the newest id, not a page to drop.
    auto page = hub_.entriesAfter(lastId_, fromNewest_ ? 0 : pageSize);
    if (!page) {
        catchingUp_ = false;  // the next news tries again
        return;
    }
    std::string text;
    if (fromNewest_) {
        fromNewest_ = false;
        lastId_ = page->newest;
    }
    if (lastId_ > page->newest || (!history_.empty() && page->history != history_)) {
        text += eventText("reset", noSuchIdJson(page->newest, page->history));
        lastId_ = page->newest;
        page->entries.clear();
    }
    history_ = page->history;
    catchingUp_ = page->entries.size() == pageSize;
    for (const HistoryConnection::Entry& entry : page->entries) {
        const char* event = entry.kind == EntryKind::record           ? "record"
                            : entry.kind == EntryKind::journal        ? "journal"
                            : entry.kind == EntryKind::readoutSummary ? "readout"
                                                                      : nullptr;
        // A read-out's rows go to the broker; the stream names the read-out once.
        if (event != nullptr) {
            text += eventText(event, withId(entry.id, page->history, entry.body), entry.id);
        }
    }
    lastId_ = catchingUp_ ? page->entries.back().id : std::max(lastId_, page->newest);
    if (!text.empty()) {
        enqueue(std::move(text));
    }
}

// A client of a stream sends nothing after its request: a read that ends is the client gone.
// It reads the socket itself, past the stream's write deadline.
void EventStream::watchClient() {
    stream_.socket().async_read_some(
        asio::buffer(discard_), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                return self->close();
            }
            self->watchClient();
        });
}

// A comment now and then keeps proxies from closing a quiet stream.
void EventStream::keepAlive() {
    keepAliveTimer_.expires_after(FeedService::keepAliveEvery);
    keepAliveTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
        if (error || self->closed_) {
            return;
        }
        self->enqueue(": keep-alive\n\n");
        self->keepAlive();
    });
}

void EventStream::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    keepAliveTimer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
}

}  // namespace kav
