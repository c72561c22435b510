// One TCP connection to a server on loopback for the tests that speak a protocol by hand
// (Modbus, OPC UA's binary chunks): every wait bounded, what came kept until it is whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace kav::testing {

class LoopbackSocket {
  public:
    // `resetOnClose`: a close sends a reset, so thousands of them leave no TIME_WAIT behind.
    explicit LoopbackSocket(int port, bool resetOnClose = false);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool connected() const { return socket_ >= 0; }
    // Sends everything, waiting at most `limit` for room: false when the server stopped taking.
    bool send(const std::string& bytes, std::chrono::milliseconds limit);
    // Size of the whole message the bytes so far begin with: 0 while it cannot be told yet, a
    // negative one when they are no such message.
    using WholeSize = std::function<std::ptrdiff_t(const std::string& buffered)>;
    // The next whole message within `limit`: empty when none came, the bytes were no message or
    // the connection ended.
    std::string receive(const WholeSize& wholeSize, std::chrono::milliseconds limit);
    // Whether the server ended the connection within `limit`, or sent what `ends` tells as its
    // end; what came meanwhile is dropped.
    bool endedByServer(std::chrono::milliseconds limit,
                       const std::function<bool(const std::string&)>& ends = {});

  private:
    bool ready(short events, std::chrono::steady_clock::time_point end);
    bool readSome();

    int socket_ = -1;
    std::string buffered_;
};

}  // namespace kav::testing
