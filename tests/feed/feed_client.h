// A raw HTTP client on loopback for the feed's tests, which see the bytes a client sees.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace kav::testing {

// A raw HTTP client on loopback, so a test sees the feed's bytes as a client does.
class FeedClient {
  public:
    explicit FeedClient(int port);

    // Sends raw bytes and reads the whole answer up to the close (bounded by `seconds`).
    std::string exchange(const std::string& raw, double seconds = 5);
    // "GET <target> HTTP/1.0" with the given extra header lines.
    std::string get(const std::string& target, const std::string& headers = {});
    // Connects and leaves the socket open, to write or read on later.
    boost::asio::ip::tcp::socket open();
    // Reads what has come on `socket` until `needle` is in it or `seconds` pass.
    std::string readUntil(boost::asio::ip::tcp::socket& socket, const std::string& needle,
                          double seconds = 5);

    boost::asio::io_context io;

  private:
    int port_;
};

// The body of an answer: what follows the blank line after the header.
std::string bodyOf(const std::string& answer);

}  // namespace kav::testing
