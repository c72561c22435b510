// Frame on the line -> `weight` event on /api/events, through the real kav-setup.
//
//   kav-sse-latency --link PATH --port FEEDPORT [--baud 19200] [--seconds 30]
//
// Plays a scale on a pseudo-terminal of its own (the link PATH names its device): live frames
// back to back, each byte written at the line's pace, the weight moving for a second (a new
// weight every frame, unstable) and then standing for two (stable), like goods put on and taken
// off. Meanwhile it reads the tool's event stream. Both sides stamp the same monotonic clock:
// a frame when its ETX is written, an event when its line arrives. An event carries the frame
// that was newest when it went out; its latency is counted from the first frame that showed
// its reading (a standing weight repeats the same frame, which changes nothing).
// Prints events, events a second, and the latency's p50, p99 and maximum in milliseconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

double monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void sleepUntil(double at) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(at);
    until.tv_nsec = static_cast<long>((at - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

struct Frame {
    double sentAt;
    int weight;
    bool stable;
};

struct Event {
    double arrivedAt;
    int weight;
    bool stable;
};

std::string liveFrame(int weight, bool stable) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "\x02"
                  "0%6dN %c  01kg    %6d\x03",
                  weight, stable ? '1' : '0', 0);
    return text;
}

// The scale's side: frames at the line's pace until `stop`.
void playScale(int device, int baud, const std::atomic<bool>& stop, std::vector<Frame>& frames,
               std::mutex& lock) {
    const double byteTime = 10.0 / baud;
    double next = monotonicNow();
    int from = 0;
    int to = 1500;
    std::size_t cycle = 0;
    while (!stop) {
        constexpr int movingFrames = 60;
        constexpr int standingFrames = 120;
        for (int i = 0; i < movingFrames + standingFrames && !stop; ++i) {
            const bool moving = i < movingFrames - 1;
            const int weight = moving ? from + (to - from) * (i + 1) / movingFrames : to;
            const std::string frame = liveFrame(weight, !moving);
            for (const char byte : frame) {
                sleepUntil(next);
                if (::write(device, &byte, 1) != 1 && errno != EAGAIN) {
                    return;
                }
                next += byteTime;
            }
            const std::lock_guard guard(lock);
            frames.push_back({monotonicNow(), weight, !moving});
        }
        from = to;
        to = ++cycle % 2 ? 0 : 200 + static_cast<int>(cycle * 337 % 2500);
    }
}

// The client's side: the event stream's weights until `stop`.
void readEvents(int port, const std::atomic<bool>& stop, std::vector<Event>& events,
                std::mutex& lock) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "kav-sse-latency: cannot connect to port %d: %s\n", port,
                     std::strerror(errno));
        std::exit(1);
    }
    const std::string request = "GET /api/events HTTP/1.0\r\n\r\n";
    if (::write(socket, request.data(), request.size()) < 0) {
        std::exit(1);
    }
    timeval wait{0, 200000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string pending;
    char chunk[4096];
    bool first = true;
    while (!stop) {
        const ssize_t count = ::read(socket, chunk, sizeof chunk);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            continue;
        }
        const double arrivedAt = monotonicNow();
        pending.append(chunk, static_cast<std::size_t>(count));
        for (auto end = pending.find("\n\n"); end != std::string::npos;
             end = pending.find("\n\n")) {
            const std::string event = pending.substr(0, end);
            pending.erase(0, end + 2);
            const auto data = event.find("event: weight\ndata: ");
            if (data == std::string::npos) {
                continue;
            }
            // The first answer is the weight as it stood when the stream opened.
            if (first) {
                first = false;
                continue;
            }
            const auto weightAt = event.find("\"weight\": ", data);
            const auto stableAt = event.find("\"stable\": ", data);
            if (weightAt == std::string::npos || stableAt == std::string::npos) {
                continue;
            }
            const int weight = std::atoi(event.c_str() + weightAt + 10);
            const bool stable = event.compare(stableAt + 10, 4, "true") == 0;
            const std::lock_guard guard(lock);
            events.push_back({arrivedAt, weight, stable});
        }
    }
    ::close(socket);
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    std::string link;
    int port = 0;
    int baud = 19200;
    double seconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--link") {
            link = argv[i + 1];
        } else if (option == "--port") {
            port = std::atoi(argv[i + 1]);
        } else if (option == "--baud") {
            baud = std::atoi(argv[i + 1]);
        } else if (option == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        }
    }
    if (link.empty() || port <= 0) {
        std::fprintf(stderr,
                     "usage: kav-sse-latency --link PATH --port FEEDPORT [--baud 19200] "
                     "[--seconds 30]\n");
        return 2;
    }
    const int device = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (device < 0 || ::grantpt(device) != 0 || ::unlockpt(device) != 0) {
        std::perror("kav-sse-latency: pseudo-terminal");
        return 1;
    }
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(::ptsname(device), link);
    std::printf("%s\n", link.c_str());
    std::fflush(stdout);

    // The tool opens the line when it starts; the test frames begin once its stream is open.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<Frame> frames;
    std::vector<Event> events;
    // Bytes written before the tool opened the device would pile up unread: wait for its stream.
    int attempts = 0;
    for (;; ++attempts) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up =
            ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (up) {
            break;
        }
        if (attempts > 300) {
            std::fprintf(stderr, "kav-sse-latency: no feed on port %d\n", port);
            return 1;
        }
        ::usleep(100000);
    }
    std::thread client(readEvents, port, std::cref(stop), std::ref(events), std::ref(lock));
    std::thread scale(playScale, device, baud, std::cref(stop), std::ref(frames), std::ref(lock));
    // The first second is the tool settling on the line; it is played, not counted.
    ::usleep(1000000);
    const double from = monotonicNow();
    ::usleep(static_cast<useconds_t>(seconds * 1e6));
    const double to = monotonicNow();
    ::usleep(300000);
    stop = true;
    scale.join();
    client.join();
    ::close(device);
    std::filesystem::remove(link, ignored);

    std::vector<double> latencies;
    std::size_t counted = 0;
    std::size_t unmatched = 0;
    for (const Event& event : events) {
        if (event.arrivedAt < from || event.arrivedAt > to) {
            continue;
        }
        ++counted;
        // The newest frame before the event with its reading, then back to the first of its run.
        auto match = std::find_if(frames.rbegin(), frames.rend(), [&](const Frame& frame) {
            return frame.sentAt <= event.arrivedAt && frame.weight == event.weight &&
                   frame.stable == event.stable;
        });
        if (match == frames.rend()) {
            ++unmatched;
            continue;
        }
        auto first = match;
        while (std::next(first) != frames.rend() && std::next(first)->weight == event.weight &&
               std::next(first)->stable == event.stable) {
            ++first;
        }
        latencies.push_back((event.arrivedAt - first->sentAt) * 1000);
    }
    std::printf(
        "frames %zu events %zu events_per_s %.2f unmatched %zu p50_ms %.2f p99_ms %.2f "
        "max_ms %.2f frame_ms %.2f\n",
        frames.size(), counted, static_cast<double>(counted) / (to - from), unmatched,
        percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0),
        28 * 10.0 / baud * 1000);
    return 0;
}
