// Frame on the line -> data change of Gross at OPC UA subscribers, and the tool's CPU and memory
// over a fixed number of frames, through the real kav-setup, for bench/opcua.
//
//   kav-opcua-bench --link PATH --pid-file FILE [--port OPCUAPORT] [--clients 1] [--baud 19200]
//                   [--frames 1372] [--settle-frames 137] [--publish-ms 10] [--items gross]
//
// Plays a scale on a pseudo-terminal of its own (the link PATH names its device): live frames
// back to back, each byte written at the line's pace, the weight moving for a second (a new
// weight every frame) and then standing for two. It waits for the tool, whose process id the
// script writes into FILE once started, to hold the device open; with --clients N it then
// connects N open62541 clients (anonymous, security None) to opc.tcp://127.0.0.1:OPCUAPORT,
// each with one subscription (publishing interval --publish-ms) monitoring
// Scale.CurrentWeight.Gross (--items members: also Net, Tare and WeightStable) with sampling
// interval 0, each client iterated on a thread of its own. Frames and data changes are stamped
// on the same monotonic clock: a frame when its ETX is written, a change when the client's
// callback gets it. A change carries the newest weight; its latency counts from the first frame
// that showed that weight. After --settle-frames frames the tool's /proc figures are taken,
// and again --frames frames later; changes that arrive between the two are counted.
// Prints one line "result key value ..." and a line "thread tid name cpu_ms wake-ups/s" per
// thread of the tool.
#include <dirent.h>
#include <fcntl.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/client_subscriptions.h>
#include <open62541/plugin/log_stdout.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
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

double clockNow(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double monotonicNow() {
    return clockNow(CLOCK_MONOTONIC);
}

void sleepUntil(double at) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(at);
    until.tv_nsec = static_cast<long>((at - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "kav-opcua-bench: %s\n", why.c_str());
    std::exit(1);
}

struct Frame {
    double sentAt;      // monotonic
    double sentAtReal;  // the wall clock, as the tool stamps the value's source timestamp
    int weight;
};

// One data change of Gross at a client.
struct Change {
    double arrivedAt;  // monotonic
    double arrivedAtReal;
    double gross;
    double sourceSeconds;  // when the tool took the frame, since the epoch; 0 when not sent
};

struct Client {
    int index = 0;
    UA_Client* ua = nullptr;
    std::thread thread;
    std::vector<Change> changes;  // written by its own thread only, read after the join
    std::size_t otherChanges = 0;
    double revisedPublishingMs = -1;
    double revisedSamplingMs = -1;
    UA_UInt32 revisedQueueSize = 0;
};

// What the callback is told of an item: its client, and whether it is Gross.
struct ItemContext {
    Client* client;
    bool gross;
};

// The tool's figures from /proc at one moment.
struct ThreadTime {
    std::string name;
    double cpuSeconds = 0;  // from schedstat, nanoseconds
    long switches = 0;      // context switches, voluntary and not: its wake-ups
};

struct Usage {
    double at = 0;
    double cpuSeconds = 0;  // utime + stime of the whole process, exited threads included
    long rssKb = 0;
    long hwmKb = 0;
    long anonKb = 0;  // of the RSS: the process's own memory
    long fileKb = 0;  // of the RSS: pages of its program and libraries, shared and reclaimable
    std::map<int, ThreadTime> threads;
};

std::string readWhole(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// utime + stime from a stat line: the fields after the name, which is in parentheses.
double statCpuSeconds(const std::string& stat) {
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 (state) to 15 (stime); utime is the 14th.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14 || number == 15) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKb(const std::string& status, const char* key) {
    const auto at = status.find(key);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(key));
}

Usage usageOf(int pid) {
    Usage usage;
    usage.at = monotonicNow();
    const std::string base = "/proc/" + std::to_string(pid);
    usage.cpuSeconds = statCpuSeconds(readWhole(base + "/stat"));
    const std::string status = readWhole(base + "/status");
    usage.rssKb = statusKb(status, "VmRSS:");
    usage.hwmKb = statusKb(status, "VmHWM:");
    usage.anonKb = statusKb(status, "RssAnon:");
    usage.fileKb = statusKb(status, "RssFile:");
    if (DIR* tasks = ::opendir((base + "/task").c_str())) {
        while (const dirent* entry = ::readdir(tasks)) {
            const int tid = std::atoi(entry->d_name);
            if (tid <= 0) {
                continue;
            }
            const std::string task = base + "/task/" + entry->d_name;
            ThreadTime thread;
            thread.name = readWhole(task + "/comm");
            thread.name.erase(thread.name.find_last_not_of('\n') + 1);
            std::replace(thread.name.begin(), thread.name.end(), ' ', '_');
            const std::string taskStatus = readWhole(task + "/status");
            thread.switches = statusKb(taskStatus, "\nvoluntary_ctxt_switches:") +
                              statusKb(taskStatus, "nonvoluntary_ctxt_switches:");
            thread.cpuSeconds = std::atof(readWhole(task + "/schedstat").c_str()) * 1e-9;
            usage.threads[tid] = thread;
        }
        ::closedir(tasks);
    }
    return usage;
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

std::string liveFrame(int weight, bool stable) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "\x02"
                  "0%6dN %c  01kg    %6d\x03",
                  weight, stable ? '1' : '0', 0);
    return text;
}

void onChange(UA_Client*, UA_UInt32, void*, UA_UInt32, void* monContext, UA_DataValue* value) {
    const double arrivedAt = monotonicNow();
    const double arrivedAtReal = clockNow(CLOCK_REALTIME);
    auto* item = static_cast<ItemContext*>(monContext);
    if (!item->gross) {
        ++item->client->otherChanges;
        return;
    }
    if (!value->hasValue || !UA_Variant_hasScalarType(&value->value, &UA_TYPES[UA_TYPES_DOUBLE])) {
        return;  // a bad status carries no weight to match
    }
    const double source =
        value->hasSourceTimestamp
            ? static_cast<double>(value->sourceTimestamp - UA_DATETIME_UNIX_EPOCH) / UA_DATETIME_SEC
            : 0;
    item->client->changes.push_back(
        {arrivedAt, arrivedAtReal, *static_cast<UA_Double*>(value->value.data), source});
}

// Connects until `deadline` (the server may still be starting), subscribes and monitors.
void subscribe(Client& client, const std::string& url, double publishMs, bool members,
               std::vector<std::unique_ptr<ItemContext>>& contexts, double deadline) {
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_ERROR);
    UA_ClientConfig_setDefault(&config);
    client.ua = UA_Client_newWithConfig(&config);
    if (client.ua == nullptr) {
        fail("cannot make a client");
    }
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    while ((status = UA_Client_connect(client.ua, url.c_str())) != UA_STATUSCODE_GOOD) {
        if (monotonicNow() > deadline) {
            fail("client " + std::to_string(client.index) + " cannot connect to " + url + ": " +
                 UA_StatusCode_name(status));
        }
        ::usleep(200000);
    }
    UA_String uri = UA_STRING(const_cast<char*>("urn:kav-setup:scale"));
    UA_UInt16 ns = 0;
    status = UA_Client_NamespaceGetIndex(client.ua, &uri, &ns);
    if (status != UA_STATUSCODE_GOOD) {
        fail(std::string("no namespace urn:kav-setup:scale: ") + UA_StatusCode_name(status));
    }
    UA_CreateSubscriptionRequest request = UA_CreateSubscriptionRequest_default();
    request.requestedPublishingInterval = publishMs;
    // A keep-alive every ten intervals while the weight stands; the subscription outlives a
    // busy second.
    request.requestedMaxKeepAliveCount = 10;
    request.requestedLifetimeCount = 1000;
    const UA_CreateSubscriptionResponse created =
        UA_Client_Subscriptions_create(client.ua, request, nullptr, nullptr, nullptr);
    if (created.responseHeader.serviceResult != UA_STATUSCODE_GOOD) {
        fail(std::string("no subscription: ") +
             UA_StatusCode_name(created.responseHeader.serviceResult));
    }
    client.revisedPublishingMs = created.revisedPublishingInterval;
    std::vector<const char*> names{"Gross"};
    if (members) {
        names.insert(names.end(), {"Net", "Tare", "WeightStable"});
    }
    for (const char* name : names) {
        const std::string id = std::string("Scale.CurrentWeight.") + name;
        UA_MonitoredItemCreateRequest item = UA_MonitoredItemCreateRequest_default(
            UA_NODEID_STRING(ns, const_cast<char*>(id.c_str())));
        item.requestedParameters.samplingInterval = 0;
        // Room for every frame's change between two publishes.
        item.requestedParameters.queueSize = 10;
        contexts.push_back(
            std::make_unique<ItemContext>(ItemContext{&client, std::strcmp(name, "Gross") == 0}));
        const UA_MonitoredItemCreateResult result = UA_Client_MonitoredItems_createDataChange(
            client.ua, created.subscriptionId, UA_TIMESTAMPSTORETURN_SOURCE, item,
            contexts.back().get(), onChange, nullptr);
        if (result.statusCode != UA_STATUSCODE_GOOD) {
            fail("cannot monitor " + id + ": " + UA_StatusCode_name(result.statusCode));
        }
        if (contexts.back()->gross) {
            client.revisedSamplingMs = result.revisedSamplingInterval;
            client.revisedQueueSize = result.revisedQueueSize;
        }
    }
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
    std::string pidFile;
    int port = 0;
    int clientCount = 1;
    int baud = 19200;
    long measuredFrames = 1372;  // 20 s at 19200 baud
    long settleFrames = 137;
    double publishMs = 10;
    std::string items = "gross";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--link") {
            link = value;
        } else if (option == "--pid-file") {
            pidFile = value;
        } else if (option == "--port") {
            port = std::atoi(value);
        } else if (option == "--clients") {
            clientCount = std::atoi(value);
        } else if (option == "--baud") {
            baud = std::atoi(value);
        } else if (option == "--frames") {
            measuredFrames = std::atol(value);
        } else if (option == "--settle-frames") {
            settleFrames = std::atol(value);
        } else if (option == "--publish-ms") {
            publishMs = std::atof(value);
        } else if (option == "--items") {
            items = value;
        } else {
            fail("unknown option " + option);
        }
    }
    if (link.empty() || pidFile.empty() || (clientCount > 0 && port <= 0) || baud <= 0 ||
        measuredFrames <= 0 || (items != "gross" && items != "members")) {
        std::fprintf(stderr,
                     "usage: kav-opcua-bench --link PATH --pid-file FILE [--port OPCUAPORT] "
                     "[--clients 1] [--baud 19200] [--frames 1372] [--settle-frames 137] "
                     "[--publish-ms 10] [--items gross|members]\n");
        return 2;
    }
    const int device = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (device < 0 || ::grantpt(device) != 0 || ::unlockpt(device) != 0) {
        fail(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    const std::string deviceName = ::ptsname(device);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(deviceName, link);

    // The tool is started by the script once the link is there; it writes the tool's id.
    const double toolDeadline = monotonicNow() + 60;
    int pid = 0;
    while (pid <= 0 || !holdsDevice(pid, deviceName)) {
        if (monotonicNow() > toolDeadline) {
            fail(pid <= 0 ? "no process id in " + pidFile : "the tool never opened the line");
        }
        if (pid <= 0) {
            pid = std::atoi(readWhole(pidFile).c_str());
        }
        ::usleep(50000);
    }

    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::unique_ptr<ItemContext>> contexts;
    const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<Client>());
        clients.back()->index = i;
        subscribe(*clients.back(), url, publishMs, items == "members", contexts,
                  monotonicNow() + 60);
    }
    for (auto& client : clients) {
        client->thread = std::thread([&stop, ua = client->ua] {
            while (!stop) {
                UA_Client_run_iterate(ua, 50);
            }
        });
    }

    // The line: frames back to back, the tool's figures at two frame ends.
    const double byteTime = 10.0 / baud;
    const long tailFrames = static_cast<long>(std::ceil(0.5 * baud / 280.0));
    const long totalFrames = settleFrames + measuredFrames + tailFrames;
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(totalFrames));
    Usage first;
    Usage last;
    double next = monotonicNow();
    int from = 0;
    int to = 1500;
    std::size_t cycle = 0;
    bool lineFailed = false;
    while (static_cast<long>(frames.size()) < totalFrames && !lineFailed) {
        constexpr int movingFrames = 60;
        constexpr int standingFrames = 120;
        for (int i = 0;
             i < movingFrames + standingFrames && static_cast<long>(frames.size()) < totalFrames;
             ++i) {
            const bool moving = i < movingFrames - 1;
            const int weight = moving ? from + (to - from) * (i + 1) / movingFrames : to;
            const std::string frame = liveFrame(weight, !moving);
            for (const char byte : frame) {
                sleepUntil(next);
                if (::write(device, &byte, 1) != 1 && errno != EAGAIN) {
                    lineFailed = true;
                    break;
                }
                next += byteTime;
            }
            frames.push_back({monotonicNow(), clockNow(CLOCK_REALTIME), weight});
            // What the tool writes back (none expected on a live line) is read away, so it
            // never fills the device.
            pollfd readable{device, POLLIN, 0};
            while (::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0) {
                char echo[256];
                if (::read(device, echo, sizeof echo) <= 0) {
                    break;
                }
            }
            const long sent = static_cast<long>(frames.size());
            if (sent == settleFrames) {
                first = usageOf(pid);
            } else if (sent == settleFrames + measuredFrames) {
                last = usageOf(pid);
            }
        }
        from = to;
        to = ++cycle % 2 ? 0 : 200 + static_cast<int>(cycle * 337 % 2500);
    }
    if (lineFailed) {
        fail(std::string("writing the line: ") + std::strerror(errno));
    }
    ::usleep(100000);
    stop = true;
    for (auto& client : clients) {
        client->thread.join();
        UA_Client_disconnect(client->ua);
        UA_Client_delete(client->ua);
    }
    ::close(device);
    std::filesystem::remove(link, ignored);

    // Changes that arrived while the measured frames were sent.
    const double windowFrom = frames[static_cast<std::size_t>(settleFrames - 1)].sentAt;
    const double windowTo =
        frames[static_cast<std::size_t>(settleFrames + measuredFrames - 1)].sentAt;
    std::vector<double> latencies;
    std::vector<double> toolPart;    // frame end -> the tool's stamp (wall clock)
    std::vector<double> serverPart;  // the tool's stamp -> the client (wall clock)
    std::size_t counted = 0;
    std::size_t unmatched = 0;
    std::size_t others = 0;
    double revisedPublishing = -1;
    double revisedSampling = -1;
    UA_UInt32 revisedQueue = 0;
    for (const auto& client : clients) {
        others += client->otherChanges;
        revisedPublishing = std::max(revisedPublishing, client->revisedPublishingMs);
        revisedSampling = std::max(revisedSampling, client->revisedSamplingMs);
        revisedQueue = std::max(revisedQueue, client->revisedQueueSize);
        for (const Change& change : client->changes) {
            if (change.arrivedAt < windowFrom || change.arrivedAt > windowTo) {
                continue;
            }
            ++counted;
            const int weight = static_cast<int>(std::lround(change.gross));
            auto match = std::find_if(frames.rbegin(), frames.rend(), [&](const Frame& frame) {
                return frame.sentAt <= change.arrivedAt && frame.weight == weight;
            });
            if (match == frames.rend()) {
                ++unmatched;
                continue;
            }
            auto firstShown = match;
            while (std::next(firstShown) != frames.rend() &&
                   std::next(firstShown)->weight == weight) {
                ++firstShown;
            }
            latencies.push_back((change.arrivedAt - firstShown->sentAt) * 1000);
            if (change.sourceSeconds > 0) {
                toolPart.push_back((change.sourceSeconds - firstShown->sentAtReal) * 1000);
                serverPart.push_back((change.arrivedAtReal - change.sourceSeconds) * 1000);
            }
        }
    }
    // Weight changes the clients should have seen in the window: each frame whose weight
    // differs from the one before.
    std::size_t weightChanges = 0;
    for (auto i = static_cast<std::size_t>(settleFrames);
         i < static_cast<std::size_t>(settleFrames + measuredFrames); ++i) {
        weightChanges += frames[i].weight != frames[i - 1].weight ? 1 : 0;
    }
    const double seconds = last.at - first.at;
    const double cpu = last.cpuSeconds - first.cpuSeconds;
    std::printf(
        "result clients %d items %s frames %ld seconds %.3f frame_ms %.3f weight_changes %zu "
        "changes %zu unmatched %zu other_changes %zu revised_publishing_ms %.1f "
        "revised_sampling_ms %.1f revised_queue %u p50_ms %.3f p99_ms %.3f max_ms %.3f "
        "tool_p50_ms %.3f tool_p99_ms %.3f server_p50_ms %.3f server_p99_ms %.3f cpu_s %.3f "
        "cpu_pct %.3f cpu_us_frame %.2f rss_kb %ld hwm_kb %ld anon_kb %ld file_kb %ld\n",
        clientCount, items.c_str(), measuredFrames, seconds, 28 * 10.0 / baud * 1000,
        weightChanges * clients.size(), counted, unmatched, others, revisedPublishing,
        revisedSampling, revisedQueue, percentile(latencies, 0.5), percentile(latencies, 0.99),
        percentile(latencies, 1.0), percentile(toolPart, 0.5), percentile(toolPart, 0.99),
        percentile(serverPart, 0.5), percentile(serverPart, 0.99), cpu, 100 * cpu / seconds,
        1e6 * cpu / static_cast<double>(measuredFrames), last.rssKb, last.hwmKb, last.anonKb,
        last.fileKb);
    for (const auto& [tid, thread] : last.threads) {
        const auto before = first.threads.find(tid);
        const bool old = before != first.threads.end();
        std::printf(
            "thread %d %s %.1f %.1f\n", tid, thread.name.c_str(),
            (thread.cpuSeconds - (old ? before->second.cpuSeconds : 0)) * 1000,
            static_cast<double>(thread.switches - (old ? before->second.switches : 0)) / seconds);
    }
    return 0;
}
