// The feed's server: connections admitted within their limits, each request read and answered,
// event streams opened and their weight paced.
#include "feed_service.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <optional>

#include "feed/api_handler.h"
#include "feed/event_stream.h"
#include "feed/feed_connections.h"
#include "feed/weight_pacer.h"

namespace kav {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

double secondsNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// Where an event stream picks up: after the id the client last got (its Last-Event-ID, or
// `since`), else nothing: after the newest entry when the history is first read.
std::optional<std::uint64_t> streamStart(const FeedRequest& request, const ApiRequest& api) {
    if (const auto header = request.find("Last-Event-ID"); header != request.end()) {
        if (const auto id = parseCount(view(header->value()))) {
            return *id;
        }
    }
    if (api.hasSince) {
        return api.since;
    }
    return std::nullopt;
}

}  // namespace

struct FeedService::Server {
    Server(FeedService& service);

    void acceptNext();
    void admit(tcp::socket socket);
    // Hands an /api/events request over to a stream; false when there are too many.
    // Opens an event stream for a client at `address`; false when the streams, or the
    // address's share of them, are taken.
    bool openStream(beast::tcp_stream& stream, const FeedRequest& request, const ApiRequest& api,
                    const std::string& address);
    void news(FeedHub::News news);
    // The open streams, taken apart from the set: a stream may close, and leave it, when told.
    std::vector<EventStream*> streams() const {
        return {connections->streams.begin(), connections->streams.end()};
    }
    // A frame came (`newFrame`), or the slot the pacer waited for opened.
    void paceWeight(bool newFrame);
    void stop();

    std::shared_ptr<FeedConnections> connections = std::make_shared<FeedConnections>();
    asio::io_context io{1};
    FeedContext context;
    FeedHub& hub;
    tcp::acceptor acceptor;
    // Weight events: on a change, paced as WeightPacer says.
    asio::steady_timer weightTimer;
    bool weightTimerSet = false;
    WeightPacer weightPacer;
    // Set once a client has asked for events; until then frames do not wake the feed.
    std::atomic<bool> anyStream{false};
};

namespace {

// One connection: read one request, answer it, close. Errors end the connection only.
class Connection : public FeedPeer, public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, std::string address, FeedService::Server& server)
        : stream_(std::move(socket)),
          server_(server),
          connections_(server.connections),
          address_(std::move(address)) {
        parser_.body_limit(FeedService::bodyLimit);
        ++connections_->open;
        ++connections_->byAddress[address_];
    }

    ~Connection() override {
        leaveWaiting();
        --connections_->open;
        if (--connections_->byAddress[address_] == 0) {
            connections_->byAddress.erase(address_);
        }
    }

    void run() {
        connections_->all.push_back(weak_from_this());
        waitingAt_ =
            connections_->waiting.insert(connections_->waiting.end(), {weak_from_this(), address_});
        waiting_ = true;
        stream_.expires_after(FeedService::headerLimit);
        http::async_read_header(stream_, buffer_, parser_,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    void close() override {
        leaveWaiting();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

  private:
    void leaveWaiting() {
        if (waiting_) {
            connections_->waiting.erase(waitingAt_);
            waiting_ = false;
        }
    }

    void onHeader(beast::error_code error) {
        leaveWaiting();
        if (error == http::error::bad_content_length) {
            return answer(lengthRequired("content-length is no number"));
        }
        if (error == http::error::body_limit) {
            return answer(payloadTooLarge(FeedService::bodyLimit));
        }
        if (error) {
            return close();
        }
        const auto& header = parser_.get();
        if (header.method() == http::verb::post && !parser_.content_length() &&
            !parser_.chunked()) {
            return answer(lengthRequired("a POST needs a content-length"));
        }
        if (parser_.content_length() && *parser_.content_length() > FeedService::bodyLimit) {
            return answer(payloadTooLarge(FeedService::bodyLimit));
        }
        stream_.expires_after(FeedService::bodyTimeLimit);
        http::async_read(stream_, buffer_, parser_,
                         [self = shared_from_this()](beast::error_code bodyError, std::size_t) {
                             self->onRequest(bodyError);
                         });
    }

    void onRequest(beast::error_code error) {
        if (error == http::error::body_limit) {
            return answer(payloadTooLarge(FeedService::bodyLimit));
        }
        if (error) {
            return close();
        }
        const FeedRequest& request = parser_.get();
        if (request.method() == http::verb::head) {
            return head(request);
        }
        if (request.method() == http::verb::get && isApiTarget(view(request.target()))) {
            return api(request);
        }
        std::optional<FeedResponse> response = handleRequest(request, server_.context);
        if (!response) {
            return leave();
        }
        answer(std::move(*response));
    }

    void api(const FeedRequest& request) {
        if (server_.context.mode.load() == Mode::exit) {
            return leave();
        }
        const ApiRequest api = parseApiTarget(view(request.target()));
        if (api.kind == ApiRequest::Kind::events) {
            if (server_.openStream(stream_, request, api, address_)) {
                return;
            }
            return answer(apiError(http::status::service_unavailable, "too many event streams"));
        }
        answer(apiAnswer(api, server_.hub));
    }

    // HEAD is answered as GET would be, without the body: the same status and headers, with
    // the length the body would have. An event stream's head is its headers alone.
    void head(const FeedRequest& request) {
        if (server_.context.mode.load() == Mode::exit) {
            return leave();
        }
        FeedResponse response;
        if (isApiTarget(view(request.target()))) {
            const ApiRequest api = parseApiTarget(view(request.target()));
            if (api.kind == ApiRequest::Kind::events) {
                // A stream has no length: it ends when the connection does.
                response = FeedResponse{http::status::ok, 10};
                response.set("Content-type", "text/event-stream");
                response.set("Cache-Control", "no-cache");
                response.set("Access-Control-Allow-Origin", "*");
                return answer(std::move(response));
            }
            response = apiAnswer(api, server_.hub);
        } else {
            FeedRequest get = request;
            get.method(http::verb::get);
            std::optional<FeedResponse> answered = handleRequest(get, server_.context);
            if (!answered) {
                return leave();
            }
            response = std::move(*answered);
        }
        if (!response.has_content_length()) {
            response.content_length(response.body().size());
        }
        response.body() = SharedText();
        answer(std::move(response));
    }

    // The tool is leaving: no answer, and the service ends.
    void leave() {
        close();
        server_.stop();
    }

    void answer(FeedResponse response) {
        response_ = std::move(response);
        response_.keep_alive(false);
        stream_.expires_after(FeedService::writeLimit);
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->finish(error);
                          });
    }

    void finish(beast::error_code error) {
        if (error || response_.result_int() < 400) {
            return close();
        }
        // An error answer may leave the rest of the request unread.
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(FeedService::drainLimit);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    if (error) {
                                        return self->close();
                                    }
                                    self->drain();
                                });
    }

    beast::tcp_stream stream_;
    FeedService::Server& server_;
    std::shared_ptr<FeedConnections> connections_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    FeedResponse response_;
    std::array<char, 4096> discard_{};
    std::string address_;
    std::list<WaitingPeer>::iterator waitingAt_;
    bool waiting_ = false;
};

// The connection of `address` that has waited longest for its request (any address's when
// `address` is empty), or nothing.
std::shared_ptr<FeedPeer> longestWaiting(const FeedConnections& connections,
                                         const std::string& address) {
    for (const WaitingPeer& waiting : connections.waiting) {
        if (address.empty() || waiting.address == address) {
            return waiting.peer.lock();
        }
    }
    return nullptr;
}

}  // namespace

FeedService::Server::Server(FeedService& service)
    : context{service.weights_, service.mode_, service.posted_, secondsNow},
      hub(service.hub_),
      acceptor(io),
      weightTimer(io) {}

void FeedService::Server::acceptNext() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (!acceptor.is_open() || connections->stopping) {
            return;
        }
        if (!error) {
            admit(std::move(socket));
        }
        acceptNext();
    });
}

// A newcomer past the limit takes the place of the connection that has waited longest for
// its request; when every connection is busy answering, the newcomer is closed. Past its own
// address's share, a newcomer may only take the place of one of that address's connections,
// so a flood from one address cannot push out the other clients.
void FeedService::Server::admit(tcp::socket socket) {
    connections->all.remove_if([](const auto& peer) { return peer.expired(); });
    beast::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) {
        return;
    }
    const std::string address = remote.address().to_string();
    const auto held = connections->byAddress.find(address);
    const bool overShare =
        held != connections->byAddress.end() && held->second >= maxConnectionsPerAddress;
    if (overShare || connections->open >= maxConnections) {
        const auto oldest = longestWaiting(*connections, overShare ? address : std::string());
        if (!oldest) {
            socket.close(error);
            return;
        }
        oldest->close();
    }
    // An answer's last bytes go out at once instead of waiting on the client's acknowledgement.
    socket.set_option(tcp::no_delay(true), error);
    std::make_shared<Connection>(std::move(socket), address, *this)->run();
}

bool FeedService::Server::openStream(beast::tcp_stream& stream, const FeedRequest& request,
                                     const ApiRequest& api, const std::string& address) {
    const auto held = connections->streamsByAddress.find(address);
    if (connections->streams.size() >= maxStreams ||
        (held != connections->streamsByAddress.end() && held->second >= maxStreamsPerAddress)) {
        return false;
    }
    auto eventStream = std::make_shared<EventStream>(std::move(stream), connections, hub,
                                                     streamStart(request, api), address);
    anyStream = true;
    if (connections->streams.size() == 1) {
        // With no stream before it, the paced weight is stale: what this one gets first is
        // the newest, and the next event is the next change.
        const auto change = hub.latestChange();
        weightPacer.restart(change ? change->key : "", std::chrono::steady_clock::now());
    }
    eventStream->start(hub.latestJson());
    return true;
}

void FeedService::Server::news(FeedHub::News news) {
    if (news == FeedHub::News::weight) {
        return paceWeight(true);
    }
    for (EventStream* stream : streams()) {
        stream->entriesWritten();
    }
}

void FeedService::Server::paceWeight(bool newFrame) {
    if (connections->streams.empty()) {
        return;
    }
    const auto latest = hub.latestChange();
    if (!latest) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const WeightPacer::Step step = newFrame ? weightPacer.frame(latest->key, latest->stable, now)
                                            : weightPacer.slotOpened(latest->key, now);
    if (step.retryAt && !weightTimerSet) {
        weightTimerSet = true;
        weightTimer.expires_at(*step.retryAt);
        weightTimer.async_wait([this](beast::error_code error) {
            weightTimerSet = false;
            if (!error) {
                paceWeight(false);
            }
        });
    }
    if (!step.send) {
        return;
    }
    const auto json = hub.latestJson();
    if (!json) {
        return;
    }
    for (EventStream* stream : streams()) {
        stream->send("weight", *json);
    }
}

void FeedService::Server::stop() {
    connections->stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    weightTimer.cancel();
    for (const auto& peer : connections->all) {
        if (const auto open = peer.lock()) {
            open->close();
        }
    }
    io.stop();
}

FeedService::FeedService(const WeightRecordList& weights, const std::atomic<Mode>& mode,
                         std::shared_ptr<const HistoryPlace> history, int port, std::string bind,
                         std::function<double()> now)
    : weights_(weights),
      mode_(mode),
      requestedPort_(port),
      bind_(std::move(bind)),
      hub_(std::move(history), now ? std::move(now) : secondsNow) {}

FeedService::~FeedService() {
    stop();
}

void FeedService::stop() {
    hub_.onNews({});
    if (server_) {
        asio::post(server_->io, [server = server_.get()] { server->stop(); });
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

std::string FeedService::start() {
    server_ = std::make_unique<Server>(*this);
    beast::error_code error;
    const auto address = bind_.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                       : asio::ip::make_address(bind_, error);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(requestedPort_));
    if (!error) {
        server_->acceptor.open(endpoint.protocol(), error);
    }
    if (!error) {
        server_->acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        server_->acceptor.bind(endpoint, error);
    }
    if (!error) {
        server_->acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        server_.reset();
        return error.message();
    }
    boundPort_ = server_->acceptor.local_endpoint().port();
    std::printf("serving at %s:%d\n", bind_.c_str(), boundPort_);
    std::fflush(stdout);
    running_ = true;
    Server* server = server_.get();
    hub_.onNews([server](FeedHub::News news) {
        // Weights come with every frame: they wake the feed only when a stream would take one.
        if (news == FeedHub::News::weight && !server->anyStream) {
            return;
        }
        asio::post(server->io, [server, news] { server->news(news); });
    });
    server_->acceptNext();
    thread_ = std::thread([this] {
        server_->io.run();
        running_ = false;
    });
    return {};
}

void startFeed(const OperatorLog& log, FeedService& service) {
    const std::string error = service.start();
    if (!error.empty()) {
        // A bind that is no address of this machine fails here: the line names it.
        const std::string where = service.bind().empty() ? "" : " of " + service.bind();
        log.log("HTTP feed not started on port " + std::to_string(service.requestedPort()) + where +
                ": " + error);
        log.debug("HTTP feed not started" + where + ": " + error);
    }
}

}  // namespace kav
