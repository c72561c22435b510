// The test client's raw exchanges and reads, each bounded by a deadline on its own context.
#include "feed_client.h"

#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>

namespace kav::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

FeedClient::FeedClient(int port) : port_(port) {}

tcp::socket FeedClient::open() {
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
    return socket;
}

std::string FeedClient::exchange(const std::string& raw, double seconds) {
    tcp::socket socket = open();
    asio::write(socket, asio::buffer(raw));
    return readUntil(socket, std::string(1, '\0'), seconds);
}

std::string FeedClient::get(const std::string& target, const std::string& headers) {
    return exchange("GET " + target + " HTTP/1.0\r\n" + headers + "\r\n");
}

// Reads with a deadline on the client's own context: a feed that never answers fails the
// test instead of hanging it.
std::string FeedClient::readUntil(tcp::socket& socket, const std::string& needle, double seconds) {
    std::string got;
    std::array<char, 65536> chunk{};
    bool done = false;
    const std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(chunk),
                               [&](boost::system::error_code error, std::size_t size) {
                                   got.append(chunk.data(), size);
                                   if (error || got.find(needle) != std::string::npos) {
                                       done = true;
                                       return;
                                   }
                                   readMore();
                               });
    };
    readMore();
    io.restart();
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (!done && std::chrono::steady_clock::now() < end) {
        io.run_one_until(end);
    }
    if (!done) {
        socket.cancel();
        io.restart();
        io.poll();
    }
    return got;
}

std::string bodyOf(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace kav::testing
