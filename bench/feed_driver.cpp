// Serves RECORDS logged weights through the tool's own FeedService, so that bench/feed-vs-nginx
// can measure GETs of a long list without logging for hours first, and times the main
// thread's appends to the list while clients fetch it.
//
//   kav-feed-driver RECORDS PORT
//
// Prints "ready records=N json_bytes=B" once serving. Then reads commands on stdin:
//   append SECONDS RATE   append RATE records a second for SECONDS and print the latency of
//                         each append: "append n=... max_us=... p999_us=... p99_us=... ..."
//   quit                  stop serving and exit (so does the end of stdin)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tool/mode.h"
#include "core/tool/weight_records.h"
#include "feed/feed_service.h"
#include "history/history_database.h"

namespace {

// The first record's time: records follow one a second, as with the datalogger at 1 s.
constexpr std::time_t firstRecordAt = 1797226529;  // 14.12.2026 05:35:29 UTC

// One record as the datalogger logs it: date and time, weight, tare and unit as text.
kav::WeightRecord recordNumber(long long index) {
    const std::time_t at = firstRecordAt + static_cast<std::time_t>(index);
    std::tm time{};
    gmtime_r(&at, &time);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &time);
    // Between 1000.0 and 1199.9 kg, changing from record to record.
    char weight[16];
    std::snprintf(weight, sizeof weight, "%.1f",
                  1000.0 + static_cast<double>((index * 37) % 2000) / 10.0);
    return {{"Datetime", stamp}, {"Weight", weight}, {"Tara", "0.0"}, {"Unit", "kg"}};
}

double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// Appends at a steady rate, as the main thread does, and times every append call: that is
// the time the main thread spends on it, waiting for the feed's lock included.
void appendFor(kav::WeightRecordList& weights, long long& next, double seconds, double rate) {
    using clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                        std::chrono::duration<double>(seconds));
    std::vector<double> micros;
    // The same thread's time for the same JSON work without the list (and so without its
    // lock), right after each append: what the machine's scheduling alone costs a thread here.
    std::vector<double> controlMicros;
    auto due = clock::now();
    while (clock::now() < end) {
        const kav::WeightRecord record = recordNumber(next++);
        const auto before = clock::now();
        weights.append(record);
        const auto after = clock::now();
        std::string piece = ", ";
        kav::appendJsonObject(piece, record);
        const auto control = clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(after - before).count());
        controlMicros.push_back(std::chrono::duration<double, std::micro>(control - after).count());
        due += period;
        std::this_thread::sleep_until(due);
    }
    std::sort(controlMicros.begin(), controlMicros.end());
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (const double value : micros) {
        sum += value;
    }
    std::printf(
        "append n=%zu max_us=%.1f p999_us=%.1f p99_us=%.1f p50_us=%.1f mean_us=%.1f records=%lld "
        "control_max_us=%.1f control_p99_us=%.1f\n",
        micros.size(), micros.empty() ? 0.0 : micros.back(), percentile(micros, 0.999),
        percentile(micros, 0.99), percentile(micros, 0.5),
        micros.empty() ? 0.0 : sum / static_cast<double>(micros.size()), next,
        controlMicros.empty() ? 0.0 : controlMicros.back(), percentile(controlMicros, 0.99));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORDS PORT\n", argv[0]);
        return 2;
    }
    const long long records = std::stoll(argv[1]);
    const int port = std::stoi(argv[2]);

    kav::WeightRecordList weights;
    const std::atomic<kav::Mode> mode{kav::Mode::show};
    long long next = 0;
    while (next < records) {
        weights.append(recordNumber(next++));
    }
    // The whole list is what is measured; /api/ has no history here.
    kav::FeedService feed(weights, mode,
                          std::make_shared<kav::HistoryPlace>(
                              std::filesystem::temp_directory_path() / "kav-feed-driver.sqlite"),
                          port);
    const std::string error = feed.start();
    if (!error.empty()) {
        std::fprintf(stderr, "feed not started on port %d: %s\n", port, error.c_str());
        return 1;
    }
    std::printf("ready records=%lld json_bytes=%zu\n", records, weights.json().size());
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "append") {
            double seconds = 0;
            double rate = 0;
            if (words >> seconds >> rate && seconds > 0 && rate > 0) {
                appendFor(weights, next, seconds, rate);
            } else {
                std::fprintf(stderr, "append needs SECONDS and RATE\n");
            }
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
        }
    }
    return 0;
}
