// Times the feed's answers over plain sockets: HTTP/1.0, one request a connection, as the
// feed answers them.
#include "year/year_feed_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "year/year_socket.h"
#include "year/year_stats.h"
#include "year/year_targets.h"

namespace kav::year {

namespace {

// What one plain request gave. When the connect fails the defaults stay, so ok is false and ms is
// 0.
struct Answer {
    bool ok = false;
    double ms = 0;
    std::size_t bytes = 0;
};

// Reads until the other side closes, which is how an HTTP/1.0 answer ends here. So ms runs from
// before the connect to that close, and bytes counts the headers along with the body.
Answer get(int port, const std::string& target) {
    Answer answer;
    const auto start = Clock::now();
    const int fd = sendRequest(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    if (fd < 0) {
        return answer;
    }
    std::string head;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        // The status line may come in pieces, so reads add to the head until it holds at least 16
        // bytes, enough for the 12 characters compared below.
        if (head.size() < 16) {
            head.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(got, 16)));
        }
        answer.bytes += static_cast<std::size_t>(got);
    }
    ::close(fd);
    answer.ms = milliseconds(Clock::now() - start);
    answer.ok = head.starts_with("HTTP/1.0 200") || head.starts_with("HTTP/1.1 200");
    return answer;
}

// The times of one resumed stream. firstMs stays 0 when no record event came, while allMs is also
// set when the stream broke off early; only ok says that all the events arrived.
struct Resumed {
    bool ok = false;
    double firstMs = 0;
    double allMs = 0;
};

// An event stream that resumes after `after`: until its first record event and its `events`th.
Resumed resume(int port, const std::string& after, std::uint64_t events) {
    Resumed resumed;
    const auto start = Clock::now();
    const int fd =
        sendRequest(port, "GET /api/events HTTP/1.0\r\nHost: 127.0.0.1\r\nLast-Event-ID: " + after +
                              "\r\n\r\n");
    if (fd < 0) {
        return resumed;
    }
    constexpr std::string_view mark = "event: record";
    std::string tail;
    std::uint64_t seen = 0;
    char buffer[65536];
    // The count of marks ends this loop, not the end of the stream. A close or a read error leaves
    // seen below events, and ok becomes false.
    while (seen < events) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        tail.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = tail.find(mark); at != std::string::npos && seen < events;
             at = tail.find(mark, at + mark.size())) {
            if (++seen == 1) {
                resumed.firstMs = milliseconds(Clock::now() - start);
            }
        }
        // Keeps the last 12 characters, one fewer than the mark has, for a mark cut in two by the
        // reads: "event: re" stays and the next read's "cord" completes it. A whole mark cannot
        // fit in what is kept, so none is counted twice.
        tail.erase(0, tail.size() >= mark.size() ? tail.size() - (mark.size() - 1) : 0);
    }
    resumed.allMs = milliseconds(Clock::now() - start);
    resumed.ok = seen == events;
    ::close(fd);
    return resumed;
}

void report(const std::string& query, const char* side, std::vector<double> ms,
            std::size_t failures, std::size_t bytes) {
    const Spread spread = spreadOf(std::move(ms));
    std::printf(
        "feed query=%s side=%s count=%zu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f failures=%zu "
        "bytes=%zu\n",
        query.c_str(), side, spread.count, spread.p50, spread.p99, spread.max, failures, bytes);
    std::fflush(stdout);
}

}  // namespace

bool feedFigures(int historyPort, const std::filesystem::path& historyTargets, int referencePort,
                 const std::filesystem::path& referenceTargets, std::uint64_t requests,
                 std::uint64_t resumeEvents) {
    const auto history = readTargets(historyTargets);
    const auto reference = readTargets(referenceTargets);
    // The targets are paired by their place in the two files and the query's name is taken from
    // the history's, so both files must list the same queries in the same order. Only their number
    // is compared here.
    if (history.size() != reference.size() || history.empty()) {
        std::fprintf(stderr, "history-year: the targets of the two tools do not match\n");
        return false;
    }
    const struct {
        const char* name;
        int port;
        const std::vector<std::pair<std::string, std::string>>& targets;
    } sides[] = {{"history", historyPort, history}, {"reference", referencePort, reference}};
    bool allOk = true;
    for (std::size_t t = 0; t < history.size(); ++t) {
        const std::string& query = history[t].first;
        std::vector<double> ms[2], lastMs[2];
        std::size_t failures[2] = {0, 0}, bytes[2] = {0, 0};
        for (std::uint64_t round = 0; round < requests; ++round) {
            for (int side = 0; side < 2; ++side) {
                const std::string& target = sides[side].targets[t].second;
                if (query == "resume") {
                    const Resumed resumed = resume(sides[side].port, target, resumeEvents);
                    // A failed request is counted, and its time still joins the list, so each list
                    // ends up with one time per round.
                    failures[side] += resumed.ok ? 0 : 1;
                    ms[side].push_back(resumed.firstMs);
                    lastMs[side].push_back(resumed.allMs);
                } else {
                    const Answer answer = get(sides[side].port, target);
                    failures[side] += answer.ok ? 0 : 1;
                    ms[side].push_back(answer.ms);
                    // Overwritten each round: the size printed is that of the last answer.
                    bytes[side] = answer.bytes;
                }
            }
        }
        for (int side = 0; side < 2; ++side) {
            allOk = allOk && failures[side] == 0;
            if (query == "resume") {
                // One resume target gives two lines, such as resume-first and resume-500 for 500
                // events. Both carry the same failures, and bytes is 0 because resume() does not
                // count them.
                report("resume-first", sides[side].name, ms[side], failures[side], 0);
                report("resume-" + std::to_string(resumeEvents), sides[side].name, lastMs[side],
                       failures[side], 0);
            } else {
                report(query, sides[side].name, ms[side], failures[side], bytes[side]);
            }
        }
    }
    return allOk;
}

}  // namespace kav::year
