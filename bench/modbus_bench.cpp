// Modbus TCP clients (libmodbus) against the tool's server or a bare libmodbus one, and a scale
// line played at its pace for the time from a frame's end to its registers, for bench/modbus.
//
//   kav-modbus-bench rate --port PORT[,PORT...] [--names A,B] [--pids PID,PID] [--clients 1]
//       [--seconds 5] [--settle 0.5] [--rounds 1]
//       CLIENTS clients on threads of their own, each reading the whole map (function 04,
//       registers 0 to 18) back to back, with a connection to every server; the servers take
//       turns, SETTLE unmeasured and SECONDS measured each, the order turned every round. A
//       line a turn: "result NAME ROUND clients N requests R per_s X errors E rtt_p50_us ..
//       rtt_p99_us .." counting the requests that fell wholly in the turn, with "cpu_pct .."
//       (the server's user + system time over the turn) where PIDS name the servers.
//   kav-modbus-bench line --link PATH --pid-file FILE --port PORT [--baud 19200] [--seconds 30]
//       [--poll-ms 10] [--feed-port FEEDPORT] [--pollers 0]
//       Plays a scale on a pseudo-terminal of its own into the tool whose process id the script
//       writes into FILE: frames back to back at the line's pace, the weight moving for 60
//       frames, then standing for 120, as bench/sse_latency.cpp plays it. One client reads the
//       map every POLL_MS on an absolute schedule. With --feed-port it also reads the tool's
//       /api/events as kav-sse-latency does and times its weight events the same way (from the
//       first frame that showed the event's reading); with --pollers N, N more clients read the
//       map back to back meanwhile. Prints "result ..." (see below).
//   kav-modbus-bench read --port PORT
//       One read of the map: "registers r0 .. r18 heartbeat H".
//
// The line: every frame is stamped when its ETX is written, every poll when its request goes
// out and when its answer is in, on one monotonic clock. The heartbeat (registers 14-15, frames
// the tool decoded) says which frames a poll's map held: frame j (counted from the first one
// played) is in the map when the heartbeat is at least the first poll's heartbeat plus j.
// Registers 4-5 (the weight in its last digit) must then be frame j's weight: "mismatched"
// counts the polls where they are not, and should be 0.
//   seen: from a frame's end to the answer of the first poll that shows it (or a newer one):
//     what the client sees, with the wait for its next poll (0 to POLL_MS) included.
//   map: how long the tool takes to put a frame into the map, from the polls as looks: a poll
//     looks at every frame that ended before its request went out, at the age its answer came
//     in (an upper bound of the age at which the server read the map), and finds it there or
//     not. The polls drift against the frames, so the looks fall at every age. Looks are put in
//     0.5 ms bands of age; map_pQ is the upper edge of the first band from which on every band
//     found at least Q of its frames in the map; map_longest the oldest age at which a frame
//     was still missing.
//   tool_cpu_pct: the tool's user + system time over the measured seconds, as a share of a core.
//   decoded: the heartbeat at the end (0.3 s after the last frame) minus the first poll's,
//     against the frames played.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int registerCount = 19;
// The tool's default unit id; the bare server answers any.
constexpr int unitId = 1;
constexpr int heartbeatAt = 14;
constexpr int weightDigitsAt = 4;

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

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "kav-modbus-bench: %s\n", why.c_str());
    std::exit(1);
}

std::uint32_t word32(const std::uint16_t* registers, int at) {
    return (static_cast<std::uint32_t>(registers[at]) << 16) | registers[at + 1];
}

// A connected client, or a failure once `deadline` has passed (the server may still start).
modbus_t* connectClient(int port, double deadline) {
    for (;;) {
        modbus_t* context = modbus_new_tcp("127.0.0.1", port);
        if (context == nullptr) {
            fail(std::string("modbus_new_tcp: ") + modbus_strerror(errno));
        }
        modbus_set_slave(context, unitId);
        modbus_set_response_timeout(context, 2, 0);
        if (modbus_connect(context) == 0) {
            return context;
        }
        const std::string why = modbus_strerror(errno);
        modbus_free(context);
        if (monotonicNow() > deadline) {
            fail("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + why);
        }
        ::usleep(50000);
    }
}

bool readMap(modbus_t* context, std::uint16_t* registers) {
    return modbus_read_input_registers(context, 0, registerCount, registers) == registerCount;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

std::map<std::string, std::string> optionsOf(int argc, char** argv, int from) {
    std::map<std::string, std::string> options;
    for (int i = from; i < argc; i += 2) {
        const std::string name = argv[i];
        if (!name.starts_with("--") || i + 1 >= argc) {
            fail("options come as --name value: " + name);
        }
        options[name.substr(2)] = argv[i + 1];
    }
    return options;
}

std::string option(const std::map<std::string, std::string>& options, const std::string& name,
                   const std::string& otherwise) {
    const auto found = options.find(name);
    return found == options.end() ? otherwise : found->second;
}

// ---- rate

std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        items.push_back(item);
    }
    return items;
}

// User + system time of the whole process so far, in seconds.
double cpuSecondsOf(int pid);

int runRate(const std::map<std::string, std::string>& options) {
    std::vector<int> ports;
    for (const std::string& port : listOf(option(options, "port", ""))) {
        ports.push_back(std::atoi(port.c_str()));
    }
    std::vector<std::string> names = listOf(option(options, "names", ""));
    std::vector<int> pids;
    for (const std::string& pid : listOf(option(options, "pids", ""))) {
        pids.push_back(std::atoi(pid.c_str()));
    }
    const int clientCount = std::atoi(option(options, "clients", "1").c_str());
    const double seconds = std::atof(option(options, "seconds", "5").c_str());
    const double settle = std::atof(option(options, "settle", "0.5").c_str());
    const int rounds = std::atoi(option(options, "rounds", "1").c_str());
    if (ports.empty() || std::find(ports.begin(), ports.end(), 0) != ports.end() ||
        clientCount <= 0 || seconds <= 0 || rounds <= 0 ||
        (!pids.empty() && pids.size() != ports.size())) {
        fail(
            "rate needs --port (a list), --clients, --seconds and --rounds above 0, and as many "
            "--pids as ports");
    }
    names.resize(ports.size());
    for (std::size_t p = 0; p < ports.size(); ++p) {
        if (names[p].empty()) {
            names[p] = std::to_string(ports[p]);
        }
    }
    // Every client thread has a connection to each server; the servers take turns on them.
    std::vector<std::vector<modbus_t*>> contexts(static_cast<std::size_t>(clientCount));
    const double deadline = monotonicNow() + 30;
    for (auto& mine : contexts) {
        for (const int port : ports) {
            mine.push_back(connectClient(port, deadline));
        }
    }
    struct Turn {
        std::size_t server = 0;
        int round = 0;
        double from = 0;
        double to = 0;
        double cpuFrom = 0;
        double cpuTo = 0;
    };
    std::vector<Turn> turns;
    // The order turns each round, so a machine that gets busier weighs on every server alike.
    for (int round = 1; round <= rounds; ++round) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            turns.push_back({round % 2 ? i : ports.size() - 1 - i, round});
        }
    }
    std::atomic<std::size_t> server{0};
    std::atomic<int> measured{-1};  // the turn being measured, -1 between turns
    std::atomic<bool> stop{false};
    struct Tally {
        std::vector<std::vector<double>> roundTrips;  // microseconds, a list a turn
        std::vector<long> errors;
        std::string firstError;
    };
    std::vector<Tally> tallies(static_cast<std::size_t>(clientCount));
    std::vector<std::thread> threads;
    for (int i = 0; i < clientCount; ++i) {
        threads.emplace_back([&, i] {
            Tally& tally = tallies[static_cast<std::size_t>(i)];
            tally.roundTrips.resize(turns.size());
            tally.errors.resize(turns.size());
            for (auto& list : tally.roundTrips) {
                list.reserve(1 << 18);
            }
            std::uint16_t registers[registerCount];
            while (!stop) {
                const std::size_t to = server;
                const int turn = measured;
                const double sent = monotonicNow();
                const bool ok = readMap(contexts[static_cast<std::size_t>(i)][to], registers);
                const double answered = monotonicNow();
                // A request counts when the whole of it fell in one measured turn.
                if (turn < 0 || measured != turn) {
                    continue;
                }
                const auto at = static_cast<std::size_t>(turn);
                if (!ok) {
                    if (tally.errors[at]++ == 0 && tally.firstError.empty()) {
                        tally.firstError = modbus_strerror(errno);
                    }
                    continue;
                }
                tally.roundTrips[at].push_back((answered - sent) * 1e6);
            }
        });
    }
    for (std::size_t t = 0; t < turns.size(); ++t) {
        Turn& turn = turns[t];
        server = turn.server;
        ::usleep(static_cast<useconds_t>(settle * 1e6));
        turn.cpuFrom = pids.empty() ? 0 : cpuSecondsOf(pids[turn.server]);
        turn.from = monotonicNow();
        measured = static_cast<int>(t);
        ::usleep(static_cast<useconds_t>(seconds * 1e6));
        measured = -1;
        turn.to = monotonicNow();
        turn.cpuTo = pids.empty() ? 0 : cpuSecondsOf(pids[turn.server]);
    }
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (auto& mine : contexts) {
        for (modbus_t* context : mine) {
            modbus_close(context);
            modbus_free(context);
        }
    }
    long allErrors = 0;
    for (std::size_t t = 0; t < turns.size(); ++t) {
        const Turn& turn = turns[t];
        std::vector<double> roundTrips;
        long errors = 0;
        for (const Tally& tally : tallies) {
            roundTrips.insert(roundTrips.end(), tally.roundTrips[t].begin(),
                              tally.roundTrips[t].end());
            errors += tally.errors[t];
        }
        allErrors += errors;
        std::printf(
            "result %s %d clients %d requests %zu per_s %.1f errors %ld rtt_p50_us %.1f "
            "rtt_p99_us %.1f",
            names[turn.server].c_str(), turn.round, clientCount, roundTrips.size(),
            static_cast<double>(roundTrips.size()) / (turn.to - turn.from), errors,
            percentile(roundTrips, 0.5), percentile(roundTrips, 0.99));
        if (!pids.empty()) {
            std::printf(" cpu_pct %.1f", (turn.cpuTo - turn.cpuFrom) / (turn.to - turn.from) * 100);
        }
        std::printf("\n");
    }
    if (allErrors > 0) {
        for (const Tally& tally : tallies) {
            if (!tally.firstError.empty()) {
                std::fprintf(stderr, "kav-modbus-bench: %ld failed reads, the first: %s\n",
                             allErrors, tally.firstError.c_str());
                break;
            }
        }
    }
    return 0;
}

// ---- read

int runRead(const std::map<std::string, std::string>& options) {
    const int port = std::atoi(option(options, "port", "0").c_str());
    if (port <= 0) {
        fail("read needs --port");
    }
    modbus_t* context = connectClient(port, monotonicNow() + 10);
    std::uint16_t registers[registerCount];
    if (!readMap(context, registers)) {
        fail(std::string("read: ") + modbus_strerror(errno));
    }
    std::printf("registers");
    for (const std::uint16_t value : registers) {
        std::printf(" %u", value);
    }
    std::printf(" heartbeat %u\n", word32(registers, heartbeatAt));
    modbus_close(context);
    modbus_free(context);
    return 0;
}

// ---- line

struct Frame {
    double endAt;
    int weight;
    bool stable;
};

// A weight event of the feed's stream.
struct Event {
    double arrivedAt;
    int weight;
    bool stable;
};

struct Poll {
    double sentAt;
    double answeredAt;
    bool ok;
    std::uint32_t heartbeat;
    std::int32_t weightDigits;
};

std::string liveFrame(int weight, bool stable) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "\x02"
                  "0%6dN %c  01kg    %6d\x03",
                  weight, stable ? '1' : '0', 0);
    return text;
}

bool holdsDevice(int pid, const std::string& device) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[256];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && device == std::string(target, static_cast<std::size_t>(length))) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// User + system time of the whole process so far, in seconds.
double cpuSecondsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int pidIn(const std::string& file) {
    std::ifstream in(file);
    int pid = 0;
    in >> pid;
    return pid;
}

// The scale's side: frames back to back at the line's pace until `stop`, as kav-sse-latency
// plays them.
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

int connectFeed(int port, double deadline) {
    for (;;) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return socket;
        }
        const std::string why = std::strerror(errno);
        ::close(socket);
        if (monotonicNow() > deadline) {
            fail("no feed on port " + std::to_string(port) + ": " + why);
        }
        ::usleep(50000);
    }
}

// The feed client's side, as kav-sse-latency reads it: the event stream's weights until `stop`.
void readEvents(int socket, const std::atomic<bool>& stop, std::vector<Event>& events) {
    const std::string request = "GET /api/events HTTP/1.0\r\n\r\n";
    if (::write(socket, request.data(), request.size()) < 0) {
        fail(std::string("feed request: ") + std::strerror(errno));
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
            events.push_back({arrivedAt, std::atoi(event.c_str() + weightAt + 10),
                              event.compare(stableAt + 10, 4, "true") == 0});
        }
    }
    ::close(socket);
}

// How the looks at one band of ages went.
struct Band {
    long looks = 0;
    long shown = 0;
};

// The upper edge (ms) of the first band from which on every band found at least `share` of
// its frames.
double bandQuantile(const std::vector<Band>& bands, double bandMs, double share) {
    std::size_t from = bands.size();
    while (from > 0) {
        const Band& band = bands[from - 1];
        if (band.looks > 0 &&
            static_cast<double>(band.shown) < share * static_cast<double>(band.looks)) {
            break;
        }
        --from;
    }
    return static_cast<double>(from + 1) * bandMs;
}

int runLine(const std::map<std::string, std::string>& options) {
    const std::string link = option(options, "link", "");
    const std::string pidFile = option(options, "pid-file", "");
    const int port = std::atoi(option(options, "port", "0").c_str());
    const int baud = std::atoi(option(options, "baud", "19200").c_str());
    const double seconds = std::atof(option(options, "seconds", "30").c_str());
    const double pollMs = std::atof(option(options, "poll-ms", "10").c_str());
    const int feedPort = std::atoi(option(options, "feed-port", "0").c_str());
    const int pollerCount = std::atoi(option(options, "pollers", "0").c_str());
    if (link.empty() || pidFile.empty() || port <= 0 || baud <= 0 || seconds <= 0 || pollMs <= 0 ||
        pollerCount < 0) {
        fail("line needs --link, --pid-file, --port, and --baud, --seconds, --poll-ms above 0");
    }
    const int device = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (device < 0 || ::grantpt(device) != 0 || ::unlockpt(device) != 0) {
        fail(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    const std::string deviceName = ::ptsname(device);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(deviceName, link);

    // The script starts the tool once the link is there and writes its id; frames played before
    // the tool holds the line would be lost to the heartbeat's count.
    const double toolDeadline = monotonicNow() + 60;
    int pid = 0;
    while (pid <= 0 || !holdsDevice(pid, deviceName)) {
        if (monotonicNow() > toolDeadline) {
            fail(pid <= 0 ? "no process id in " + pidFile : "the tool never opened the line");
        }
        if (pid <= 0) {
            pid = pidIn(pidFile);
        }
        ::usleep(20000);
    }
    modbus_t* context = connectClient(port, monotonicNow() + 30);
    std::uint16_t registers[registerCount];
    if (!readMap(context, registers)) {
        fail(std::string("first read: ") + modbus_strerror(errno));
    }
    const std::uint32_t heartbeatBefore = word32(registers, heartbeatAt);
    std::vector<modbus_t*> pollerContexts;
    for (int i = 0; i < pollerCount; ++i) {
        pollerContexts.push_back(connectClient(port, monotonicNow() + 30));
    }
    const int feed = feedPort > 0 ? connectFeed(feedPort, monotonicNow() + 30) : -1;

    std::atomic<bool> stop{false};
    std::atomic<bool> measuring{false};
    std::mutex lock;
    std::vector<Frame> frames;
    std::vector<Event> events;
    std::vector<Poll> polls;
    polls.reserve(static_cast<std::size_t>((seconds + 5) * 1000 / pollMs));
    std::atomic<long> pollerRequests{0};
    std::atomic<long> pollerErrors{0};
    std::vector<std::thread> pollers;
    for (modbus_t* pollerContext : pollerContexts) {
        pollers.emplace_back([&, pollerContext] {
            std::uint16_t map[registerCount];
            while (!stop) {
                const bool ok = readMap(pollerContext, map);
                if (measuring) {
                    ++(ok ? pollerRequests : pollerErrors);
                }
            }
        });
    }
    std::thread client;
    if (feed >= 0) {
        client = std::thread(readEvents, feed, std::cref(stop), std::ref(events));
    }
    std::thread scale(playScale, device, baud, std::cref(stop), std::ref(frames), std::ref(lock));
    std::thread poller([&] {
        std::uint16_t map[registerCount];
        double next = monotonicNow();
        while (!stop) {
            sleepUntil(next);
            next += pollMs / 1000;
            Poll poll{};
            poll.sentAt = monotonicNow();
            poll.ok = readMap(context, map);
            poll.answeredAt = monotonicNow();
            poll.heartbeat = word32(map, heartbeatAt);
            poll.weightDigits = static_cast<std::int32_t>(word32(map, weightDigitsAt));
            polls.push_back(poll);
        }
    });
    // The first second is the tool settling on the line; it is played, not counted.
    ::usleep(1000000);
    const double from = monotonicNow();
    const double cpuFrom = cpuSecondsOf(pid);
    measuring = true;
    ::usleep(static_cast<useconds_t>(seconds * 1e6));
    measuring = false;
    const double to = monotonicNow();
    const double cpuTo = cpuSecondsOf(pid);
    // Room for the last frames to be seen.
    ::usleep(300000);
    stop = true;
    scale.join();
    poller.join();
    for (std::thread& thread : pollers) {
        thread.join();
    }
    if (client.joinable()) {
        client.join();
    }
    // The last frame's way through the tool, then the heartbeat of every frame it decoded.
    ::usleep(300000);
    if (!readMap(context, registers)) {
        fail(std::string("last read: ") + modbus_strerror(errno));
    }
    const std::int64_t decoded = std::int64_t{word32(registers, heartbeatAt)} - heartbeatBefore;
    modbus_close(context);
    modbus_free(context);
    for (modbus_t* pollerContext : pollerContexts) {
        modbus_close(pollerContext);
        modbus_free(pollerContext);
    }
    ::close(device);
    std::filesystem::remove(link, ignored);

    const double frameMs = 28 * 10.0 / baud * 1000;
    long failed = 0;
    long mismatched = 0;
    for (const Poll& poll : polls) {
        if (!poll.ok) {
            ++failed;
            continue;
        }
        const std::int64_t shown = std::int64_t{poll.heartbeat} - heartbeatBefore;
        // More frames than were played is a mismatch too.
        if (shown > static_cast<std::int64_t>(frames.size()) ||
            (shown >= 1 &&
             frames[static_cast<std::size_t>(shown - 1)].weight != poll.weightDigits)) {
            ++mismatched;
        }
    }
    // seen: frame end to the first answer that holds it.
    std::vector<double> seen;
    std::vector<double> roundTrips;
    std::size_t next = 0;
    long unseen = 0;
    for (std::size_t j = 0; j < frames.size(); ++j) {
        if (frames[j].endAt < from || frames[j].endAt > to) {
            continue;
        }
        while (next < polls.size() &&
               (!polls[next].ok ||
                std::int64_t{polls[next].heartbeat} - heartbeatBefore < std::int64_t(j + 1))) {
            ++next;
        }
        if (next == polls.size()) {
            ++unseen;
            continue;
        }
        seen.push_back((polls[next].answeredAt - frames[j].endAt) * 1000);
    }
    // map: every poll a look at the frames that ended before it asked, in bands of age.
    constexpr double bandMs = 0.5;
    const double lookBackMs = 4 * frameMs;
    std::vector<Band> bands(static_cast<std::size_t>(std::ceil(lookBackMs / bandMs)));
    double longestMissing = 0;
    std::size_t newest = 0;  // frames[0, newest) ended before the poll asked
    for (const Poll& poll : polls) {
        if (!poll.ok || poll.sentAt < from || poll.sentAt > to) {
            continue;
        }
        roundTrips.push_back((poll.answeredAt - poll.sentAt) * 1000);
        while (newest < frames.size() && frames[newest].endAt < poll.sentAt) {
            ++newest;
        }
        const std::int64_t shown = std::int64_t{poll.heartbeat} - heartbeatBefore;
        for (std::size_t j = newest; j-- > 0;) {
            const double ageMs = (poll.answeredAt - frames[j].endAt) * 1000;
            const auto band = static_cast<std::size_t>(ageMs / bandMs);
            if (band >= bands.size()) {
                break;
            }
            const bool inMap = shown >= std::int64_t(j + 1);
            ++bands[band].looks;
            bands[band].shown += inMap ? 1 : 0;
            if (!inMap) {
                longestMissing = std::max(longestMissing, ageMs);
            }
        }
    }
    long looks = 0;
    for (const Band& band : bands) {
        looks += band.looks;
    }
    // The feed's events, counted as kav-sse-latency counts them.
    std::vector<double> eventLatencies;
    std::size_t eventsCounted = 0;
    std::size_t unmatched = 0;
    for (const Event& event : events) {
        if (event.arrivedAt < from || event.arrivedAt > to) {
            continue;
        }
        ++eventsCounted;
        // The newest frame before the event with its reading, then back to the first of its run.
        auto match = std::find_if(frames.rbegin(), frames.rend(), [&](const Frame& frame) {
            return frame.endAt <= event.arrivedAt && frame.weight == event.weight &&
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
        eventLatencies.push_back((event.arrivedAt - first->endAt) * 1000);
    }
    std::printf(
        "result frames %zu decoded %lld counted %zu unseen %ld polls %zu failed %ld mismatched %ld "
        "seen_p50_ms %.2f seen_p99_ms %.2f seen_max_ms %.2f looks %ld map_p50_ms %.2f "
        "map_p99_ms %.2f map_longest_ms %.2f rtt_p50_ms %.3f rtt_p99_ms %.3f poll_ms %.1f "
        "frame_ms %.2f pollers %d pollers_per_s %.1f pollers_failed %ld tool_cpu_pct %.1f",
        frames.size(), static_cast<long long>(decoded), seen.size(), unseen, polls.size(), failed,
        mismatched, percentile(seen, 0.5), percentile(seen, 0.99), percentile(seen, 1.0), looks,
        bandQuantile(bands, bandMs, 0.5), bandQuantile(bands, bandMs, 0.99), longestMissing,
        percentile(roundTrips, 0.5), percentile(roundTrips, 0.99), pollMs, frameMs, pollerCount,
        static_cast<double>(pollerRequests) / (to - from), pollerErrors.load(),
        (cpuTo - cpuFrom) / (to - from) * 100);
    if (feed >= 0) {
        std::printf(
            " events %zu events_per_s %.2f unmatched %zu sse_p50_ms %.2f sse_p99_ms %.2f "
            "sse_max_ms %.2f",
            eventsCounted, static_cast<double>(eventsCounted) / (to - from), unmatched,
            percentile(eventLatencies, 0.5), percentile(eventLatencies, 0.99),
            percentile(eventLatencies, 1.0));
    }
    std::printf("\n");
    // The bands, for a look at the shape.
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].looks > 0) {
            std::printf("band %.1f %ld %ld\n", static_cast<double>(i) * bandMs, bands[i].looks,
                        bands[i].shown);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto options = optionsOf(argc, argv, 2);
    if (mode == "rate") {
        return runRate(options);
    }
    if (mode == "line") {
        return runLine(options);
    }
    if (mode == "read") {
        return runRead(options);
    }
    std::fprintf(
        stderr,
        "usage: kav-modbus-bench rate --port PORT[,PORT...] [--names A,B] [--pids PID,PID] "
        "[--clients 1] [--seconds 5] [--settle 0.5] [--rounds 1]\n"
        "       kav-modbus-bench line --link PATH --pid-file FILE --port PORT "
        "[--baud 19200] [--seconds 30] [--poll-ms 10] [--feed-port FEEDPORT] [--pollers 0]\n"
        "       kav-modbus-bench read --port PORT\n");
    return 2;
}
