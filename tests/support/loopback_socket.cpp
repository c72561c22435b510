// A loopback TCP connection with bounded waits, for the tests' hand-made protocol clients.
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kav::testing {

using Clock = std::chrono::steady_clock;

LoopbackSocket::LoopbackSocket(int port, bool resetOnClose) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 &&
        ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (socket_ < 0) {
        return;
    }
    if (resetOnClose) {
        const linger abort{1, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    }
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

LoopbackSocket::~LoopbackSocket() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

bool LoopbackSocket::send(const std::string& bytes, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::size_t sent = 0;
    while (socket_ >= 0 && sent < bytes.size()) {
        if (!ready(POLLOUT, end)) {
            return false;
        }
        const ssize_t written =
            ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(written);
    }
    return socket_ >= 0;
}

std::string LoopbackSocket::receive(const WholeSize& wholeSize, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (socket_ >= 0) {
        const std::ptrdiff_t size = wholeSize(buffered_);
        if (size < 0) {
            return {};
        }
        if (size > 0 && buffered_.size() >= static_cast<std::size_t>(size)) {
            std::string whole = buffered_.substr(0, static_cast<std::size_t>(size));
            buffered_.erase(0, static_cast<std::size_t>(size));
            return whole;
        }
        if (!ready(POLLIN, end) || !readSome()) {
            return {};
        }
    }
    return {};
}

bool LoopbackSocket::endedByServer(std::chrono::milliseconds limit,
                                   const std::function<bool(const std::string&)>& ends) {
    const auto end = Clock::now() + limit;
    while (socket_ >= 0) {
        if (ends && ends(buffered_)) {
            return true;
        }
        buffered_.clear();
        if (!ready(POLLIN, end)) {
            return false;
        }
        if (!readSome()) {
            return true;
        }
    }
    return true;
}

bool LoopbackSocket::ready(short events, Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd poller{socket_, events, 0};
    return left.count() > 0 && ::poll(&poller, 1, static_cast<int>(left.count())) > 0;
}

bool LoopbackSocket::readSome() {
    char bytes[65536];
    const ssize_t got = ::recv(socket_, bytes, sizeof(bytes), 0);
    if (got <= 0) {
        ::close(socket_);
        socket_ = -1;
        return false;
    }
    buffered_.append(bytes, static_cast<std::size_t>(got));
    return true;
}

}  // namespace kav::testing
