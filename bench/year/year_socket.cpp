// Raw sockets on loopback: nothing between the feed and the figures but the kernel.
#include "year/year_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace kav::year {

int sendRequest(int port, const std::string& request, int timeoutSeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval limit{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t wrote = ::write(fd, request.data() + sent, request.size() - sent);
        if (wrote <= 0) {
            ::close(fd);
            return -1;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return fd;
}

EventDrain::EventDrain(int port) {
    fd_ = sendRequest(port, "GET /api/events HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 3600);
    if (fd_ < 0) {
        return;
    }
    reader_ = std::thread([this] {
        std::string tail;
        char buffer[65536];
        constexpr std::string_view mark = "event: record";
        while (true) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            // The tail of the last read joins this one, so an event split between reads counts.
            tail.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t at = tail.find(mark); at != std::string::npos;
                 at = tail.find(mark, at + mark.size())) {
                ++records_;
            }
            tail.erase(0, tail.size() >= mark.size() ? tail.size() - (mark.size() - 1) : 0);
        }
    });
}

EventDrain::~EventDrain() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) {
            reader_.join();
        }
        ::close(fd_);
    }
}

}  // namespace kav::year
