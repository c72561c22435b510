// What the history costs the main thread, for bench/history-cost:
//
//   per event    a record handed to the tool's listeners with the history first (the commit
//                and the hand-over to the feed), p50 and p99, beside appending its CSV row to
//                data.csv, the two taking turns in the same run;
//   read-out     a read-out of N rows committed as one transaction: entries a second;
//   memory       RSS growth per logged record over M records: the history lives on disk.
//
//   kav-history-bench <folder> <events> <read-out rows> <memory records>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tool/tool_events.h"
#include "feed/feed_hub.h"
#include "history/history_pruner.h"
#include "history/history_writer.h"
#include "records/csv_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

kav::LoggedRecord record(std::uint64_t id) {
    return {
        id, "2026-12-14T09:10:37.120+01:00", std::to_string(1000 + id % 9000) + ".25", "1.00", "kg",
        {}};
}

std::pair<double, double> percentiles(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
    };
    return {at(0.50), at(0.99)};
}

std::unique_ptr<kav::HistoryWriter> freshHistory(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix);
    }
    return std::make_unique<kav::HistoryWriter>(
        file, [](const std::string& line) { std::fprintf(stderr, "history: %s\n", line.c_str()); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: kav-history-bench <folder> <events> <read-out rows> <memory "
                     "records>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::size_t events = std::strtoull(argv[2], nullptr, 10);
    const std::size_t rows = std::strtoull(argv[3], nullptr, 10);
    const std::size_t memoryRecords = std::strtoull(argv[4], nullptr, 10);

    {
        const auto history = freshHistory(folder / "per-event.sqlite");
        kav::FeedHub hub(history->place(), [] { return 0.0; });
        // As in the tool: the upkeep thread checkpoints the log beside the writer.
        kav::HistoryPruner keeper(history->place(), kav::defaultKeepDays);
        keeper.start();
        kav::ToolEventListeners listeners;
        listeners.setHistory(history.get());
        listeners.add(hub);
        listeners.add(keeper);
        std::vector<double> commit;
        std::vector<double> csv;
        for (std::uint64_t id = 1; id <= events; ++id) {
            const kav::LoggedRecord logged = record(id);
            auto start = Clock::now();
            kav::appendRows(folder.string(), "data.csv",
                            {{"2026-12-14", "09:10:37", "01", logged.weight, logged.tare}});
            csv.push_back(microseconds(Clock::now() - start));
            start = Clock::now();
            listeners.recordLogged(logged);
            commit.push_back(microseconds(Clock::now() - start));
        }
        const auto [commit50, commit99] = percentiles(commit);
        const auto [csv50, csv99] = percentiles(csv);
        std::printf(
            "per event (%zu records): history commit and hand-over p50 %.1f us p99 %.1f us; "
            "CSV row p50 %.1f us p99 %.1f us; ratio p99 %.2f\n",
            events, commit50, commit99, csv50, csv99, commit99 / csv99);
    }
    {
        const auto history = freshHistory(folder / "readout.sqlite");
        kav::ReadoutSaved readout{"/data/2026-12-14_09-10-37.csv", {}, 0, {}, {}};
        for (std::size_t row = 1; row <= rows; ++row) {
            readout.rows.push_back({std::to_string(row), "14.12.26", "09:10:37", "1234.50", "kg"});
        }
        const auto start = Clock::now();
        history->readoutSaved(readout);
        const double seconds = microseconds(Clock::now() - start) / 1e6;
        std::printf(
            "read-out: %zu rows and the summary in one transaction: %.1f ms, %.0f entries a "
            "second (newest id %ju)\n",
            rows, seconds * 1000, static_cast<double>(rows + 1) / seconds,
            static_cast<std::uintmax_t>(history->newest()));
    }
    {
        const auto history = freshHistory(folder / "memory.sqlite");
        // The first thousand settle the page cache and the statement; growth counts after them.
        for (std::uint64_t id = 1; id <= 1000; ++id) {
            history->recordLogged(record(id));
        }
        const long before = residentKb();
        for (std::uint64_t id = 1; id <= memoryRecords; ++id) {
            history->recordLogged(record(id));
        }
        const long after = residentKb();
        std::printf(
            "memory: RSS %ld kB before, %ld kB after %zu records: %.1f B a record\n", before, after,
            memoryRecords,
            static_cast<double>(after - before) * 1024.0 / static_cast<double>(memoryRecords));
    }
    return 0;
}
