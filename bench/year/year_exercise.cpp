// The order of the in-process measurements and the lines they print for bench/history-year.
#include "year/year_exercise.h"

#include <cstdio>
#include <vector>

#include "history/history_writer.h"
#include "year/year_catch_up.h"
#include "year/year_file.h"
#include "year/year_generate.h"
#include "year/year_logging.h"
#include "year/year_stats.h"

namespace kav::year {

namespace {

constexpr double day = 86400;

void printDisk(const char* side, const char* when, const DiskFigures& disk, std::uint64_t entries) {
    std::printf(
        "file side=%s when=%s bytes=%llu wal=%llu pages=%llu free=%llu entries=%llu "
        "per_entry=%.1f used_per_entry=%.1f\n",
        side, when, static_cast<unsigned long long>(disk.fileBytes),
        static_cast<unsigned long long>(disk.walBytes), static_cast<unsigned long long>(disk.pages),
        static_cast<unsigned long long>(disk.freePages), static_cast<unsigned long long>(entries),
        static_cast<double>(disk.fileBytes + disk.walBytes) /
            static_cast<double>(entries == 0 ? 1 : entries),
        static_cast<double>((disk.pages - disk.freePages) * disk.pageSize) /
            static_cast<double>(entries == 0 ? 1 : entries));
    std::fflush(stdout);
}

void printLogging(const char* side, const char* phase, const LoggingFigures& figures,
                  double intervalMs) {
    std::printf(
        "main side=%s phase=%s interval_ms=%.0f events=%zu p50_us=%.1f p99_us=%.1f max_us=%.1f "
        "gap_ms=%.2f prune_s=%.3f pruned=%llu prune_events=%zu prune_p99_us=%.1f "
        "prune_max_us=%.1f prune_gap_ms=%.2f streamed=%llu writer_notes=%llu\n",
        side, phase, intervalMs, figures.perEvent.count, figures.perEvent.p50, figures.perEvent.p99,
        figures.perEvent.max, figures.longestGapMs, figures.pruneSeconds,
        static_cast<unsigned long long>(figures.pruned), figures.duringPrune.count,
        figures.duringPrune.p99, figures.duringPrune.max, figures.pruneGapMs,
        static_cast<unsigned long long>(figures.streamed),
        static_cast<unsigned long long>(figures.writerNotes));
    std::fflush(stdout);
}

}  // namespace

bool exercise(const ExerciseSettings& settings) {
    const struct {
        const char* name;
        std::filesystem::path file;
    } sides[] = {{"reference", settings.reference}, {"history", settings.file}};

    const FileEnds start = endsOf(settings.file);
    const std::uint64_t entries = countEntries(settings.file);
    printDisk("history", "start", diskOf(settings.file), entries);
    printDisk("reference", "start", diskOf(settings.reference), countEntries(settings.reference));
    std::fputs(queryPlans(settings.file).c_str(), stdout);

    // The two sides take turns, so a machine that gets busier weighs on both. A day falls due
    // when the upkeep thread's clock is 401 days past the oldest entry.
    std::uint64_t prunedDay = 0;
    // Entries the logging added to the long history (its ids may jump: ids are never given
    // twice, also not those a last run took out again).
    std::uint64_t logged = 0;
    for (const bool pruneDay : {false, true}) {
        for (const auto& side : sides) {
            const FileEnds ends = endsOf(side.file);
            LoggingSettings logging;
            logging.file = side.file;
            logging.broker = settings.broker;
            logging.topic = std::string("bench/year/") + side.name;
            logging.events = settings.events;
            logging.intervalMs = settings.intervalMs;
            logging.pruneClock = ends.oldestAt + (pruneDay ? 401 : 399) * day;
            logging.pruneWhileLogging = pruneDay;
            const LoggingFigures figures = logWhileServing(logging);
            printLogging(side.name, pruneDay ? "pruning" : "plain", figures, settings.intervalMs);
            if (side.file == settings.file) {
                logged += figures.newestAfter - figures.newestBefore;
                prunedDay += figures.pruned;
            }
        }
    }

    // The day pruned is logged again, as the next day brings it: the file should not grow,
    // the pages the pruning freed take the new entries.
    const std::uint64_t afterPrune = entries - prunedDay + logged;
    printDisk("history", "pruned", diskOf(settings.file), afterPrune);
    std::uint64_t dayFirst = 0;
    {
        HistoryWriter writer(settings.file, [](const std::string& line) {
            std::fprintf(stderr, "history: %s\n", line.c_str());
        });
        const double spacing =
            (start.newestAt - start.oldestAt) / static_cast<double>(entries > 1 ? entries - 1 : 1);
        dayFirst = writer.newest() + 1;
        if (!appendInBulk(writer, start.newestId, prunedDay, start.newestAt + spacing, spacing,
                          true, false)) {
            return false;
        }
    }
    printDisk("history", "relogged", diskOf(settings.file), afterPrune + prunedDay);

    // Rounds of the two, each on records of its own, the median of their paired ratios: one
    // round moves with whatever else the machine does. Each round's records go again before
    // the next, whose records take their pages.
    std::vector<double> ratios, toolRates, referenceRates;
    CatchUpFigures total;
    for (std::uint64_t round = 1; round <= settings.catchUpRounds; ++round) {
        const CatchUpFigures catchUp =
            catchUpAfterBrokerAway(settings.file, settings.broker, settings.catchUpRecords);
        std::printf(
            "catchup-round round=%llu records=%llu tool_rate=%.0f reference_rate=%.0f "
            "tool_connect_ms=%.0f reference_connect_ms=%.0f arrived=%llu missing=%llu "
            "doubled=%llu foreign=%llu\n",
            static_cast<unsigned long long>(round),
            static_cast<unsigned long long>(catchUp.records), catchUp.toolRate,
            catchUp.referenceRate, catchUp.toolConnectMs, catchUp.referenceConnectMs,
            static_cast<unsigned long long>(catchUp.arrived),
            static_cast<unsigned long long>(catchUp.missing),
            static_cast<unsigned long long>(catchUp.doubled),
            static_cast<unsigned long long>(catchUp.foreign));
        std::fflush(stdout);
        removeIds(settings.file, catchUp.firstId - 1, catchUp.lastId);
        ratios.push_back(catchUp.referenceRate > 0 ? catchUp.toolRate / catchUp.referenceRate : 0);
        toolRates.push_back(catchUp.toolRate);
        referenceRates.push_back(catchUp.referenceRate);
        total.records += catchUp.records;
        total.arrived += catchUp.arrived;
        total.missing += catchUp.missing;
        total.doubled += catchUp.doubled;
        total.foreign += catchUp.foreign;
    }
    std::printf(
        "catchup rounds=%llu records=%llu tool_rate=%.0f reference_rate=%.0f ratio=%.3f "
        "arrived=%llu missing=%llu doubled=%llu foreign=%llu\n",
        static_cast<unsigned long long>(settings.catchUpRounds),
        static_cast<unsigned long long>(settings.catchUpRecords), spreadOf(toolRates).p50,
        spreadOf(referenceRates).p50, spreadOf(ratios).p50,
        static_cast<unsigned long long>(total.arrived),
        static_cast<unsigned long long>(total.missing),
        static_cast<unsigned long long>(total.doubled),
        static_cast<unsigned long long>(total.foreign));
    std::fflush(stdout);

    // What the run logged goes (what it piled up went after each round); the day logged again
    // stays, so the history keeps its length and moves on a day.
    removeIds(settings.file, start.newestId, dayFirst - 1);
    forgetRunMarks(settings.file);
    const std::uint64_t left = countEntries(settings.file);
    printDisk("history", "end", diskOf(settings.file), left);
    if (left != entries) {
        std::fprintf(stderr, "history-year: %llu entries left of %llu\n",
                     static_cast<unsigned long long>(left),
                     static_cast<unsigned long long>(entries));
        return false;
    }
    return total.missing == 0 && total.doubled == 0 && total.foreign == 0;
}

}  // namespace kav::year
