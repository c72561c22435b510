#include "feed_service.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <optional>

#include "core/tool/clock.h"
#include "core/tool/tool.h"

namespace kav {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

double secondsNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// One connection: read one request, answer it, close. Errors end the connection only.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, FeedContext& context, std::function<void()> done,
            std::function<void()> stop)
        : stream_(std::move(socket)),
          context_(context),
          done_(std::move(done)),
          stop_(std::move(stop)) {
        parser_.body_limit(FeedService::bodyLimit);
    }

    ~Session() { done_(); }

    void run() {
        stream_.expires_after(FeedService::idleLimit);
        http::async_read_header(stream_, buffer_, parser_,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

  private:
    void onHeader(beast::error_code error) {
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
        std::optional<FeedResponse> response = handleRequest(parser_.get(), context_);
        if (!response) {
            close();
            return stop_();
        }
        answer(std::move(*response));
    }

    void answer(FeedResponse response) {
        response_ = std::move(response);
        response_.keep_alive(false);
        http::async_write(
            stream_, response_,
            [self = shared_from_this()](beast::error_code, std::size_t) { self->finish(); });
    }

    // Closing with unread bytes would reset the connection and could cost the client the
    // answer, so what the client still sends is read and dropped until it closes, briefly.
    void finish() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(1));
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

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    FeedResponse response_;
    std::array<char, 4096> discard_{};
    FeedContext& context_;
    std::function<void()> done_;
    std::function<void()> stop_;
};

}  // namespace

struct FeedService::Server {
    Server(FeedService& service)
        : context{service.weights_, service.mode_, service.posted_, secondsNow}, acceptor(io) {}

    // Accepts the next connection only after the previous one is done: one at a time.
    void acceptNext() {
        acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (error) {
                if (acceptor.is_open()) {
                    acceptNext();
                }
                return;
            }
            std::make_shared<Session>(
                std::move(socket), context, [this] { asio::post(io, [this] { acceptNext(); }); },
                [this] { stop(); })
                ->run();
        });
    }

    void stop() {
        beast::error_code ignored;
        acceptor.close(ignored);
        io.stop();
    }

    asio::io_context io{1};
    FeedContext context;
    tcp::acceptor acceptor;
};

FeedService::FeedService(const WeightRecordList& weights, const std::atomic<Mode>& mode, int port)
    : weights_(weights), mode_(mode), requestedPort_(port) {}

FeedService::~FeedService() {
    stop();
}

void FeedService::stop() {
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
    const tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(requestedPort_));
    server_->acceptor.open(endpoint.protocol(), error);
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
    std::printf("serving at :%d\n", boundPort_);
    std::fflush(stdout);
    running_ = true;
    server_->acceptNext();
    thread_ = std::thread([this] {
        server_->io.run();
        running_ = false;
    });
    return {};
}

void startFeed(Tool& tool, FeedService& service) {
    const std::string error = service.start();
    if (!error.empty()) {
        tool.log("HTTP feed not started on port " + std::to_string(service.requestedPort()) + ": " +
                 error);
        tool.debug("HTTP feed not started: " + error);
    }
}

}  // namespace kav
