// The generator: entries from entryOf, committed by HistoryWriter::append, so a history made
// here is stored as the tool stores one, whatever the format becomes.
#include "year/year_generate.h"

#include <algorithm>
#include <cstdio>

#include "history/history_connection.h"
#include "year/year_stats.h"

namespace kav::year {

namespace {

// The writer leaves checkpoints to another connection; without them the log would grow by
// the whole history.
constexpr std::uint64_t checkpointEveryBatches = 4;

}  // namespace

bool appendInBulk(HistoryWriter& writer, std::uint64_t first, std::uint64_t count, double firstAt,
                  double spacing, bool withExtras, bool progress) {
    HistoryConnection keeper(writer.place());
    const auto start = Clock::now();
    std::uint64_t batches = 0;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t size = std::min(generateBatch, count - done);
        std::vector<HistoryEntry> batch = entriesFrom(
            first + done, size, firstAt + static_cast<double>(done) * spacing, spacing, withExtras);
        if (!writer.append(std::move(batch))) {
            std::fprintf(stderr, "history-year: the writer did not take a batch at %llu\n",
                         static_cast<unsigned long long>(done));
            return false;
        }
        done += size;
        if (++batches % checkpointEveryBatches == 0 && !keeper.checkpoint()) {
            std::fprintf(stderr, "history-year: checkpoint failed: %s\n", keeper.problem().c_str());
        }
        if (progress && (batches % 40 == 0 || done == count)) {
            const double seconds = milliseconds(Clock::now() - start) / 1000.0;
            std::fprintf(stderr, "history-year: %llu of %llu entries, %.0f a second\n",
                         static_cast<unsigned long long>(done),
                         static_cast<unsigned long long>(count),
                         static_cast<double>(done) / seconds);
        }
    }
    return keeper.checkpoint();
}

bool generate(const std::filesystem::path& file, const HistoryShape& shape) {
    removeHistory(file);
    const auto start = Clock::now();
    bool written = false;
    {
        HistoryWriter writer(file, [](const std::string& line) {
            std::fprintf(stderr, "history: %s\n", line.c_str());
        });
        // None makes the empty history a tool leaves at its first start.
        written = shape.entries == 0 ||
                  appendInBulk(writer, 0, shape.entries,
                               shape.end - static_cast<double>(shape.entries - 1) * shape.spacing(),
                               shape.spacing(), true, true);
    }
    const double seconds = milliseconds(Clock::now() - start) / 1000.0;
    std::printf("generate entries=%llu days=%.0f seconds=%.1f rate=%.0f\n",
                static_cast<unsigned long long>(shape.entries), shape.days, seconds,
                static_cast<double>(shape.entries) / std::max(seconds, 1e-6));
    return written;
}

}  // namespace kav::year
